// The acquisition side of the window, measured in one run:
//  - how long a display update (ShowStatus) holds the acquisition thread, by points;
//  - one chart repaint against a bare QPainter::drawPolyline of the same points;
//  - frames per second the reader sustains with display updates, against a plain reader;
//  - whether the pipe overruns at the stand-in's fastest Free Running rate;
//  - the CPU cost of an open camera without frames, with a blocking wait and without.
#include "ratio_reporter.h"
#include "simcam_control.h"
#include "unitinfo.h"
#include "unitlib.h"
#include "unitmain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <qcustomplot.h>

#include <atomic>
#include <cmath>
#include <sys/resource.h>
#include <thread>

namespace {

void fillSeries(int points)
{
    QVector<QCPGraphData> data;
    for (int i = 0; i < points; ++i)
        data.append(QCPGraphData(i, 1.0));
    Form1->Chart1LineSeries1->data()->set(data, true);
}

std::vector<uint16_t> profile(int points)
{
    std::vector<uint16_t> samples(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        samples[size_t(i)] = uint16_t(20000 + 15000 * std::sin(i * 0.01) + (i * 7919) % 500);
    return samples;
}

// Runs the event loop for a while, as the program does between user events.
void runEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

void ShowStatusHold(benchmark::State& state)
{
    const int points = int(state.range(0));
    fillSeries(points);
    TThCamReader reader(true);
    reader.FCamBuf = profile(points);
    reader.FBytesRead = points * 2;
    for (auto _ : state)
        reader.ShowStatus();  // what the hand-over runs while the reader waits
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations() * points);
}

void ChartRepaint(benchmark::State& state)
{
    const int points = int(state.range(0));
    fillSeries(points);
    TThCamReader reader(true);
    reader.FCamBuf = profile(points);
    reader.FBytesRead = points * 2;
    reader.ShowStatus();
    // What follows each display update: the series' layer repainted, shown at once.
    for (auto _ : state) {
        Form1->Chart1LineSeries1->layer()->replot();
        Form1->Chart1->repaint();
    }
    state.SetItemsProcessed(state.iterations());
}

void ChartFullReplot(benchmark::State& state)
{
    const int points = int(state.range(0));
    fillSeries(points);
    for (auto _ : state)
        Form1->Chart1->replot(QCustomPlot::rpImmediateRefresh);
    state.SetItemsProcessed(state.iterations());
}

void BarePolyline(benchmark::State& state)
{
    const int points = int(state.range(0));
    const QSize size = Form1->Chart1->size();
    const auto samples = profile(points);
    QVector<QPointF> line(points);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int i = 0; i < points; ++i)
            line[i] = QPointF(i * size.width() / 2048.0, size.height() - samples[size_t(i)] * size.height() / 65535.0);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::red, 1));
        painter.drawPolyline(line.constData(), points);
    }
    state.SetItemsProcessed(state.iterations());
}

void startStreaming(uint32_t readoutUs, uint32_t exposureUs)
{
    simcam_reset(2);
    vx_initialize(1024000, 2048);
    vx_enumdevices();
    vx_opendevicebyindex(0);
    simcam_set_readout_us(readoutUs);
    vx_setmode(2, 1000);
    vx_setinttime(exposureUs, 1000);
    vx_setstate(1, 1000);
}

// Frames per second the window's reader takes, display updates included.
void WindowReader(benchmark::State& state)
{
    fillSeries(1024);
    for (auto _ : state) {
        startStreaming(1, 1);
        const uint64_t before = simcam_frames_taken();
        QElapsedTimer timer;
        timer.start();
        Form1->StartCamThread(2048);
        runEventLoop(1000);
        Form1->StopCamThread();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["items_per_second"] = double(simcam_frames_taken() - before) / (timer.nsecsElapsed() / 1e9);
        vx_closedevice();
    }
}

// The stand-in bench's plain reader: getfps, getpipe, waitforpipe on empty.
void PlainReader(benchmark::State& state)
{
    for (auto _ : state) {
        startStreaming(1, 1);
        std::vector<uint8_t> buf(2048);
        const uint64_t before = simcam_frames_taken();
        QElapsedTimer timer;
        timer.start();
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop) {
                benchmark::DoNotOptimize(vx_getfps());
                if (vx_getpipe(buf.data(), 2048) <= 0)
                    vx_waitforpipe(100);
            }
        });
        while (timer.elapsed() < 1000)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        stop = true;
        reader.join();
        state.SetIterationTime(timer.nsecsElapsed() / 1e9);
        state.counters["items_per_second"] = double(simcam_frames_taken() - before) / (timer.nsecsElapsed() / 1e9);
        vx_closedevice();
    }
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

