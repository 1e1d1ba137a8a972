// Instruction counts of the program's own work, for `make bench-count` (bench/count.sh),
// which runs this under callgrind: the window as the program shows it (offscreen, 750 x
// 450, 9 pt), the 2048-pixel camera streaming 20,000 lines/s through the program's
// reader, and the counters zeroed at one display update and dumped at a later one, so
// the dump holds exactly kUpdates display updates on the main thread and every reader
// pass in between. The reader's calls of the library go through the two wrappers below,
// which count its passes and its hand-overs and forward to the library.
#include "benchwindow.h"

#include <QFont>

#include "librarycalls.h"

#include <valgrind/callgrind.h>

namespace {

constexpr int kWarmUpdates = 3;
constexpr int kUpdates = 20;

std::atomic<uint64_t> passes{0};
std::atomic<int> updates{0};
std::atomic<uint64_t> passesMeasured{0};

}  // namespace

// Every reader pass starts with the frame rate.
extern "C" uint32_t vx_getfps(void)
{
    static const auto next = NextLibraryFunction<uint32_t (*)()>("vx_getfps");
    ++passes;
    return next();
}

// The pipe-fill query comes just before each hand-over: counting starts and ends there.
extern "C" int32_t vx_getpipe(void* buffer, int32_t bytes)
{
    static const auto next = NextLibraryFunction<int32_t (*)(void*, int32_t)>("vx_getpipe");
    if (buffer == nullptr && bytes == 0) {
        const int update = ++updates;
        if (update == kWarmUpdates) {
            CALLGRIND_START_INSTRUMENTATION;
            passes = 0;
        } else if (update == kWarmUpdates + kUpdates) {
            CALLGRIND_STOP_INSTRUMENTATION;
            passesMeasured = passes.load();
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    }
    return next(buffer, bytes);
}

int main(int, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    QFont font = QApplication::font();
    font.setPointSize(9);
    QApplication::setFont(font);
    simcam_reset(2);
    ShowProgramWindow();
    const int32_t frameBytes = StreamThroughTheWindow(1, 50);
    QApplication::exec();
    CloseProgramWindow();
    std::printf("frame bytes %d\ndisplay updates %d\nreader passes %llu\n", frameBytes, kUpdates,
                static_cast<unsigned long long>(passesMeasured.load()));
    return 0;
}
