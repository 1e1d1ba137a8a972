// Reads a screenshot and says whether the chart shows a live line profile (exit 0) or
// not (exit 1).
#include "profilecheck.h"

#include <QGuiApplication>

#include <cstdio>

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
    const auto [rows, columns] = ProfileSpan(image);
    std::printf("profile pixels span %lld rows and %lld columns\n", static_cast<long long>(rows),
                static_cast<long long>(columns));
    return ShowsLiveProfile(image) ? 0 : 1;
}
