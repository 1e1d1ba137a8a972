// How many frames per second a reader takes out of the stand-in's pipe, doing what the
// application's reader does per frame (one vx_getfps, one vx_getpipe copy, and on the
// then empty pipe one vx_getpipe and one vx_waitforpipe), against a plain copy of the
// same bytes.
#include "ratio_reporter.h"
#include "simcam_control.h"
#include "unitlib.h"

#include <cstring>
#include <vector>

namespace {

void PipeReader(benchmark::State& state)
{
    const auto frame = static_cast<int32_t>(state.range(0));
    simcam_reset(2);
    vx_initialize(1024000, frame);
    std::vector<uint8_t> source(static_cast<size_t>(frame), 0x5A), buffer(static_cast<size_t>(frame));
    for (auto _ : state) {
        simcam_feed_frame(source.data(), frame);  // the library's own transfer into the pipe
        benchmark::DoNotOptimize(vx_getfps());
        benchmark::DoNotOptimize(vx_getpipe(buffer.data(), frame));
        if (vx_getpipe(buffer.data(), frame) <= 0)
            vx_waitforpipe(0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * frame);
}

void PlainCopy(benchmark::State& state)
{
    const auto frame = static_cast<size_t>(state.range(0));
    // Page-aligned source and destination at the same offset slow some memcpy
    // implementations down badly (4K aliasing); shift the destination so the baseline
    // is the copy at its best.
    std::vector<uint8_t> source(frame, 0x5A), buffer(frame + 64);
    for (auto _ : state) {
        std::memcpy(buffer.data() + 64, source.data(), frame);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frame));
}

}  // namespace

BENCHMARK(PipeReader)->Arg(2048)->Arg(131070)->UseRealTime();
BENCHMARK(PlainCopy)->Arg(2048)->Arg(131070)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::puts("\nframes per second, pipe reader / plain copy:");
    reporter.PrintRatio("2048-byte frames", "PipeReader/2048/real_time", "PlainCopy/2048/real_time");
    reporter.PrintRatio("131070-byte frames", "PipeReader/131070/real_time", "PlainCopy/131070/real_time");
    benchmark::Shutdown();
    return 0;
}
