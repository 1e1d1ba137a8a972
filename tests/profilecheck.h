// Whether a screenshot shows a live line profile: the series' pen colour spread over
// many rows, not the flat start-up line along one row.
#pragma once

#include <QColor>
#include <QImage>
#include <QSet>

// The number of rows and columns that hold the series' colour, (0xC0, 0x10, 0x10);
// antialiasing blends its edges.
inline std::pair<qsizetype, qsizetype> ProfileSpan(const QImage& image)
{
    QSet<int> rows, columns;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90 && c.red() - c.green() > 100) {
                rows.insert(y);
                columns.insert(x);
            }
        }
    return {rows.size(), columns.size()};
}

inline bool ShowsLiveProfile(const QImage& image)
{
    const auto [rows, columns] = ProfileSpan(image);
    return rows >= 40 && columns >= 100;
}
