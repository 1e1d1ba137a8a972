// The program's reader, with the real window (display updates, panels, repaints), on the
// simulated camera:
//  - at 20,000 lines/s, the fastest rate the simulated sensor really delivers, against the
//    plain reader in alternating pairs: both keep up by construction, so the frames taken
//    per second, with the share of one core the reader thread used to take them;
//  - streaming 2048 px (4096-byte frames) at 20,000 lines/s for 10 minutes: the lines
//    the pipe dropped (none expected), and how long the display updates held the reader,
//    its maximum and 99.9th percentile, against the time the pipe holds at that rate;
//  - for information, lines dropped at 200,000 lines/s (1024 px, 2048-byte frames) in a
//    few alternating pairs with the plain reader, with the holds in the program's runs
//    against the pipe's 2.5 ms there. These drops are rare events that follow the
//    machine's stalls: a shared machine cannot resolve their ratio.
// Under qemu's user-mode emulation of the armhf build (make bench-pi, argument "pi"):
// 2048 px at 20,000 lines/s for 30 s, at rest and while the window is resized every
// 50 ms, the program's reader against the plain one in alternating pairs: lines
// dropped, frames taken per second, the rate the emulated stand-in really produced, and
// the reader's and the main thread's share of a core.
// The readers' library calls go through the wrappers below, which note the reader
// thread's CPU clock and time each hold: from the pipe-fill query that precedes a
// hand-over to the reader's next library call.
#include "benchwindow.h"
#include "holdtimer.h"
#include "librarycalls.h"

#include <QElapsedTimer>

#include <cstring>
#include <ctime>
#include <pthread.h>

namespace {

constexpr int kDropPairs = 4;
constexpr int kDropRunMs = 10000;
constexpr int kRatePairs = 5;
constexpr int kRateRunMs = 4000;
constexpr int kLongRunMs = 10 * 60 * 1000;
constexpr int kPiPairs = 3;
constexpr int kPiRunMs = 30000;
constexpr int kResizeEveryMs = 50;
constexpr int kDragPairs = 4;
constexpr int kDragRunMs = 20000;

// Filled on the reader thread while a run streams, taken once it has stopped.
std::vector<double> readerHoldsUs;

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
    if (double us = 0; readerHold.End(us))
        readerHoldsUs.push_back(us);
    return next();
}

namespace {

struct Run {
    double framesPerSecond = 0;
    double linesPerSecond = 0;  // what the camera delivered meanwhile
    double dropped = 0;
    double readerCpuShare = 0;  // of one core
    double mainCpuShare = 0;
    double resizesPerSecond = 0;  // delivered by the window manager while dragged
    std::vector<double> holdsUs;  // by the display updates, in the program's runs
};

// Resizes the window every kResizeEveryMs by 10 px and back, as a dragged edge does.
class Resizer {
public:
    Resizer()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            grown_ = !grown_;
            Form1->resize(grown_ ? QSize(760, 460) : QSize(750, 450));
        });
        timer_.start(kResizeEveryMs);
    }
    ~Resizer() { Form1->resize(750, 450); }

private:
    QTimer timer_;
    bool grown_ = false;
};

