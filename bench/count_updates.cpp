// Instruction counts of the program's own work, for `make bench-count` (bench/count.sh),
// which runs this under callgrind: the window as the program shows it (offscreen, 750 x
// 450, 9 pt), the 2048-pixel camera streaming 20,000 lines/s through the program's
// reader. Two stretches are counted, one per run:
//  - updates (the default): the counters zeroed at one display update and dumped at a
//    later one, so the dump holds exactly kUpdates display updates on the main thread
//    and every reader pass in between;
//  - resizes: kResizes window resizes while streaming, 10 px wider and higher and back
//    as a dragged edge gives them, each up to the chart's paint that follows it and
//    dumped on its own, with the display updates that fell within it reported: count.sh
//    gives the median and range over the resizes;
//  - plain: the plain reader of the benchmarks instead of the program's, on the same
//    camera at the same rate, counted over kPlainPasses passes after kWarmPasses: the
//    baseline of the reader's pass;
//  - drag: on X11 under openbox (count.sh starts both), an xdotool drag of the window's
//    corner at 60 pointer events a second while streaming: the main thread's
//    instructions over the drag, and the resizes openbox delivered (under callgrind the
//    program is slower than the pointer, so fewer than the events).
// The reader's calls of the library go through the two wrappers below, which count its
// passes and its hand-overs and forward to the library.
#include "benchwindow.h"
#include "support/eventhook.h"

#include <QFont>
#include <cstring>
#include <memory>

#include "librarycalls.h"

#include <valgrind/callgrind.h>

namespace {

constexpr int kWarmUpdates = 3;
constexpr int kUpdates = 20;
constexpr int kResizes = 20;
constexpr uint64_t kWarmPasses = 20000;
constexpr uint64_t kPlainPasses = 160000;
bool countingResizes = false;
bool countingPlain = false;

std::atomic<uint64_t> passes{0};
std::atomic<int> updates{0};
std::atomic<uint64_t> passesMeasured{0};
std::atomic<uint64_t> framesMeasured{0};

}  // namespace

// Every reader pass starts with the frame rate.
extern "C" uint32_t vx_getfps(void)
{
    static const auto next = NextLibraryFunction<uint32_t (*)()>("vx_getfps");
    const uint64_t pass = ++passes;
    if (countingPlain && pass == kWarmPasses) {
        framesMeasured = simcam_frames_taken();
        CALLGRIND_START_INSTRUMENTATION;
    } else if (countingPlain && pass == kWarmPasses + kPlainPasses) {
        CALLGRIND_STOP_INSTRUMENTATION;
        passesMeasured = kPlainPasses;
        framesMeasured = simcam_frames_taken() - framesMeasured;
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return next();
}

// The pipe-fill query comes just before each hand-over: counting starts and ends there.
extern "C" int32_t vx_getpipe(void* buffer, int32_t bytes)
{
    static const auto next = NextLibraryFunction<int32_t (*)(void*, int32_t)>("vx_getpipe");
    if (buffer == nullptr && bytes == 0) {
        const int update = ++updates;
        if (countingResizes)
            return next(buffer, bytes);
        if (update == kWarmUpdates) {
            CALLGRIND_START_INSTRUMENTATION;
            passes = 0;
            framesMeasured = simcam_frames_taken();
        } else if (update == kWarmUpdates + kUpdates) {
            CALLGRIND_STOP_INSTRUMENTATION;
            passesMeasured = passes.load();
            framesMeasured = simcam_frames_taken() - framesMeasured;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }
    return next(buffer, bytes);
}

// Each resize up to the chart's next paint, dumped as part k + 1 of the counts, and the
// display updates that fell within it.
void CountResizes()
{
    int paints = 0;
    const auto hook = std::make_unique<EventHook>(Form1->Chart1, QEvent::Paint, [&paints](QEvent*) { ++paints; });
    while (updates < kWarmUpdates)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    int updatesWithin[kResizes] = {};
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    for (int k = 0; k < kResizes; ++k) {
        const int step = k % 2 == 0 ? 10 : 0;
        const int paintsBefore = paints;
        const int updatesBefore = updates;
        Form1->resize(750 + step, 450 + step);
        while (paints == paintsBefore)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        CALLGRIND_DUMP_STATS;
        updatesWithin[k] = updates - updatesBefore;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    for (int k = 0; k < kResizes; ++k)
        std::printf("resize %d display updates within %d\n", k + 1, updatesWithin[k]);
}

// The drag, counted whole on the main thread.
void CountDrag()
{
    while (updates < kWarmUpdates)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    const int updatesBefore = updates;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_ZERO_STATS;
    Dragger dragger(60, 5000);
    dragger.RunUntilTheDragEnds();
    CALLGRIND_DUMP_STATS;
    CALLGRIND_STOP_INSTRUMENTATION;
    std::printf("drag resizes %d\ndrag display updates %d\n", dragger.resizes, updates - updatesBefore);
}

// The plain reader on the camera the window streams from, at the same rate, with the
// window shown and idle; counted from the plain reader's own passes.
int CountThePlainReader()
{
    const int32_t frameBytes = StartStreaming(1, 50);
    GiveTheSeriesPoints(frameBytes / 2);
    {
        PlainReader plain(frameBytes);
        QApplication::exec();
    }
    vx_setstate(0, 1000);
    vx_closedevice();
    return frameBytes;
}

int main(int argc, char** argv)
{
    countingPlain = argc > 1 && std::strcmp(argv[1], "plain") == 0;
    countingResizes = argc > 1 && (std::strcmp(argv[1], "resizes") == 0 || std::strcmp(argv[1], "drag") == 0);
    const bool dragging = argc > 1 && std::strcmp(argv[1], "drag") == 0;
    if (!dragging)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    simcam_reset(2);
    ShowProgramWindow();
    if (countingPlain) {
        const int32_t frameBytes = CountThePlainReader();
        CloseProgramWindow();
        std::printf("frame bytes %d\nreader passes %llu\nframes taken %llu\n", frameBytes,
                    static_cast<unsigned long long>(passesMeasured.load()), static_cast<unsigned long long>(framesMeasured.load()));
        return 0;
    }
    const int32_t frameBytes = StreamThroughTheWindow(1, 50);
    if (dragging) {
        CountDrag();
        CloseProgramWindow();
        return 0;
    }
    if (countingResizes) {
        CountResizes();
        CloseProgramWindow();
        std::printf("frame bytes %d\n", frameBytes);
        return 0;
    }
    QApplication::exec();
    CloseProgramWindow();
    std::printf("frame bytes %d\ndisplay updates %d\nreader passes %llu\nframes taken %llu\n", frameBytes, kUpdates,
                static_cast<unsigned long long>(passesMeasured.load()), static_cast<unsigned long long>(framesMeasured.load()));
    return 0;
}
