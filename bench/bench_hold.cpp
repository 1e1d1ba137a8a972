// How long a display update holds the acquisition thread, in the program's own
// situation: the real window, the 2048-pixel camera opened and started as a user does
// and streaming 20,000 lines/s, and the program's own reader. The hold is timed on the
// reader's side, from the pipe-fill query that precedes each hand-over to the reader's
// next call of the library. The baseline is an empty blocking hand-over to the main
// thread from the same reader in the same stream, made 100 ms after each display update.
//
// Run it offscreen (the default) and under a real X server:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/default/bin/bench_hold
#include "benchwindow.h"
#include "holdtimer.h"
#include "librarycalls.h"

#include <chrono>
#include <mutex>

namespace {

constexpr int kRuns = 5;
constexpr int kRunMs = 10000;
constexpr auto kEmptyAfter = std::chrono::milliseconds(100);

using Clock = std::chrono::steady_clock;

// Filled on the reader thread only while a run streams, read once it has stopped.
struct Holds {
    std::vector<double> update, empty;  // microseconds
};
Holds holds;
thread_local Clock::time_point lastUpdate{};
thread_local bool emptyDone = true;

double MicrosecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

void EmptyHandOver()
{
    const auto start = Clock::now();
    QMetaObject::invokeMethod(Form1, [] {}, Qt::BlockingQueuedConnection);
    holds.empty.push_back(MicrosecondsSince(start));
}

}  // namespace

// The first call of every reader pass: ends a hold that was running, and makes the
// empty hand-over when one is due.
extern "C" uint32_t vx_getfps(void)
{
    static const auto next = NextLibraryFunction<uint32_t (*)()>("vx_getfps");
    if (double us = 0; readerHold.End(us)) {
        holds.update.push_back(us);
        lastUpdate = Clock::now();
        emptyDone = false;
    } else if (!emptyDone && Clock::now() - lastUpdate >= kEmptyAfter) {
        emptyDone = true;
        EmptyHandOver();
    }
    return next();
}

int main(int, char** argv)
{
    return RunWithTheProgramWindow(argv, [] {

        std::vector<double> medianRatios, p90Ratios;
        std::vector<Holds> runs;
        for (int run = 0; run < kRuns; ++run) {
            holds = {};
            StreamThroughTheWindow(1, 50);
            RunEventLoop(kRunMs);
            StopStreamingThroughTheWindow();
            runs.push_back(holds);
            const Spread u = SpreadOf(holds.update), e = SpreadOf(holds.empty);
            medianRatios.push_back(u.median / e.median);
            p90Ratios.push_back(u.p90 / e.p90);
        }

        std::printf("hold of the streaming reader (2048 points, 20,000 lines/s), platform %s, %d runs of %d s:\n",
                    qPrintable(QGuiApplication::platformName()), kRuns, kRunMs / 1000);
        std::printf("  %-4s %-22s %9s %9s %9s %7s\n", "run", "hand-over", "median", "p90", "max", "count");
        for (size_t k = 0; k < runs.size(); ++k) {
            const Spread u = SpreadOf(runs[k].update), e = SpreadOf(runs[k].empty);
            std::printf("  %-4zu %-22s %7.1fus %7.1fus %7.1fus %7zu\n", k + 1, "display update", u.median, u.p90, u.max,
                        runs[k].update.size());
            std::printf("  %-4s %-22s %7.1fus %7.1fus %7.1fus %7zu\n", "", "empty", e.median, e.p90, e.max,
                        runs[k].empty.size());
        }
        PrintRatioLine("hold / empty hand-over, median", medianRatios);
        PrintRatioLine("hold / empty hand-over, p90", p90Ratios);
    });
}
