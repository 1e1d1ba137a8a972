// The display side of the window, in one run:
//  - the copy of a frame into the series, by points (what the reader's hold is made of);
//  - the repaint of the series' layer against a like-for-like bare polyline: the same
//    pen, the same antialiasing as the graph, the same visible points, the same buffer;
//  - the CPU cost of an open camera without frames, with a blocking wait and without,
//    against a bare thread that only pauses as the reader does.
// The hold itself (the whole hand-over round trip) is bench_hold's.
#include "benchwindow.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>

#include <sys/resource.h>

namespace {

// Calls the display update directly, over and over: the copy and the caption only.
void UpdateCopy(benchmark::State& state)
{
    const int points = int(state.range(0));
    FillSeries(points);
    TThCamReader reader(true);
    reader.FCamBuf = Profile(points);
    reader.FBytesRead = points * 2;
    for (auto _ : state)
        reader.ShowStatus();
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations() * points);
}

void SeriesRepaint(benchmark::State& state)
{
    const int points = int(state.range(0));
    FillSeries(points);
    const auto samples = Profile(points);
    QCPGraphDataContainer& data = *Form1->Chart1LineSeries1->data();
    int i = 0;
    for (auto& p : data)
        p.value = samples[size_t(i++)];
    QCPLayer* layer = Form1->Chart1LineSeries1->layer();
    for (auto _ : state)
        layer->replot();  // the series drawn into its own buffer
    state.SetItemsProcessed(state.iterations());
}

// The same line drawn by hand: the graph's pen and antialiasing, the axes' transform,
// into a buffer of the plot's size cleared as the layer's is.
void BarePolyline(benchmark::State& state)
{
    const int points = int(state.range(0));
    const auto samples = Profile(points);
    QCPGraph* graph = Form1->Chart1LineSeries1;
    QVector<QPointF> line(points);
    for (int i = 0; i < points; ++i)
        line[i] = QPointF(graph->keyAxis()->coordToPixel(i), graph->valueAxis()->coordToPixel(samples[size_t(i)]));
    QPixmap buffer(Form1->Chart1->viewport().size());
    for (auto _ : state) {
        buffer.fill(Qt::transparent);
        QPainter painter(&buffer);
        painter.setRenderHint(QPainter::Antialiasing, graph->antialiased());
        painter.setPen(graph->pen());
        painter.setClipRect(graph->keyAxis()->axisRect()->rect());
        painter.drawPolyline(line.constData(), points);
    }
    state.SetItemsProcessed(state.iterations());
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void openCameraWithoutFrames()
{
    simcam_reset(2);
    vx_initialize(1024000, 2048);
    vx_enumdevices();
    vx_opendevicebyindex(0);
}

void printIdleCosts()
{
    const std::pair<const char*, void (*)()> cases[] = {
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
    std::puts("\nopen camera without frames, % of one core (whole process):");
    QElapsedTimer timer;
    for (const auto& [name, setUp] : cases) {
        openCameraWithoutFrames();
        setUp();
        const uint64_t waitsBefore = simcam_waits();
        Form1->StartCamThread(2048);
        const double cpuBefore = cpuSeconds();
        timer.start();
        RunEventLoop(2000);
        const double cpu = cpuSeconds() - cpuBefore;
        const double seconds = timer.elapsed() / 1000.0;
        Form1->StopCamThread();
        std::printf("  %-46s %7.3f %%  (%.0f waits/s)\n", name, 100.0 * cpu / seconds,
                    double(simcam_waits() - waitsBefore) / seconds);
        vx_closedevice();
    }
    // The floor for the cases whose wait does not block.
    std::atomic<bool> stop{false};
    uint64_t passes = 0;
    const double cpuBefore = cpuSeconds();
    timer.start();
    std::thread pauser([&] {
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::microseconds(TThCamReader::IdlePauseUsec));
            ++passes;
        }
    });
    RunEventLoop(2000);
    stop = true;
    pauser.join();
    const double seconds = timer.elapsed() / 1000.0;
    std::printf("  %-46s %7.3f %%  (%.0f pauses/s)\n", "baseline: a bare thread pausing 2 ms in a loop",
                100.0 * (cpuSeconds() - cpuBefore) / seconds, double(passes) / seconds);
}

}  // namespace

BENCHMARK(UpdateCopy)->Arg(1024)->Arg(2048)->Arg(65535)->Unit(benchmark::kMicrosecond);
BENCHMARK(SeriesRepaint)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(BarePolyline)->Arg(1024)->Arg(2048)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv, [](RatioReporter& reporter) {
        std::printf("\nplatform %s; the graph is drawn %s\n", qPrintable(QGuiApplication::platformName()),
                    Form1->Chart1LineSeries1->antialiased() ? "antialiased" : "without antialiasing");
        std::puts("copy of a frame into the series (the display update called directly), microseconds:");
        for (const char* n : {"1024", "2048", "65535"})
            std::printf("  %-8s %8.1f\n", n, reporter.times[std::string("UpdateCopy/") + n]);
        std::puts("repaint of the series' layer / like-for-like bare polyline (time ratio):");
        for (const char* n : {"1024", "2048"})
            std::printf("  %-8s %8.2fx  (%.3f ms against %.3f ms)\n", n,
                        reporter.times[std::string("SeriesRepaint/") + n] / reporter.times[std::string("BarePolyline/") + n],
                        reporter.times[std::string("SeriesRepaint/") + n] / 1000.0,
                        reporter.times[std::string("BarePolyline/") + n] / 1000.0);
        if (std::getenv("VEXLO_BENCH_NO_IDLE") == nullptr)
            printIdleCosts();
    });
}
