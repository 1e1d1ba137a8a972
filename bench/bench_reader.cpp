// The program's reader, with the real window (display updates, panels, repaints), against
// the plain reader, on the simulated camera, in alternating pairs of runs:
//  - lines the pipe dropped at 200,000 lines/s (1024 px, 2048-byte frames), the program's
//    reader first in one pair and second in the next: the ratio of the sums over all
//    pairs, and the spread of the per-pair ratios;
//  - at 20,000 lines/s, the fastest rate the simulated sensor really delivers, both
//    readers keep up by construction: the frames taken per second, with the share of one
//    core the reader thread used to take them, per run.
// The readers' library calls go through the wrappers below, which note the reader
// thread's CPU clock.
#include "benchwindow.h"
#include "librarycalls.h"

#include <QElapsedTimer>

#include <ctime>
#include <pthread.h>

namespace {

constexpr int kDropPairs = 14;
constexpr int kDropRunMs = 20000;
constexpr int kRatePairs = 5;
constexpr int kRateRunMs = 4000;

std::atomic<bool> readerClockWanted{false};
std::atomic<clockid_t> readerClock{};
std::atomic<bool> readerClockKnown{false};

double ThreadCpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

}  // namespace

// Every reader pass starts here: the first pass of a run names the reader's CPU clock.
extern "C" uint32_t vx_getfps(void)
{
    static const auto next = NextLibraryFunction<uint32_t (*)()>("vx_getfps");
    if (readerClockWanted.exchange(false)) {
        clockid_t clock{};
        pthread_getcpuclockid(pthread_self(), &clock);
        readerClock = clock;
        readerClockKnown = true;
    }
    return next();
}

namespace {

struct Run {
    double framesPerSecond = 0;
    double linesPerSecond = 0;  // what the camera delivered meanwhile
    double dropped = 0;
    double readerCpuShare = 0;  // of one core
};

// One run of the window's reader or the plain one on camera 0 running free.
Run RunReader(bool window, uint32_t periodUs, int milliseconds)
{
    readerClockKnown = false;
    readerClockWanted = true;
    std::unique_ptr<PlainReader> plain;
    if (window) {
        StreamThroughTheWindow(0, periodUs);
    } else {
        const int32_t frameBytes = StartStreaming(0, periodUs);
        GiveTheSeriesPoints(frameBytes / 2);
        plain = std::make_unique<PlainReader>(frameBytes);
    }
    while (!readerClockKnown)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double cpuBefore = ThreadCpuSeconds(readerClock);
    const uint64_t takenBefore = simcam_frames_taken();
    const uint64_t producedBefore = simcam_lines_produced();
    const uint64_t droppedBefore = simcam_dropped_lines();
    QElapsedTimer timer;
    timer.start();
    RunEventLoop(milliseconds);
    const double cpu = ThreadCpuSeconds(readerClock) - cpuBefore;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    Run run{double(simcam_frames_taken() - takenBefore) / seconds,
            double(simcam_lines_produced() - producedBefore) / seconds,
            double(simcam_dropped_lines() - droppedBefore), cpu / seconds};
    if (window) {
        StopStreamingThroughTheWindow();
    } else {
        plain.reset();
        vx_setstate(0, 1000);
        vx_closedevice();
    }
    return run;
}

struct Pairs {
    std::vector<Run> window, plain;
};

Pairs RunPairs(int pairs, uint32_t periodUs, int milliseconds)
{
    Pairs p;
    for (int k = 0; k < pairs; ++k) {
        const bool windowFirst = k % 2 == 0;
        const Run first = RunReader(windowFirst, periodUs, milliseconds);
        const Run second = RunReader(!windowFirst, periodUs, milliseconds);
        p.window.push_back(windowFirst ? first : second);
        p.plain.push_back(windowFirst ? second : first);
    }
    return p;
}

std::vector<double> Field(const std::vector<Run>& runs, double Run::*field)
{
    std::vector<double> values;
    for (const Run& r : runs)
        values.push_back(r.*field);
    return values;
}

double Sum(const std::vector<double>& v)
{
    double sum = 0;
    for (double x : v)
        sum += x;
    return sum;
}

void PrintDrops(const Pairs& p)
{
    const auto windowDrops = Field(p.window, &Run::dropped), plainDrops = Field(p.plain, &Run::dropped);
    std::vector<double> ratios;
    std::printf("  lines dropped at 200,000 lines/s, %zu pairs of %d s (program / plain):", p.window.size(), kDropRunMs / 1000);
    for (size_t k = 0; k < p.window.size(); ++k) {
        std::printf(" %.0f/%.0f", windowDrops[k], plainDrops[k]);
        if (plainDrops[k] > 0)
            ratios.push_back(windowDrops[k] / plainDrops[k]);
    }
    std::printf("\n  the camera delivered %.0f lines/s\n", Median(Field(p.window, &Run::linesPerSecond)));
    std::printf("  %-52s %6.2fx  (%.0f / %.0f lines)\n", "lines dropped, ratio of the sums", Sum(windowDrops) / std::max(Sum(plainDrops), 1.0),
                Sum(windowDrops), Sum(plainDrops));
    if (!ratios.empty()) {
        const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
        std::printf("  %-52s %6.2fx  [%.2f-%.2f]  %zu pairs\n", "lines dropped, per-pair ratios: median", Median(ratios), *low, *high,
                    ratios.size());
    }
}

void PrintRates(const Pairs& p)
{
    std::vector<double> rateRatios, cpuRatios;
    for (size_t k = 0; k < p.window.size(); ++k) {
        rateRatios.push_back(p.window[k].framesPerSecond / std::max(p.plain[k].framesPerSecond, 1.0));
        cpuRatios.push_back(p.window[k].readerCpuShare / std::max(p.plain[k].readerCpuShare, 1e-9));
    }
    std::printf("  at 20,000 lines/s, %zu pairs of %d s: frames/s taken %.0f / %.0f, reader thread %.1f %% / %.1f %% of a core\n",
                p.window.size(), kRateRunMs / 1000, Median(Field(p.window, &Run::framesPerSecond)),
                Median(Field(p.plain, &Run::framesPerSecond)), 100 * Median(Field(p.window, &Run::readerCpuShare)),
                100 * Median(Field(p.plain, &Run::readerCpuShare)));
    PrintRatioLine("frames taken at 20,000 lines/s / plain reader", rateRatios);
    PrintRatioLine("reader thread's CPU at 20,000 lines/s / plain reader", cpuRatios);
}

}  // namespace

int main(int, char** argv)
{
    return RunWithTheProgramWindow(argv, [] {
        std::printf("program's reader with the window / plain reader, platform %s:\n", qPrintable(QGuiApplication::platformName()));
        PrintRates(RunPairs(kRatePairs, 50, kRateRunMs));
        std::fflush(stdout);
        PrintDrops(RunPairs(kDropPairs, 5, kDropRunMs));
    });
}
