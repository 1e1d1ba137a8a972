#include "intconv.h"

#include <algorithm>
#include <string>

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::optional<int32_t> parseHex(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        value = value * 16 + static_cast<uint64_t>(d);
        if (value > UINT32_MAX)  // leading zeros never get here
            return std::nullopt;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

std::optional<int32_t> parseDecimal(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    const int64_t limit = negative ? -int64_t{INT32_MIN} : int64_t{INT32_MAX};
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<int32_t>(negative ? -value : value);
}

// Where each character of a UTF-8 text starts: at every byte that is not a continuation
// byte, so that even malformed text is never cut inside a sequence.
bool startsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// A text of any length quoted in at most kMaxQuoted characters: the first half, "…", and
// the end. A megabyte pasted into a field must not become a megabyte in a message box.
constexpr size_t kMaxQuoted = 100;
constexpr size_t kQuotedHead = kMaxQuoted / 2;
constexpr size_t kQuotedTail = kMaxQuoted - kQuotedHead - 1;

std::string quotedShort(std::string_view utf8)
{
    const auto characters = static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), startsCharacter));
    if (characters <= kMaxQuoted)
        return std::string(utf8);
    size_t headEnd = 0;
    for (size_t seen = 0; seen <= kQuotedHead; ++headEnd)
        if (headEnd == utf8.size() || startsCharacter(utf8[headEnd]))
            ++seen;
    --headEnd;  // the start of character kQuotedHead, the first one left out
    size_t tailStart = utf8.size();
    for (size_t seen = 0; seen < kQuotedTail;)
        if (startsCharacter(utf8[--tailStart]))
            ++seen;
    return std::string(utf8.substr(0, headEnd)) + "\xE2\x80\xA6" + std::string(utf8.substr(tailStart));
}

}  // namespace

std::optional<int32_t> ParseInt(std::string_view utf8)
{
    if (!utf8.empty() && utf8.front() == '$')
        return parseHex(utf8.substr(1));
    return parseDecimal(utf8);
}

int32_t StrToInt(std::string_view utf8)
{
    if (const auto value = ParseInt(utf8))
        return *value;
    throw EConvertError("\"" + quotedShort(utf8) + "\" is an invalid integer");
}

std::vector<uint8_t> HexPairsToBytes(std::string_view utf8)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(utf8.size() / 2);
    for (size_t p = 0; p + 1 < utf8.size(); p += 2) {
        const char pair[3] = {'$', utf8[p], utf8[p + 1]};
        bytes.push_back(static_cast<uint8_t>(StrToInt(std::string_view(pair, 3))));
    }
    return bytes;
}
