// What the user types on vexlopi-tool's command line, converted and range-checked before
// anything is sent to the camera. Every refusal is a UsageError whose message names what
// was wanted and quotes the argument as the window quotes typed text, on one line.
// Nothing here calls the camera library or the parser: the fuzz target runs these alone.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include "camera/acquisition.h"
#include "camera/showntext.h"

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "<what> (<typed, quoted>)": the typed text in double quotes as the window shows typed
// text (Quoted, camera/showntext.h): cut, controls made visible, isolated where it could
// turn the writing direction.
std::string Refusal(const std::string& what, const std::string& typed);

// Whole decimal numbers only: digits, a leading "-" where negative values are allowed;
// no blank, no "+", no other base. Nothing when the text is not one in [min, max].
std::optional<int64_t> ParseDecimal(const std::string& text, int64_t min, int64_t max);
// A byte in hexadecimal as the window's I2C fields take it ("40" is 0x40), "0x" allowed.
std::optional<uint8_t> ParseHexByte(std::string text);

// The camera a command acts on (DeviceChoice): an index in the list, or a serial number.
// "-d N" an index; "-d serial:S" a serial number, so that an all-digit serial is never
// taken for an index.
DeviceChoice DeviceArgument(const std::string& text);
DeviceChoice SerialArgument(const std::string& serial);

// The option's value converted, or a UsageError naming the option.
int64_t NumberArgument(const std::string& option, const std::string& text, int64_t min, int64_t max,
                       const std::string& wanted);
uint8_t HexByteArgument(const std::string& name, const std::string& text);
