// Reads a screenshot and says whether the chart shows a live line profile: the series'
// pen colour spread over many rows, not the flat start-up line along one row.
#include <QGuiApplication>
#include <QImage>
#include <QSet>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s screenshot.png\n", argv[0]);
        return 2;
    }
    const QImage image(QString::fromLocal8Bit(argv[1]));
    if (image.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    // The series is drawn in (0xC0, 0x10, 0x10); antialiasing blends its edges.
    QSet<int> rows, columns;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 150 && c.green() < 90 && c.blue() < 90 && c.red() - c.green() > 100) {
                rows.insert(y);
                columns.insert(x);
            }
        }
    std::printf("profile pixels span %lld rows and %lld columns\n", static_cast<long long>(rows.size()),
                static_cast<long long>(columns.size()));
    return rows.size() >= 40 && columns.size() >= 100 ? 0 : 1;
}