BENCHMARK(ShowStatusHold)->Arg(1024)->Arg(2048)->Arg(16384)->Arg(65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChartRepaint)->Arg(2048)->Arg(65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChartFullReplot)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BarePolyline)->Arg(2048)->Arg(65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(WindowReader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PlainReader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    Form1 = new TForm1;
    fminfo = new Tfminfo(Form1);
    Form1->resize(750, 450);
    Form1->show();
    QCoreApplication::processEvents();

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::puts("\ndisplay update (time the reader is held), microseconds:");
    for (const char* n : {"ShowStatusHold/1024", "ShowStatusHold/2048", "ShowStatusHold/16384", "ShowStatusHold/65535"})
        std::printf("  %-24s %10.1f\n", n, reporter.times[n]);
    std::puts("one chart repaint / bare drawPolyline (time ratio):");
    for (const char* n : {"2048", "65535"})
        std::printf("  %-24s %10.2f  (%0.2f ms against %0.2f ms)\n", n,
                    reporter.times[std::string("ChartRepaint/") + n] / reporter.times[std::string("BarePolyline/") + n],
                    reporter.times[std::string("ChartRepaint/") + n] / 1000.0,
                    reporter.times[std::string("BarePolyline/") + n] / 1000.0);
    reporter.PrintRatio("reader frames per second, window / plain reader", "WindowReader/iterations:1/manual_time",
                        "PlainReader/iterations:1/manual_time");

    // The fastest Free Running rate of the stand-in (default readout), with the window
    // plotting: the pipe must not overrun.
    startStreaming(50, 1);
    Form1->StartCamThread(2048);
    QElapsedTimer timer;
    timer.start();
    runEventLoop(2000);
    Form1->StopCamThread();
    std::printf("at the fastest Free Running rate: %llu lines in 2 s, %llu dropped\n",
                static_cast<unsigned long long>(simcam_lines_produced()),
                static_cast<unsigned long long>(simcam_dropped_lines()));
    vx_closedevice();

    // The same with a library whose wait never blocks, as one that wakes on part of a
    // frame: the reader's 2 ms pauses between empty passes must lose no line either.
    startStreaming(50, 1);
    simcam_script_result("vx_waitforpipe", 0, -1);
    Form1->StartCamThread(2048);
    runEventLoop(2000);
    Form1->StopCamThread();
    std::printf("the same, the wait returning at once: %llu lines in 2 s, %llu dropped\n",
                static_cast<unsigned long long>(simcam_lines_produced()),
                static_cast<unsigned long long>(simcam_dropped_lines()));
    vx_closedevice();

    // An open camera without frames, whatever the library's wait does: the reader waits
    // in the library, or pauses between passes when the wait does not block.
    const std::pair<const char*, void (*)()> idleCases[] = {
        {"the wait blocks", [] {}},
        {"the wait returns at once", [] { simcam_script_result("vx_waitforpipe", 0, -1); }},
        {"the wait returns at once, the read fails",
         [] {
             simcam_script_result("vx_waitforpipe", 0, -1);
             simcam_script_result("vx_getpipe", -5, -1);
         }},
        {"camera unplugged, the wait returns at once",
         [] {
             simcam_unplug(0);
             simcam_script_result("vx_waitforpipe", 0, -1);
         }},
    };
    std::puts("open camera without frames, % of one core (whole process):");
    for (const auto& [name, setUp] : idleCases) {
        simcam_reset(2);
        vx_initialize(1024000, 2048);
        vx_enumdevices();
        vx_opendevicebyindex(0);
        setUp();
        const uint64_t waitsBefore = simcam_waits();
        Form1->StartCamThread(2048);
        const double cpuBefore = cpuSeconds();
        timer.restart();
        runEventLoop(2000);
        const double cpu = cpuSeconds() - cpuBefore;
        const double seconds = timer.elapsed() / 1000.0;
        Form1->StopCamThread();
        std::printf("  %-44s %7.3f %%  (%.0f waits/s)\n", name, 100.0 * cpu / seconds,
                    double(simcam_waits() - waitsBefore) / seconds);
        vx_closedevice();
    }
    {
        // The floor for the cases above whose wait does not block: a bare thread that only
        // pauses as long as the reader does, in a loop.
        std::atomic<bool> stop{false};
        uint64_t passes = 0;
        const double cpuBefore = cpuSeconds();
        timer.restart();
        std::thread pauser([&] {
            while (!stop) {
                std::this_thread::sleep_for(std::chrono::microseconds(TThCamReader::IdlePauseUsec));
                ++passes;
            }
        });
        runEventLoop(2000);
        stop = true;
        pauser.join();
        const double seconds = timer.elapsed() / 1000.0;
        std::printf("  %-44s %7.3f %%  (%.0f pauses/s)\n", "baseline: a bare thread pausing 2 ms in a loop",
                    100.0 * (cpuSeconds() - cpuBefore) / seconds, double(passes) / seconds);
    }

    benchmark::Shutdown();
    delete Form1;
    return 0;
}
