/*
 * Parses integers strictly from UTF-8 bytes. ParseInt picks the hexadecimal or the decimal parser
 * by a leading "$" and reports failure as an empty optional. StrToInt turns that failure into an
 * exception, and HexPairsToBytes runs each pair through StrToInt, so one bad pair discards the
 * whole result.
 */
#include "intconv.h"

#include "showntext.h"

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
        // Checked after each digit, so value stays below 2^36 and the 64-bit sum cannot wrap
        // however long the text is.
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
    // The negative side reaches one further: "-2147483648" is accepted, "2147483648" is not.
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
    const QString quoted = QuotedText(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
    throw EConvertError("\"" + quoted.toUtf8().toStdString() + "\" is an invalid integer");
}

std::vector<uint8_t> HexPairsToBytes(std::string_view utf8)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(utf8.size() / 2);
    // Comparing p + 1 with the size, not p with size() - 1, keeps empty text from wrapping the
    // unsigned size.
    for (size_t p = 0; p + 1 < utf8.size(); p += 2) {
        // The "$" forces hexadecimal: "10" gives 16, and "-1" fails instead of parsing as a signed
        // decimal.
        const char pair[3] = {'$', utf8[p], utf8[p + 1]};
        bytes.push_back(static_cast<uint8_t>(StrToInt(std::string_view(pair, 3))));
    }
    return bytes;
}
