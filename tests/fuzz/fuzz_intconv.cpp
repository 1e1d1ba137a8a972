// libFuzzer target for what users type and what the library hands out: the window's
// integer conversion and hex pair parser, and vexlopi-tool's argument conversions
// (decimal values in a range, hexadecimal bytes, a camera's index or serial number): no
// crash, and every accepted text means what its grammar says, checked against a plain
// model; every refusal is one line. The same bytes, as a text the camera library hands
// out or as typed text quoted in a message, are shown on one line, whole characters
// only, within their bound.
#include "camera/intconv.h"
#include "camera/showntext.h"
#include "toolargs.h"

#include <QChar>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <variant>

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The grammar, spelt out the slow way.
std::optional<int64_t> model(const std::string& s)
{
    if (!s.empty() && s[0] == '$') {
        const std::string digits = s.substr(1);
        if (digits.empty())
            return std::nullopt;
        size_t first = 0;
        for (char c : digits)
            if (!isHex(c))
                return std::nullopt;
        while (first + 1 < digits.size() && digits[first] == '0')
            ++first;
        if (digits.size() - first > 8)
            return std::nullopt;
        return static_cast<int32_t>(std::stoul(digits.substr(first), nullptr, 16));
    }
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    if (i == s.size())
        return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return std::nullopt;
    size_t first = i;
    while (first + 1 < s.size() && s[first] == '0')
        ++first;
    if (s.size() - first > 10)
        return std::nullopt;
    const long long v = std::stoll(s.substr(first)) * (s[0] == '-' ? -1 : 1);
    if (v < INT32_MIN || v > INT32_MAX)
        return std::nullopt;
    return v;
}

size_t characters(const std::string& s)
{
    size_t n = 0;
    for (char c : s)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

bool printableAscii(const std::string& s)
{
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The message is one line without control characters that always ends as the conversion
// error does; printable ASCII text is quoted whole up to 100 characters, else as 100
// characters with "…" in the middle.
void checkErrorMessage(const std::string& text)
{
    static const std::string suffix = "\" is an invalid integer";
    try {
        StrToInt(text);
    } catch (const EConvertError& e) {
        const std::string message = e.what();
        if (message.size() < suffix.size() + 1 || message.front() != '"' ||
            message.compare(message.size() - suffix.size(), suffix.size(), suffix) != 0)
            std::abort();
        if (std::any_of(message.begin(), message.end(), [](char c) { return c >= 0 && c < 0x20; }))
            std::abort();
        const std::string quoted = message.substr(1, message.size() - 1 - suffix.size());
        if (printableAscii(text) && (characters(text) <= 100 ? quoted != text : characters(quoted) != 100))
            std::abort();
        return;
    }
    std::abort();
}

// A library text, up to its first NUL: no control character and no broken pair in what
// is shown, at most 256 characters besides the isolate around them.
void checkLibraryText(const std::string& text)
{
    const QString shown = LibText(text.c_str());
    if (!shown.isValidUtf16())
        std::abort();
    const QList<uint> characters = shown.toUcs4();
    qsizetype own = 0;
    for (const uint c : characters) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            std::abort();
        own += c != 0x2068 && c != 0x2069;
    }
    if (own > kMaxLibTextCharacters)
        std::abort();
}

// Typed text quoted in a message: valid, no control character, at most 100 characters of
// its own besides the isolate around them.
void checkQuotedText(const std::string& text)
{
    const QString shown = QuotedText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (!shown.isValidUtf16())
        std::abort();
    qsizetype own = 0;
    for (const uint c : shown.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            std::abort();
        own += c != 0x2068 && c != 0x2069;
    }
    if (own > kMaxQuotedCharacters)
        std::abort();
}

// Digits only, with a "-" first where allowed: the tool's decimal grammar.
std::optional<int64_t> decimalModel(const std::string& s, int64_t min, int64_t max)
{
    const bool negative = !s.empty() && s[0] == '-';
    size_t first = negative ? 1 : 0;
    if (first == s.size())
        return std::nullopt;
    for (size_t k = first; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9')
            return std::nullopt;
    while (first + 1 < s.size() && s[first] == '0')
        ++first;
    if (s.size() - first > 18)
        return std::nullopt;  // beyond any range the tool takes
    const long long v = std::stoll(s.substr(first)) * (negative ? -1 : 1);
    return (v < min || v > max) ? std::nullopt : std::optional<int64_t>(v);
}

void checkToolArguments(const std::string& text)
{
    const auto decimal = ParseDecimal(text, -255, 255);
    const auto expected = decimalModel(text, -255, 255);
    if (decimal != expected)
        std::abort();
    const std::string hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? text.substr(2) : text;
    const bool hexByte = !hex.empty() && hex.size() <= 2 && std::all_of(hex.begin(), hex.end(), isHex);
    const auto byte = ParseHexByte(text);
    if (byte.has_value() != hexByte || (byte && *byte != std::stoul(hex, nullptr, 16)))
        std::abort();
    // Every refusal is one line that ends with the quoted text.
    const auto oneLine = [](const UsageError& e) {
        const std::string message = e.what();
        if (message.empty() || message.back() != ')' ||
            std::any_of(message.begin(), message.end(), [](char c) { return c >= 0 && c < 0x20; }))
            std::abort();
    };
    try {
        const DeviceChoice device = DeviceArgument(text);
        if (const auto* index = std::get_if<int32_t>(&device)) {
            if (text.rfind("serial:", 0) == 0 || decimalModel(text, 0, INT32_MAX) != std::optional<int64_t>(*index))
                std::abort();
        } else if (text.rfind("serial:", 0) != 0 || std::get<std::string>(device) != text.substr(7)) {
            std::abort();
        }
    } catch (const UsageError& e) {
        oneLine(e);
    }
    try {
        NumberArgument("--frames", text, 1, INT64_MAX, "a number of frames, 1 or more");
    } catch (const UsageError& e) {
        oneLine(e);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = ParseInt(text);
    const auto expected = model(text);
    if (parsed.has_value() != expected.has_value() || (parsed && *parsed != *expected))
        std::abort();
    if (!parsed)
        checkErrorMessage(text);
    checkLibraryText(text);
    checkQuotedText(text);
    checkToolArguments(text);
    try {
        const auto bytes = HexPairsToBytes(text);
        if (bytes.size() != size / 2)
            std::abort();
    } catch (const EConvertError&) {
    }
    return 0;
}
