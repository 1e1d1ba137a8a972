// The display update's drawing, like for like, in the program's window (750 x 450):
//  - the repaint of the series' layer against the same polyline drawn by hand: the
//    vertices the chart really draws (recorded from its own drawing), the pen, the
//    render hints and the clip it draws them with, into a buffer of the plot's size
//    cleared as the layer's is;
//  - the whole visible update, the layer's repaint plus the widget's repaint and flush,
//    against that polyline drawn and composited once onto a bare widget of the chart's
//    size, repainted and flushed the same way;
//  - the CPU cost of an open camera without frames (VEXLO_BENCH_IDLE=1), with a blocking
//    wait and without, against a bare thread that only pauses as the reader does.
// The hold of the reader (the whole hand-over round trip) is bench_hold's.
#include "benchwindow.h"

#include <QElapsedTimer>
#include <QPaintEngine>
#include <QPainterPath>
#include <QPainter>
#include <QPixmap>

#include <sys/resource.h>

namespace {

constexpr int kRuns = 5;
constexpr int kRepeats = 200;  // of each side per run, in alternating blocks
constexpr int kBlock = 10;

// What the chart draws, as a polyline in its trace's colour: the vertices, the pen, the
// hints and the clip.
struct RecordedLine {
    QVector<QPointF> vertices;
    QPen pen;
    QPainter::RenderHints hints;
    QRegion clip;
};

class LineRecordingEngine : public QPaintEngine {
public:
    explicit LineRecordingEngine(QColor trace) : QPaintEngine(QPaintEngine::AllFeatures), trace_(trace) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    Type type() const override { return User; }
    void drawPolygon(const QPointF* points, int count, PolygonDrawMode mode) override
    {
        if (mode != PolylineMode || painter()->pen().color() != trace_ || count <= line.vertices.size())
            return;
        line.vertices = QVector<QPointF>(points, points + count);
        line.pen = painter()->pen();
        line.hints = painter()->renderHints();
        line.clip = painter()->hasClipping() ? painter()->clipRegion() : QRegion();
    }
    RecordedLine line;

private:
    QColor trace_;
};

class LineRecordingDevice : public QPaintDevice {
public:
    LineRecordingDevice(QSize size, QColor trace) : size_(size), engine_(trace) {}
    QPaintEngine* paintEngine() const override { return &engine_; }
    RecordedLine line() const { return engine_.line; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDepth: return 32;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    QSize size_;
    mutable LineRecordingEngine engine_;
};

// The chart's own drawing of its current data, recorded.
RecordedLine LineTheChartDraws()
{
    QCustomPlot* chart = Form1->Chart1;
    LineRecordingDevice device(chart->size(), Form1->Chart1LineSeries1->pen().color());
    QCPPainter painter(&device);
    chart->toPainter(&painter, chart->width(), chart->height());
    painter.end();
    return device.line();
}

void DrawLine(QPixmap& buffer, const RecordedLine& line)
{
    buffer.fill(Qt::transparent);
    QPainter painter(&buffer);
    painter.setRenderHints(line.hints);
    painter.setPen(line.pen);
    if (!line.clip.isEmpty())
        painter.setClipRegion(line.clip);
    painter.drawPolyline(line.vertices.constData(), int(line.vertices.size()));
}

// The baseline widget: the buffer composited once onto the chart's background.
class BareLineWidget : public QWidget {
public:
    BareLineWidget(QSize size, const RecordedLine& line) : buffer_(size), line_(line)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        resize(size);
    }
    void Redraw() { DrawLine(buffer_, line_); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().button());
        painter.drawPixmap(0, 0, buffer_);
    }

private:
    QPixmap buffer_;
    RecordedLine line_;
};

template <typename Work>
double MicrosecondsFor(Work&& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e3;
}

// Median microseconds of `a` and of `b`, run in alternating blocks.
template <typename A, typename B>
std::pair<double, double> AlternatingMedians(A&& a, B&& b)
{
    std::vector<double> ta, tb;
    for (int k = 0; k < kRepeats; k += kBlock) {
        for (int i = 0; i < kBlock; ++i)
            ta.push_back(MicrosecondsFor(a));
        for (int i = 0; i < kBlock; ++i)
            tb.push_back(MicrosecondsFor(b));
    }
    return {Median(ta), Median(tb)};
}

void SetProfile(int points)
{
    GiveTheSeriesPoints(points);
    const auto samples = Profile(points);
    int i = 0;
    for (auto& p : *Form1->Chart1LineSeries1->data())
        p.value = samples[size_t(i++)];
    Form1->Chart1->replot();
    QCoreApplication::processEvents();
}

void MeasureDrawing(int points)
{
    SetProfile(points);
    const RecordedLine line = LineTheChartDraws();
    QCPLayer* layer = Form1->Chart1LineSeries1->layer();
    QCustomPlot* chart = Form1->Chart1;
    QPixmap buffer(chart->viewport().size());
    BareLineWidget bare(chart->size(), line);
    bare.show();
    QCoreApplication::processEvents();

    std::vector<double> layerRatios, visibleRatios;
    double layerUs = 0, lineUs = 0, visibleUs = 0, bareUs = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto [l, p] = AlternatingMedians([&] { layer->replot(); }, [&] { DrawLine(buffer, line); });
        QCoreApplication::processEvents();
        const auto [v, b] = AlternatingMedians([&] { layer->replot(); chart->repaint(); },
                                               [&] { bare.Redraw(); bare.repaint(); });
        layerRatios.push_back(l / p);
        visibleRatios.push_back(v / b);
        layerUs += l / kRuns; lineUs += p / kRuns; visibleUs += v / kRuns; bareUs += b / kRuns;
    }
    std::printf("  %d points, the chart draws %lld vertices (%s, pen width %.1f%s):\n", points,
                static_cast<long long>(line.vertices.size()), line.hints & QPainter::Antialiasing ? "antialiased" : "aliased",
                line.pen.widthF(), line.pen.isCosmetic() ? ", cosmetic" : "");
    std::printf("    series layer %.0f us, the same polyline %.0f us; visible update %.0f us, bare %.0f us (means of the run medians)\n",
                layerUs, lineUs, visibleUs, bareUs);
    PrintRatioLine("series layer repaint / the same polyline", layerRatios);
    PrintRatioLine("visible update / the polyline drawn and composited", visibleRatios);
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

int main(int, char** argv)
{
    return RunWithTheProgramWindow(argv, [] {
        std::printf("display drawing, platform %s, %d runs of %d each, alternating:\n",
                    qPrintable(QGuiApplication::platformName()), kRuns, kRepeats);
        for (int points : {1024, 2048})
            MeasureDrawing(points);
        if (qEnvironmentVariableIsSet("VEXLO_BENCH_IDLE"))
            printIdleCosts();
    });
}
