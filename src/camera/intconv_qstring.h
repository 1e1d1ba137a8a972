// The integer conversion on a QString, over its UTF-8 bytes.
#pragma once

#include "intconv.h"

#include <QByteArray>
#include <QString>

inline std::string_view Utf8View(const QByteArray& utf8)
{
    return {utf8.constData(), static_cast<size_t>(utf8.size())};
}

inline int32_t StrToInt(const QString& text) { return StrToInt(Utf8View(text.toUtf8())); }

// The fall-back instead of an error.
inline int32_t StrToIntDef(const QString& text, int32_t fallback)
{
    return ParseInt(Utf8View(text.toUtf8())).value_or(fallback);
}