// One run of the window's reader or the plain one on camera `index` running free.
Run RunReader(bool window, uint32_t periodUs, int milliseconds, int32_t index = 0, bool resizing = false, int dragsPerSecond = 0)
{
    readerClockKnown = false;
    readerHoldsUs.clear();
    std::unique_ptr<PlainReader> plain;
    // The clock is asked for once the stream is set up: the window's reader may be
    // restarted while it is (a camera opened, then picked again).
    if (window) {
        StreamThroughTheWindow(index, periodUs);
        readerClockWanted = true;
    } else {
        const int32_t frameBytes = StartStreaming(index, periodUs);
        GiveTheSeriesPoints(frameBytes / 2);
        readerClockWanted = true;
        plain = std::make_unique<PlainReader>(frameBytes);
    }
    while (!readerClockKnown)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double cpuBefore = ThreadCpuSeconds(readerClock);
    const uint64_t takenBefore = simcam_frames_taken();
    const uint64_t producedBefore = simcam_lines_produced();
    const uint64_t droppedBefore = simcam_dropped_lines();
    const double mainCpuBefore = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    QElapsedTimer timer;
    timer.start();
    int resizes = 0;
    {
        std::unique_ptr<Resizer> resizer;
        std::unique_ptr<Dragger> dragger;
        if (resizing)
            resizer = std::make_unique<Resizer>();
        if (dragsPerSecond > 0) {
            dragger = std::make_unique<Dragger>(dragsPerSecond, milliseconds);
            dragger->RunUntilTheDragEnds();
            resizes = dragger->resizes;
        } else {
            RunEventLoop(milliseconds);
        }
    }
    const double cpu = ThreadCpuSeconds(readerClock) - cpuBefore;
    const double mainCpu = ThreadCpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuBefore;
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    Run run{.framesPerSecond = double(simcam_frames_taken() - takenBefore) / seconds,
            .linesPerSecond = double(simcam_lines_produced() - producedBefore) / seconds,
            .dropped = double(simcam_dropped_lines() - droppedBefore),
            .readerCpuShare = cpu / seconds,
            .mainCpuShare = mainCpu / seconds,
            .resizesPerSecond = resizes / seconds,
            .holdsUs = {}};
    if (window) {
        StopStreamingThroughTheWindow();
    } else {
        plain.reset();
        vx_setstate(0, 1000);
        vx_closedevice();
    }
    run.holdsUs = std::move(readerHoldsUs);
    if (dragsPerSecond > 0)
        Form1->resize(750, 450);  // where the drag began, for the next run
    return run;
}

struct Pairs {
    std::vector<Run> window, plain;
};

