// Start-up of the whole program process to its first painted window, and its peak
// memory by then, against a bare QMainWindow holding a QCustomPlot: runs in pairs,
// alternating which goes first, the median of the per-pair ratios.
#include "benchwindow.h"
#include "ratio_reporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

namespace {

constexpr int kPairs = 10;

struct Start {
    double ms = 0;
    double peakKiB = 0;
};

Start RunChild(const QString& program)
{
    QProcess child;
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    Start start;
    while (child.waitForReadyRead(10000)) {
        const QByteArray line = child.readLine();
        if (line.startsWith("painted ")) {
            start.ms = timer.nsecsElapsed() / 1e6;
            start.peakKiB = line.mid(8).trimmed().toDouble();
            break;
        }
    }
    child.waitForFinished(10000);
    if (start.ms == 0)
        std::fprintf(stderr, "%s did not report its first paint\n", qPrintable(program));
    return start;
}

std::vector<Start> programRuns, bareRuns;

void StartupPairs(benchmark::State& state)
{
    const QString dir = QCoreApplication::applicationDirPath();
    for (auto _ : state) {
        for (int k = 0; k < kPairs; ++k) {
            const bool programFirst = k % 2 == 0;
            const Start first = RunChild(dir + (programFirst ? "/startup_program" : "/startup_bare"));
            const Start second = RunChild(dir + (programFirst ? "/startup_bare" : "/startup_program"));
            programRuns.push_back(programFirst ? first : second);
            bareRuns.push_back(programFirst ? second : first);
        }
        state.SetIterationTime(1);
    }
}

}  // namespace

BENCHMARK(StartupPairs)->Iterations(1)->UseManualTime();

int main(int argc, char** argv)
{
    ChoosePlatform();  // the children inherit it
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::vector<double> time, memory, timeRatio, memoryRatio;
    for (size_t k = 0; k < programRuns.size(); ++k) {
        timeRatio.push_back(programRuns[k].ms / std::max(bareRuns[k].ms, 1e-9));
        memoryRatio.push_back(programRuns[k].peakKiB / std::max(bareRuns[k].peakKiB, 1.0));
    }
    const auto field = [](const std::vector<Start>& runs, double Start::*f) {
        std::vector<double> v;
        for (const Start& s : runs)
            v.push_back(s.*f);
        return v;
    };
    std::printf("\nstart to first painted window, whole process, platform %s, %d pairs (medians):\n",
                qgetenv("QT_QPA_PLATFORM").constData(), kPairs);
    std::printf("  time       program %7.1f ms   bare %7.1f ms   ratio %.2f\n", Median(field(programRuns, &Start::ms)),
                Median(field(bareRuns, &Start::ms)), Median(timeRatio));
    std::printf("  peak RSS   program %7.1f MiB  bare %7.1f MiB  ratio %.2f\n",
                Median(field(programRuns, &Start::peakKiB)) / 1024, Median(field(bareRuns, &Start::peakKiB)) / 1024,
                Median(memoryRatio));
    benchmark::Shutdown();
    return 0;
}
