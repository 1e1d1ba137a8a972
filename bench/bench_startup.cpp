// Start-up of the program's whole process, through its own entry, to the first paint of
// its chart, and its peak memory by then, against the same widgets built from the
// program's forms without the program (the baseline), and against a bare QMainWindow
// holding a QCustomPlot (for information). A run starts each of them kRounds times,
// rotating which goes first, and gives the ratios of the medians; the runs are repeated.
#include "benchwindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace {

constexpr int kRuns = 5;
constexpr int kRounds = 10;

struct Start {
    double ms = 0;
    double peakKiB = 0;
};

Start RunChild(const QString& program)
{
    QProcess child;
    child.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    Start start;
    while (child.waitForReadyRead(30000)) {
        const QByteArray line = child.readLine();
        if (line.startsWith("painted ")) {
            start.ms = double(timer.nsecsElapsed()) / 1e6;
            start.peakKiB = line.mid(8).trimmed().toDouble();
            break;
        }
    }
    child.waitForFinished(10000);
    if (start.ms == 0) {
        std::fprintf(stderr, "%s did not report its first paint\n", qPrintable(program));
        std::exit(1);
    }
    return start;
}

std::vector<double> Field(const std::vector<Start>& runs, double Start::*field)
{
    std::vector<double> values;
    for (const Start& s : runs)
        values.push_back(s.*field);
    return values;
}

// The program, the same widgets without it, and the bare window.
constexpr int kProgram = 0, kSameWidgets = 1, kBare = 2;
const char* const kChildren[] = {"/startup_program", "/startup_samewidgets", "/startup_bare"};

}  // namespace

int main(int argc, char** argv)
{
    ChoosePlatform();  // the children inherit it
    QCoreApplication application(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    std::vector<double> timeRatios, memoryRatios, bareTimeRatios, bareMemoryRatios;
    std::printf("start to the first paint of the chart, whole process, platform %s, %d runs of %d rounds:\n",
                qgetenv("QT_QPA_PLATFORM").constData(), kRuns, kRounds);
    for (int run = 0; run < kRuns; ++run) {
        std::vector<Start> starts[3];
        for (int k = 0; k < kRounds; ++k)  // each child first, second and third in turn
            for (int i = 0; i < 3; ++i) {
                const int child = (k + i) % 3;
                starts[child].push_back(RunChild(dir + kChildren[child]));
            }
        double ms[3], kib[3];
        for (int c = 0; c < 3; ++c) {
            ms[c] = Median(Field(starts[c], &Start::ms));
            kib[c] = Median(Field(starts[c], &Start::peakKiB));
        }
        std::printf("  run %d: program %6.1f ms, same widgets %6.1f ms, bare %6.1f ms; peak RSS %5.1f / %5.1f / %5.1f MiB\n",
                    run + 1, ms[kProgram], ms[kSameWidgets], ms[kBare], kib[kProgram] / 1024, kib[kSameWidgets] / 1024,
                    kib[kBare] / 1024);
        timeRatios.push_back(ms[kProgram] / ms[kSameWidgets]);
        memoryRatios.push_back(kib[kProgram] / kib[kSameWidgets]);
        bareTimeRatios.push_back(ms[kProgram] / ms[kBare]);
        bareMemoryRatios.push_back(kib[kProgram] / kib[kBare]);
    }
    PrintRatioLine("start-up time / same widgets", timeRatios);
    PrintRatioLine("peak memory / same widgets", memoryRatios);
    PrintRatioLine("start-up time / bare window", bareTimeRatios);
    PrintRatioLine("peak memory / bare window", bareMemoryRatios);
    return 0;
}
