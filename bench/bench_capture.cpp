// vexlopi-tool capture against the plain reader, in the same run, at 2048 pixels: the
// lines lost while 20,000 lines are taken at 20,000 and at 10,000 lines/s, and the CPU
// time of the taking thread per line, in alternating pairs; the time Qt's PNG writer
// takes to encode and write 10,000 lines at each level; and, in continuous capture with
// the default buffers at levels 0 and 1, the images per second the writer keeps up with
// at 20,000, 10,000 and 5,000 lines/s.
#include "benchwindow.h"
#include "toolcommands.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <chrono>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kPairs = 5;
constexpr int kLines = 20000;

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Taking {
    double dropped;
    double cpuPerLineUs;
};

int Tool(const std::vector<std::string>& args, std::ostream& err)
{
    std::vector<const char*> argv{"vexlopi-tool"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    std::ostringstream out;
    const std::atomic<bool> stop{false};
    return RunTool(static_cast<int>(argv.size()), argv.data(), {out, err}, stop);
}

// One capture of kLines raw lines from the 2048-pixel camera (to memory, then to a
// string: the taking is what is timed; the CPU of this thread covers the writing too,
// so the raw output is the cheapest).
Taking Capture(uint32_t periodUs)
{
    simcam_reset(2);
    simcam_set_readout_us(periodUs);
    std::ostringstream err;
    const double cpu = ThreadCpuSeconds();
    Tool({"capture", "-d", "1", "--lines", std::to_string(kLines), "--exposure", std::to_string(periodUs), "-"}, err);
    return {double(simcam_dropped_lines()), (ThreadCpuSeconds() - cpu) / kLines * 1e6};
}

// The plain reader taking as many lines, on this thread.
Taking Plain(uint32_t periodUs)
{
    const int32_t frameBytes = StartStreaming(1, periodUs);
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    const double cpu = ThreadCpuSeconds();
    for (int taken = 0; taken < kLines;) {
        volatile uint32_t fps = vx_getfps();
        (void)fps;
        if (vx_getpipe(frame.data(), frameBytes) > 0)
            ++taken;
        else
            vx_waitforpipe(100);
    }
    const double perLine = (ThreadCpuSeconds() - cpu) / kLines * 1e6;
    vx_setstate(0, 1000);
    vx_closedevice();
    return {double(simcam_dropped_lines()), perLine};
}

void LinesLost(uint32_t periodUs)
{
    std::vector<double> toolDropped, plainDropped, cpuRatios;
    for (int pair = 0; pair < kPairs; ++pair) {
        const Taking tool = Capture(periodUs), plain = Plain(periodUs);
        toolDropped.push_back(tool.dropped), plainDropped.push_back(plain.dropped);
        cpuRatios.push_back(tool.cpuPerLineUs / plain.cpuPerLineUs);
        std::printf("  pair %d at %u lines/s: capture lost %.0f lines, %.2f us CPU a line; plain reader %.0f, %.2f us\n",
                    pair + 1, 1000000 / periodUs, tool.dropped, tool.cpuPerLineUs, plain.dropped, plain.cpuPerLineUs);
    }
    const auto range = [](const std::vector<double>& v) {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        return std::to_string(long(Median(v))) + " [" + std::to_string(long(*low)) + "-" + std::to_string(long(*high)) + "]";
    };
    std::printf("  lines lost of %d at %u lines/s: capture %s, plain reader %s, %d pairs\n", kLines, 1000000 / periodUs,
                range(toolDropped).c_str(), range(plainDropped).c_str(), kPairs);
    PrintRatioLine("CPU per line taken: capture / the plain reader", cpuRatios);
}

// 10,000 lines of the counter pattern at 2048 pixels, encoded and written by Qt's PNG
// writer at each level, as capture writes them.
void EncodeTimes(const QString& dir)
{
    QImage image(2048, 10000, QImage::Format_Grayscale16);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<uint16_t*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = uint16_t(20000 + 15000 * std::sin((x + y) * 0.01) + (x * 7919 + y) % 500);
    }
    for (int level = 0; level <= 9; ++level) {
        std::vector<double> seconds;
        qint64 bytes = 0;
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            QSaveFile file(dir + "/level.png");
            file.open(QIODevice::WriteOnly);
            QImageWriter writer(&file, "png");
            writer.setQuality(100 - (level * 91 + 8) / 9);
            writer.write(image);
            file.commit();
            seconds.push_back(double(timer.nsecsElapsed()) / 1e9);
            bytes = QFileInfo(dir + "/level.png").size();
        }
        const auto [low, high] = std::minmax_element(seconds.begin(), seconds.end());
        std::printf("  PNG level %d: 10,000 lines of 2048 pixels in %.2f s [%.2f-%.2f], %.1f MB, 3 runs\n", level,
                    Median(seconds), *low, *high, double(bytes) / 1e6);
    }
}

// Continuous capture of 20 images of 2000 lines at `periodUs` a line, at PNG `level`,
// with the default three buffers: the images written per second and the lines lost.
void Continuous(uint32_t periodUs, int level, const QString& dir)
{
    for (int run = 0; run < 3; ++run) {
        simcam_reset(2);
        simcam_set_readout_us(periodUs);
        std::ostringstream err;
        QElapsedTimer timer;
        timer.start();
        const int status = Tool({"capture", "-d", "1", "--lines", "2000", "--images", "20", "--png-level",
                                 std::to_string(level), "--exposure", std::to_string(periodUs), "--force",
                                 (dir + "/c-%03d.png").toStdString()}, err);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        const std::string text = err.str();
        const size_t lost = text.find("lines lost");
        std::printf("  continuous at %u lines/s, level %d, 20 images of 2000 lines: %.1f images/s, status %d%s%s\n",
                    1000000 / periodUs, level, 20 / seconds, status, lost == std::string::npos ? ", no line lost" : ", ",
                    lost == std::string::npos ? "" : text.substr(lost, text.find('\n', lost) - lost).c_str());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir dir;
    LinesLost(50);
    LinesLost(100);
    EncodeTimes(dir.path());
    for (const uint32_t periodUs : {50u, 100u, 200u})
        for (const int level : {0, 1})
            Continuous(periodUs, level, dir.path());
    return 0;
}
