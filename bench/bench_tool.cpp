// vexlopi-tool's stream against the plain reader, in the same run: at 20,000 lines/s
// (1024 pixels), the frames the tool's stream takes in 4 s against the frames the plain
// reader takes (the library's calls alone), alternating pairs; then how many lines per
// second `stream --samples` writes to /dev/null at 2048 pixels, and how many the pipe
// dropped meanwhile.
#include "benchwindow.h"
#include "toolcommands.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPeriodUs = 50;  // 20,000 lines/s
constexpr int kSeconds = 4;
constexpr int kPairs = 5;

// Frames the tool's stream takes from camera `index` in kSeconds, written to `out`.
uint64_t ToolFrames(int32_t index, bool samples, std::ostream& out)
{
    simcam_reset(2);
    simcam_set_readout_us(kPeriodUs);
    std::atomic<bool> stop{false};
    std::thread timer([&] {
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        stop = true;
    });
    std::ostringstream err;
    const std::string device = std::to_string(index), exposure = std::to_string(kPeriodUs);
    std::vector<const char*> argv{"vexlopi-tool", "stream", "-d", device.c_str(), "--exposure", exposure.c_str()};
    if (samples)
        argv.push_back("--samples");
    RunTool(static_cast<int>(argv.size()), argv.data(), {out, err}, stop);
    timer.join();
    return simcam_frames_taken();
}

uint64_t PlainFrames()
{
    const int32_t frameBytes = StartStreaming(0, kPeriodUs);
    {
        PlainReader reader(frameBytes);
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    }
    vx_closedevice();
    return simcam_frames_taken();
}

}  // namespace

int main()
{
    std::vector<double> ratios;
    for (int pair = 0; pair < kPairs; ++pair) {
        std::ostringstream report;
        const double tool = double(ToolFrames(0, false, report));
        const double plain = double(PlainFrames());
        ratios.push_back(tool / plain);
        std::printf("  pair %d: tool %.0f frames, plain reader %.0f frames in %d s\n", pair + 1, tool, plain, kSeconds);
    }
    PrintRatioLine("stream's frames / the plain reader's, 20,000 lines/s", ratios);

    std::ofstream devnull("/dev/null");
    std::vector<double> rates, drops;
    for (int run = 0; run < 3; ++run) {
        rates.push_back(double(ToolFrames(1, true, devnull)) / kSeconds);
        drops.push_back(double(simcam_dropped_lines()));
    }
    const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
    std::printf("  stream --samples to /dev/null, 2048 pixels at 20,000 lines/s: %.0f lines/s [%.0f-%.0f], "
                "%.0f lines dropped in the pipe (median), 3 runs of %d s\n",
                Median(rates), *low, *high, Median(drops), kSeconds);
    return 0;
}