Pairs RunPairs(int pairs, uint32_t periodUs, int milliseconds, int32_t index = 0, bool resizing = false, int dragsPerSecond = 0)
{
    Pairs p;
    for (int k = 0; k < pairs; ++k) {
        const bool windowFirst = k % 2 == 0;
        const Run first = RunReader(windowFirst, periodUs, milliseconds, index, resizing, dragsPerSecond);
        const Run second = RunReader(!windowFirst, periodUs, milliseconds, index, resizing, dragsPerSecond);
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

// The holds' maximum and 99.9th percentile against the time the pipe fills in at `linesPerSecond`.
void PrintHolds(const std::vector<double>& us, double linesPerSecond, int32_t frameBytes)
{
    const double pipeMs = double(PipeSize) / (linesPerSecond * frameBytes) * 1000;  // the program's pipe
    std::printf("  holds by display updates: %zu, median %.0f us, 99.9th percentile %.0f us, maximum %.0f us;"
                " the pipe holds %.1f ms at this rate (maximum / pipe %.3f)\n",
                us.size(), Median(us), Quantile(us, 0.999), Quantile(us, 1.0), pipeMs, Quantile(us, 1.0) / 1000 / pipeMs);
}

void PrintLongRun(const Run& run, int32_t frameBytes)
{
    std::printf("  2048 px at 20,000 lines/s for %d s through the window: %.0f lines dropped of %.0f, %.0f frames/s taken\n",
                kLongRunMs / 1000, run.dropped, run.linesPerSecond * kLongRunMs / 1000, run.framesPerSecond);
    PrintHolds(run.holdsUs, 20000, frameBytes);
}

void PrintDrops(const Pairs& p)
{
    const auto windowDrops = Field(p.window, &Run::dropped), plainDrops = Field(p.plain, &Run::dropped);
    std::vector<double> ratios;
    std::printf("  for information, lines dropped at 200,000 lines/s, %zu pairs of %d s (program / plain):", p.window.size(), kDropRunMs / 1000);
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
    std::vector<double> holds;
    for (const Run& r : p.window)
        holds.insert(holds.end(), r.holdsUs.begin(), r.holdsUs.end());
    PrintHolds(holds, 200000, 2048);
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

void PrintEmulatedStream(const char* condition, const Pairs& p, int runMs)
{
    const auto row = [&p](const char* what, double Run::*field, double scale, int decimals, const char* unit) {
        const auto program = Field(p.window, field), plain = Field(p.plain, field);
        const auto [pLow, pHigh] = std::minmax_element(program.begin(), program.end());
        const auto [bLow, bHigh] = std::minmax_element(plain.begin(), plain.end());
        const int d = decimals;
        std::printf("    %-34s %8.*f%s [%.*f-%.*f]   %8.*f%s [%.*f-%.*f]\n", what, d, Median(program) * scale, unit, d,
                    *pLow * scale, d, *pHigh * scale, d, Median(plain) * scale, unit, d, *bLow * scale, d, *bHigh * scale);
    };
    std::printf("  %s, %zu pairs of %d s, medians [range]:   program's reader          plain reader\n", condition, p.window.size(),
                runMs / 1000);
    row("lines dropped", &Run::dropped, 1, 0, "");
    row("frames taken per second", &Run::framesPerSecond, 1, 0, "");
    row("lines the stand-in produced per s", &Run::linesPerSecond, 1, 0, "");
    row("reader thread, share of a core", &Run::readerCpuShare, 100, 1, " %");
    row("main thread, share of a core", &Run::mainCpuShare, 100, 1, " %");
    if (p.window.front().resizesPerSecond > 0)
        row("resizes delivered per second", &Run::resizesPerSecond, 1, 0, "");
    std::vector<double> longest;
    for (const Run& r : p.window)
        longest.push_back(r.holdsUs.empty() ? 0.0 : Quantile(r.holdsUs, 1.0) / 1000);
    const auto [low, high] = std::minmax_element(longest.begin(), longest.end());
    const double rate = Median(Field(p.window, &Run::linesPerSecond));
    std::printf("    %-34s %8.1f ms [%.1f-%.1f]   (the pipe holds %.1f ms of 2048 px at %.0f lines/s)\n",
                "longest hold by the main thread", Median(longest), *low, *high, double(PipeSize) / (rate * 4096) * 1000, rate);
    std::fflush(stdout);
}

// The window dragged under a window manager while 2048 px stream at 20,000 and 10,000
// lines/s, at a 60 Hz and a 125 Hz pointer, against the plain reader under the same drag.
void RunDraggedStreams()
{
    std::printf("2048 px through the program's window dragged under a window manager, platform %s:\n",
                qPrintable(QGuiApplication::platformName()));
    for (const auto& [linesPerSecond, periodUs] : {std::pair{20000, 50u}, std::pair{10000, 100u}})
        for (int hz : {60, 125}) {
            const QByteArray condition = QString("%1 lines/s, dragged at %2 events/s").arg(linesPerSecond).arg(hz).toUtf8();
            PrintEmulatedStream(condition.constData(), RunPairs(kDragPairs, periodUs, kDragRunMs, 1, false, hz), kDragRunMs);
        }
}

void RunEmulatedStreams()
{
    std::printf("2048 px at 20,000 lines/s through the program's window, platform %s:\n",
                qPrintable(QGuiApplication::platformName()));
    PrintEmulatedStream("at rest", RunPairs(kPiPairs, 50, kPiRunMs, 1), kPiRunMs);
    PrintEmulatedStream("resized every 50 ms", RunPairs(kPiPairs, 50, kPiRunMs, 1, true), kPiRunMs);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "pi") == 0)
        return RunWithTheProgramWindow(argv, RunEmulatedStreams);
    if (argc > 1 && std::strcmp(argv[1], "drag") == 0)
        return RunWithTheProgramWindow(argv, RunDraggedStreams);
    return RunWithTheProgramWindow(argv, [] {
        std::printf("program's reader with the window / plain reader, platform %s:\n", qPrintable(QGuiApplication::platformName()));
        PrintRates(RunPairs(kRatePairs, 50, kRateRunMs));
        std::fflush(stdout);
        const Run longRun = RunReader(true, 50, kLongRunMs, 1);
        PrintLongRun(longRun, 4096);
        std::fflush(stdout);
        PrintDrops(RunPairs(kDropPairs, 5, kDropRunMs));
    });
}
