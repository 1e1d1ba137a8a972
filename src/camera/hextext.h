// The program's one hexadecimal form: upper-case digits, zero-padded to a width. Header
// only, so that the information dialog's module still links on its own.
#pragma once

#include <QString>

#include <cstdint>

inline QString UpperHex(uint32_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}
