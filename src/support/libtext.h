// Texts handed out by the camera library belong to it: copy them at once.
#pragma once

#include <QString>

// A null text counts as empty.
inline QString LibText(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}
