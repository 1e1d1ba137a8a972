// Start-up of the program's whole process, through its own entry, to the first paint of
// its chart, and its peak memory by then, against a bare QMainWindow holding a
// QCustomPlot. A run starts each of them kPairs times, alternating which goes first,
// and gives the ratio of the medians; the runs are repeated.
#include "benchwindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace {

constexpr int kRuns = 5;
constexpr int kPairs = 10;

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

}  // namespace

int main(int argc, char** argv)
{
    ChoosePlatform();  // the children inherit it
    QCoreApplication application(argc, argv);
    const QString dir = QCoreApplication::applicationDirPath();
    std::vector<double> timeRatios, memoryRatios;
    std::printf("start to the first paint of the chart, whole process, platform %s, %d runs of %d pairs:\n",
                qgetenv("QT_QPA_PLATFORM").constData(), kRuns, kPairs);
    for (int run = 0; run < kRuns; ++run) {
        std::vector<Start> program, bare;
        for (int k = 0; k < kPairs; ++k) {
            const bool programFirst = k % 2 == 0;
            const Start first = RunChild(dir + (programFirst ? "/startup_program" : "/startup_bare"));
            const Start second = RunChild(dir + (programFirst ? "/startup_bare" : "/startup_program"));
            program.push_back(programFirst ? first : second);
            bare.push_back(programFirst ? second : first);
        }
        const double programMs = Median(Field(program, &Start::ms)), bareMs = Median(Field(bare, &Start::ms));
        const double programKiB = Median(Field(program, &Start::peakKiB)), bareKiB = Median(Field(bare, &Start::peakKiB));
        std::printf("  run %d: program %6.1f ms, bare %6.1f ms; peak RSS %5.1f / %5.1f MiB\n", run + 1, programMs, bareMs,
                    programKiB / 1024, bareKiB / 1024);
        timeRatios.push_back(programMs / bareMs);
        memoryRatios.push_back(programKiB / bareKiB);
    }
    PrintRatioLine("start-up time / bare window", timeRatios);
    PrintRatioLine("peak memory / bare window", memoryRatios);
    return 0;
}
