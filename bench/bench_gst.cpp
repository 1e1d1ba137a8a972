// vexlopisrc into fakesink against the plain reader, in the same run: the 2048-pixel
// camera at 20,000 lines/s for 4 s each, alternating pairs, for a few lines-per-buffer.
// Per side: the lines taken, the lines the pipe dropped (the simulation counts them) and
// the element's own lost-lines, and the process's CPU time per line taken (user and
// system; the simulated camera's producer runs in the process on both sides).
#include "benchwindow.h"

#include <gst/gst.h>

#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kPeriodUs = 50;  // 20,000 lines/s
constexpr int32_t kCamera = 1;      // the simulation's 2048-pixel camera
constexpr int kSeconds = 4;
constexpr int kPairs = 4;

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Side {
    double lines = 0, dropped = 0, lost = 0, cpuUsPerLine = 0;
};

Side Element(int linesPerBuffer)
{
    simcam_reset(2);
    simcam_set_readout_us(kPeriodUs);
    const std::string launch = "vexlopisrc name=camera camera=" + std::to_string(kCamera) + " exposure-time=" +
                               std::to_string(kPeriodUs) + " lines-per-buffer=" + std::to_string(linesPerBuffer) +
                               " ! fakesink";
    GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
    const double cpu = CpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    Side side;
    GstElement* camera = gst_bin_get_by_name(GST_BIN(pipeline), "camera");
    guint64 lost = 0;
    g_object_get(camera, "lost-lines", &lost, nullptr);
    gst_object_unref(camera);
    side.lines = double(simcam_frames_taken());
    gst_element_set_state(pipeline, GST_STATE_NULL);
    side.cpuUsPerLine = (CpuSeconds() - cpu) * 1e6 / side.lines;
    side.dropped = double(simcam_dropped_lines());
    side.lost = double(lost);
    gst_object_unref(pipeline);
    return side;
}

Side Plain()
{
    const double cpu = CpuSeconds();
    const int32_t frameBytes = StartStreaming(kCamera, kPeriodUs);
    {
        PlainReader reader(frameBytes);
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    }
    Side side;
    side.lines = double(simcam_frames_taken());
    vx_closedevice();
    side.cpuUsPerLine = (CpuSeconds() - cpu) * 1e6 / side.lines;
    side.dropped = double(simcam_dropped_lines());
    return side;
}

}  // namespace

int main(int argc, char** argv)
{
    // The plugin of this build tree, a registry of the benchmark's own, scanned in-process
    // (under an emulator no scanner helper need start).
    g_setenv("GST_REGISTRY", VEXLO_BENCH_REGISTRY, TRUE);
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    gst_init(&argc, &argv);
    GError* error = nullptr;
    if (GstPlugin* plugin = gst_plugin_load_file(VEXLO_GST_PLUGIN, &error))
        gst_object_unref(plugin);
    else {
        std::fprintf(stderr, "%s: %s\n", VEXLO_GST_PLUGIN, error ? error->message : "not loadable");
        return 1;
    }
    std::printf("vexlopisrc ! fakesink against the plain reader: 2048 pixels, 20,000 lines/s, %d pairs of %d s\n",
                kPairs, kSeconds);
    for (int linesPerBuffer : {1, 64, 256}) {
        std::vector<double> ratios, cpuRatios, elementDropped, plainDropped, elementLost, elementCpu, plainCpu;
        for (int pair = 0; pair < kPairs; ++pair) {
            // ABBA: the element first in even pairs, second in odd ones.
            Side element, plain;
            if (pair % 2 == 0)
                element = Element(linesPerBuffer), plain = Plain();
            else
                plain = Plain(), element = Element(linesPerBuffer);
            ratios.push_back(element.lines / plain.lines);
            cpuRatios.push_back(element.cpuUsPerLine / plain.cpuUsPerLine);
            elementDropped.push_back(element.dropped);
            plainDropped.push_back(plain.dropped);
            elementLost.push_back(element.lost);
            elementCpu.push_back(element.cpuUsPerLine);
            plainCpu.push_back(plain.cpuUsPerLine);
            std::printf("    pair %d: element %.0f lines (%.0f dropped, lost-lines %.0f, %.2f us CPU a line), "
                        "plain reader %.0f lines (%.0f dropped, %.2f us)\n",
                        pair + 1, element.lines, element.dropped, element.lost, element.cpuUsPerLine, plain.lines,
                        plain.dropped, plain.cpuUsPerLine);
        }
        std::printf("  lines-per-buffer=%d\n", linesPerBuffer);
        PrintRatioLine("lines taken / the plain reader's", ratios);
        PrintRatioLine("CPU time a line / the plain reader's", cpuRatios);
        const auto range = [](const std::vector<double>& v) {
            const auto [low, high] = std::minmax_element(v.begin(), v.end());
            return std::to_string(int64_t(Median(v))) + " [" + std::to_string(int64_t(*low)) + "-" +
                   std::to_string(int64_t(*high)) + "]";
        };
        std::printf("  %-52s element %s, plain reader %s\n", "lines dropped in the pipe", range(elementDropped).c_str(),
                    range(plainDropped).c_str());
        std::printf("  %-52s %s\n", "the element's lost-lines", range(elementLost).c_str());
        std::printf("  %-52s element %.2f us, plain reader %.2f us (medians)\n", "CPU time a line taken",
                    Median(elementCpu), Median(plainCpu));
    }
    return 0;
}
