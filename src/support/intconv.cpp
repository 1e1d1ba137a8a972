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

// One character of UTF-8 text: its code point and length. A byte that starts no valid
// sequence stands for itself (code point -1), one byte long.
struct Utf8Char {
    int32_t codePoint;
    size_t length;
};

Utf8Char decodeAt(std::string_view utf8, size_t pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(utf8[i]); };
    const unsigned char lead = byte(pos);
    const size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 1)
        return {lead, 1};
    if (length == 0 || pos + length > utf8.size())
        return {-1, 1};
    int32_t cp = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return {-1, 1};
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    return {cp, length};
}

void appendUtf8(std::string& out, int32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

constexpr int32_t kReplacement = 0xFFFD;
constexpr int32_t kFirstStrongIsolate = 0x2068;
constexpr int32_t kPopDirectionalIsolate = 0x2069;

bool isControl(int32_t cp) { return (cp >= 0 && cp < 0x20) || (cp >= 0x7F && cp < 0xA0); }
bool opensIsolate(int32_t cp) { return cp >= 0x2066 && cp <= 0x2068; }
bool isBidiControl(int32_t cp)
{
    return cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
           (cp >= 0x2066 && cp <= 0x2069);
}
// Characters of right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, NKo, ... and
// their presentation forms), which reorder the text around them.
bool isRightToLeft(int32_t cp)
{
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF) ||
           (cp >= 0x10800 && cp <= 0x10FFF) || (cp >= 0x1E800 && cp <= 0x1EFFF);
}

// The quoted text as a message line can show it: control characters (a NUL would end the
// message there, a line break split it) become U+FFFD, and a text that can change the
// direction of what follows is isolated (FSI ... PDI), with every isolate it opens closed
// and a close it did not open made visible, so the message always reads on to its end.
std::string visibleInMessage(std::string_view utf8)
{
    std::string out;
    out.reserve(utf8.size() + 8);
    bool directional = false;
    int openIsolates = 0;
    for (size_t pos = 0; pos < utf8.size();) {
        const Utf8Char c = decodeAt(utf8, pos);
        directional = directional || isBidiControl(c.codePoint) || isRightToLeft(c.codePoint);
        if (c.codePoint < 0) {
            out += utf8[pos];
        } else if (isControl(c.codePoint) || (c.codePoint == kPopDirectionalIsolate && openIsolates == 0)) {
            appendUtf8(out, kReplacement);
        } else {
            openIsolates += opensIsolate(c.codePoint) ? 1 : c.codePoint == kPopDirectionalIsolate ? -1 : 0;
            out.append(utf8.substr(pos, c.length));
        }
        pos += c.length;
    }
    if (!directional)
        return out;
    std::string isolated;
    appendUtf8(isolated, kFirstStrongIsolate);
    isolated += out;
    for (int i = 0; i <= openIsolates; ++i)
        appendUtf8(isolated, kPopDirectionalIsolate);
    return isolated;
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
    throw EConvertError("\"" + visibleInMessage(quotedShort(utf8)) + "\" is an invalid integer");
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
