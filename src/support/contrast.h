// Contrast between two colours as the WCAG defines it, and a colour moved just far enough
// from a background to reach a contrast: the plot stays readable on light and dark themes.
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

inline double RelativeLuminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// 1 (none) to 21 (black on white).
inline double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `colour` itself where it stands out enough from `background`; otherwise the same hue made
// lighter (on a dark background) or darker (on a light one) until it does.
inline QColor WithContrast(const QColor& colour, const QColor& background, double ratio)
{
    QColor c = colour.toHsl();
    const bool lighten = RelativeLuminance(background) < 0.18;
    for (int step = 0; step < 100 && ContrastRatio(c, background) < ratio; ++step) {
        const int lightness = std::clamp(c.lightness() + (lighten ? 4 : -4), 0, 255);
        c.setHsl(c.hslHue(), c.hslSaturation(), lightness, c.alpha());
    }
    return c.toRgb();
}
