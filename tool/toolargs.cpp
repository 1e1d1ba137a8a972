/*
 * Turns typed text into numbers, bytes and a camera choice in two layers. The parsers return
 * nothing for text they reject, and the argument functions turn that into a UsageError worded by
 * Refusal, which RunTool catches and ends with status 2. The functions share no state.
 */
#include "toolargs.h"

#include "camera/showntext.h"

#include <charconv>

std::string Refusal(const std::string& what, const std::string& typed) { return what + " (" + Quoted(typed) + ")"; }

std::optional<int64_t> ParseDecimal(const std::string& text, int64_t min, int64_t max)
{
    int64_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    // from_chars stops at the first character it cannot use, so end != last is what rejects "12x".
    // An overflowing number sets ec and leaves value at 0, which the range test alone could
    // accept.
    if (text.empty() || text.front() == '+' || ec != std::errc() || end != last || value < min || value > max)
        return std::nullopt;
    return value;
}

std::optional<uint8_t> ParseHexByte(std::string text)
{
    // The prefix is cut only when something follows it: "0x40" becomes "40", while a bare "0x"
    // stays whole and fails below, as parsing stops at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = text.substr(2);
    unsigned value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value, 16);
    // At most two digits means at most 255, so the cast below loses nothing; "0x040" is refused.
    if (text.empty() || text.size() > 2 || ec != std::errc() || end != last)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

DeviceChoice SerialArgument(const std::string& serial)
{
    if (serial.empty())
        throw UsageError(Refusal("--serial: a camera's serial number", serial));
    return serial;
}

DeviceChoice DeviceArgument(const std::string& text)
{
    static const std::string kSerial = "serial:";
    if (text.compare(0, kSerial.size(), kSerial) == 0) {
        if (text.size() == kSerial.size())
            throw UsageError(Refusal("-d: serial:SERIAL, the camera's serial number", text));
        return text.substr(kSerial.size());
    }
    // The upper bound INT32_MAX keeps the narrowing cast below exact.
    const auto index = ParseDecimal(text, 0, INT32_MAX);
    if (!index)
        throw UsageError(Refusal("-d: a camera's index in the list, 0 or more, or serial:SERIAL", text));
    return static_cast<int32_t>(*index);
}

int64_t NumberArgument(const std::string& option, const std::string& text, int64_t min, int64_t max,
                       const std::string& wanted)
{
    const auto value = ParseDecimal(text, min, max);
    if (!value)
        throw UsageError(Refusal(option + ": " + wanted, text));
    return *value;
}

uint8_t HexByteArgument(const std::string& name, const std::string& text)
{
    const auto byte = ParseHexByte(text);
    if (!byte)
        throw UsageError(Refusal(name + ": a hexadecimal byte, 00 to FF", text));
    return *byte;
}
