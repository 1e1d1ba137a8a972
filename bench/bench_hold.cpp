// How long a display update holds the acquisition thread: the reader thread's whole
// Synchronize(&TThCamReader::ShowStatus) round trip, timed on that thread, while the
// main thread runs the real window's event loop and paints. The baseline is an empty
// blocking hand-over from the same thread through the same object, interleaved in the
// same run. The bench hands over every few milliseconds, faster than the reader's 200 ms
// rhythm, so a figure takes seconds.
//
// Run it offscreen (the default) and under a real X server:
//   QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x800x24" build/default/bin/bench_hold
#include "benchwindow.h"

#include <chrono>
#include <map>
#include <string>

namespace {

constexpr int kHandOvers = 300;
constexpr auto kGap = std::chrono::milliseconds(5);

// A reader that is never started: the bench's own thread hands over through it, exactly
// as the acquisition thread does.
class HandOverProbe : public TThCamReader {
public:
    HandOverProbe() : TThCamReader(true) {}
    void DisplayUpdate() { Synchronize(&TThCamReader::ShowStatus); }
    void Nothing() { Synchronize(static_cast<void (TThCamReader::*)()>(&HandOverProbe::Empty)); }
    void TimedUpdate() { Synchronize(static_cast<void (TThCamReader::*)()>(&HandOverProbe::Timed)); }
    std::vector<double> inside;

private:
    void Empty() {}
    void Timed()
    {
        const auto start = std::chrono::steady_clock::now();
        ShowStatus();
        inside.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
};

struct Holds {
    std::vector<double> update, empty;  // microseconds
};
std::map<int, Holds> measured;

template <typename HandOver>
double TimedUs(HandOver&& handOver)
{
    const auto start = std::chrono::steady_clock::now();
    handOver();
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void Hold(benchmark::State& state)
{
    const int points = int(state.range(0));
    FillSeries(points);
    HandOverProbe probe;
    const std::vector<uint16_t> a = Profile(points), b(a.rbegin(), a.rend());
    probe.FBytesRead = points * 2;
    Holds& holds = measured[points];
    for (auto _ : state) {
        QEventLoop loop;
        std::thread reader([&] {
            for (int k = 0; k < kHandOvers; ++k) {
                // A new profile and new figures every time, as frames bring them.
                probe.FCamBuf = k % 2 ? a : b;
                probe.FFps = uint32_t(19990 + k % 20);
                probe.FNumFrames = uint32_t(19980 + k % 40);
                probe.FBytesAvailable = 2048 * (k % 30);
                holds.update.push_back(TimedUs([&] { probe.TimedUpdate(); }));
                std::this_thread::sleep_for(kGap);
                holds.empty.push_back(TimedUs([&] { probe.Nothing(); }));
                std::this_thread::sleep_for(kGap);
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        reader.join();
        state.SetIterationTime(Median(holds.update) / 1e6);
    }
    const Spread u = SpreadOf(holds.update), e = SpreadOf(holds.empty);
    state.counters["inside_median_us"] = Median(probe.inside);
    state.counters["median_us"] = u.median;
    state.counters["p90_us"] = u.p90;
    state.counters["max_us"] = u.max;
    state.counters["empty_median_us"] = e.median;
    state.counters["empty_p90_us"] = e.p90;
}

}  // namespace

BENCHMARK(Hold)->Arg(1024)->Arg(2048)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    return RunWindowBenchmarks(argc, argv, [](RatioReporter&) {
        std::printf("\nhold of the reader thread, platform %s, %d hand-overs each, microseconds:\n",
                    qPrintable(QGuiApplication::platformName()), kHandOvers);
        std::printf("  %-8s %-14s %9s %9s %9s\n", "points", "hand-over", "median", "p90", "max");
        for (const auto& [points, holds] : measured) {
            const Spread u = SpreadOf(holds.update), e = SpreadOf(holds.empty);
            std::printf("  %-8d %-14s %9.1f %9.1f %9.1f\n", points, "display update", u.median, u.p90, u.max);
            std::printf("  %-8s %-14s %9.1f %9.1f %9.1f\n", "", "empty", e.median, e.p90, e.max);
            std::printf("  %-8s %-14s %9.2fx %8.2fx\n", "", "ratio", u.median / e.median, u.p90 / e.p90);
        }
    });
}
