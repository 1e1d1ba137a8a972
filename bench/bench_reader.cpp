// The program's reader against the plain reader, on the simulated camera, in one run:
//  - frames per second taken at the fastest rate the simulated camera really delivers
//    (20,000 lines/s), for the 1024- and the 2048-pixel camera, repeated, the median of
//    the per-pair ratios;
//  - lines dropped by the pipe at 20,000 lines/s (2048- and 4096-byte frames) and at
//    200,000 lines/s (2048-byte frames), each pair in turn, the median of each side.
// The program's reader runs with the real window: display updates, panels, repaints.
#include "benchwindow.h"

#include <QElapsedTimer>

#include <map>
#include <string>

namespace {

constexpr int kPairs = 5;
constexpr int kRunMs = 1000;

struct Run {
    double framesPerSecond = 0;
    double linesPerSecond = 0;  // what the camera delivered meanwhile
    double dropped = 0;
};

// One run of the window's reader or the plain one on a camera running free.
Run RunReader(bool window, int32_t camera, uint32_t periodUs)
{
    const int32_t frameBytes = StartStreaming(camera, periodUs);
    FillSeries(frameBytes / 2);
    const uint64_t takenBefore = simcam_frames_taken();
    const uint64_t producedBefore = simcam_lines_produced();
    const uint64_t droppedBefore = simcam_dropped_lines();
    QElapsedTimer timer;
    timer.start();
    if (window) {
        Form1->StartCamThread(uint32_t(frameBytes));
        RunEventLoop(kRunMs);
        Form1->StopCamThread();
    } else {
        PlainReader reader(frameBytes);
        RunEventLoop(kRunMs);
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    Run run{double(simcam_frames_taken() - takenBefore) / seconds,
            double(simcam_lines_produced() - producedBefore) / seconds,
            double(simcam_dropped_lines() - droppedBefore)};
    vx_setstate(0, 1000);
    vx_closedevice();
    return run;
}

struct Pairs {
    std::vector<Run> window, plain;
};
std::map<std::string, Pairs> measured;

// Pairs of runs, the window's reader first and the plain one second, then the other way.
void ReaderPairs(benchmark::State& state, int32_t camera, uint32_t periodUs, const std::string& name)
{
    Pairs& pairs = measured[name];
    for (auto _ : state) {
        for (int k = 0; k < kPairs; ++k) {
            const bool windowFirst = k % 2 == 0;
            const Run first = RunReader(windowFirst, camera, periodUs);
            const Run second = RunReader(!windowFirst, camera, periodUs);
            pairs.window.push_back(windowFirst ? first : second);
            pairs.plain.push_back(windowFirst ? second : first);
        }
        state.SetIterationTime(kPairs * 2 * kRunMs / 1000.0);
    }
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

void PrintPairs(const std::string& title, const Pairs& p)
{
    std::vector<double> rateRatios, dropRatios;
    for (size_t k = 0; k < p.window.size(); ++k) {
        rateRatios.push_back(p.window[k].framesPerSecond / std::max(p.plain[k].framesPerSecond, 1.0));
        if (p.plain[k].dropped > 0)
            dropRatios.push_back(p.window[k].dropped / p.plain[k].dropped);
    }
    const auto windowDrops = Field(p.window, &Run::dropped), plainDrops = Field(p.plain, &Run::dropped);
    std::printf("  %s: the camera delivered %.0f lines/s\n", title.c_str(), Median(Field(p.window, &Run::linesPerSecond)));
    std::printf("    frames/s taken    %9.0f / %9.0f   median ratio %.3f\n", Median(Field(p.window, &Run::framesPerSecond)),
                Median(Field(p.plain, &Run::framesPerSecond)), Median(rateRatios));
    std::printf("    lines dropped     %9.0f / %9.0f   (median of the pairs; in all %.0f / %.0f", Median(windowDrops),
                Median(plainDrops), Sum(windowDrops), Sum(plainDrops));
    if (!dropRatios.empty())
        std::printf("; median ratio %.2f over the %zu pairs where the plain reader dropped", Median(dropRatios),
                    dropRatios.size());
    std::printf(")\n    per pair:");
    for (size_t k = 0; k < p.window.size(); ++k)
        std::printf(" %.0f/%.0f", windowDrops[k], plainDrops[k]);
    std::printf("\n");
}

}  // namespace

BENCHMARK_CAPTURE(ReaderPairs, camera1024_20k, 0, 50, "1024 px, 2048 B, 20k lines/s")->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(ReaderPairs, camera2048_20k, 1, 50, "2048 px, 4096 B, 20k lines/s")->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(ReaderPairs, camera1024_200k, 0, 5, "1024 px, 2048 B, 200k lines/s")->Iterations(1)->UseManualTime();

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv, [](RatioReporter&) {
        std::printf("\nprogram's reader (with the window) / plain reader, platform %s, %d pairs of %d ms:\n",
                    qPrintable(QGuiApplication::platformName()), kPairs, kRunMs);
        for (const auto& [title, pairs] : measured)
            PrintPairs(title, pairs);
    });
}
