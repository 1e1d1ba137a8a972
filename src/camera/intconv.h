// The program's one integer conversion.
//
// Accepted: an optional sign and one or more decimal digits in the signed 32-bit range,
// or "$" and one or more hexadecimal digits whose value fits in 32 bits (taken as the
// 32-bit pattern, so "$FFFFFFFF" is -1). Nothing else: no blank, no "+" after "$", no
// "0x". Qt's and the C library's parsers accept more, so they are not used here.
// The functions work on a text's UTF-8 bytes; intconv_qstring.h takes QStrings.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

// Raised for text the conversion does not accept; the default error handler shows it.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value, or nothing when the text is not accepted.
std::optional<int32_t> ParseInt(std::string_view utf8);
// Raises EConvertError: "<text>" is an invalid integer, the text quoted as the window
// shows typed text (QuotedText: at most 100 characters, controls made visible, isolated
// where it could turn the writing direction), so that the message always ends as it should.
int32_t StrToInt(std::string_view utf8);

// Consecutive hex pairs, two digits per byte, left to right; an odd last byte is never
// looked at. The first pair that does not convert raises EConvertError for "$" + pair.
std::vector<uint8_t> HexPairsToBytes(std::string_view utf8);
