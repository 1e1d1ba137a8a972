// The program's one integer conversion.
//
// Accepted: an optional sign and one or more decimal digits in the signed 32-bit range,
// or "$" and one or more hexadecimal digits whose value fits in 32 bits (taken as the
// 32-bit pattern, so "$FFFFFFFF" is -1). Nothing else: no blank, no "+" after "$", no
// "0x". Qt's and the C library's parsers accept more, so they are not used here.
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

// Raised for text the conversion does not accept; the default error handler shows it.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The value of the text's UTF-8 bytes, or nothing when they are not accepted.
std::optional<int32_t> ParseInt(std::string_view utf8);
// Raises EConvertError: "<text>" is an invalid integer
int32_t StrToInt(const QString& text);
int32_t StrToInt(std::string_view utf8);
// The fall-back instead of an error.
int32_t StrToIntDef(const QString& text, int32_t fallback);
