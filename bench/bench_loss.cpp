// The account of lost lines, the whole table: each reader of the acquisition core's
// three users (the tool's stream, its raw capture, vexlopisrc) against the simulated
// camera's own count of the lines it dropped, three runs a row, 2048 pixels at 20,000
// lines/s unless the row says otherwise. A run passes where "about" lies within a tenth
// of the truth or within one pipe's lines (250 at 2048 pixels, 500 at 1024), whichever is
// larger, and lines lost were said wherever one was. Capture's own drops (the lines that
// came while no image buffer was free, counted exactly) follow as "+N own". About 8
// minutes.
#include "frontends.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

using namespace frontends;

namespace {

struct Row {
    const char* name;
    Scenario scenario;
};

std::vector<Row> Table()
{
    return {
        {"as fast as it can", Scenario()},
        {"held to 100 MB/s", Scenario().Reader(100e6)},
        {"held to 50 MB/s", Scenario().Reader(50e6)},
        {"held to 20 MB/s", Scenario().Reader(20e6)},
        {"held to 5 MB/s", Scenario().Reader(5e6)},
        {"held to 1 MB/s", Scenario().Reader(1e6)},
        {"paused 0.5 s, then full speed", Scenario().Seconds(3).Pause(1000, 500)},
        {"paused 2 s, then full speed", Scenario().Seconds(4).Pause(1000, 2000)},
        {"stalled 1 s just before the end", Scenario().Seconds(3).Pause(1900, 1000)},
        {"1,000 lines/s, held to 2 MB/s", Scenario().Exposure(1000).Seconds(3).Reader(2e6)},
        {"1,000 lines/s, held to 200 kB/s", Scenario().Exposure(1000).Seconds(3).Reader(200e3)},
        {"1,000 lines/s, paused 3 s", Scenario().Exposure(1000).Seconds(5).Pause(1000, 3000)},
    };
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    g_setenv("GST_REGISTRY", VEXLO_BENCH_REGISTRY, TRUE);
    g_setenv("GST_REGISTRY_FORK", "no", TRUE);
    if (const std::string failed = LoadPlugin(VEXLO_GST_PLUGIN); !failed.empty()) {
        std::fprintf(stderr, "%s\n", failed.c_str());
        return 1;
    }
    // The simulated cameras of this run alone: another program that holds one elsewhere
    // does not make them busy here.
    QTemporaryDir state, runtime;
    qputenv("VEXLO_SIMCAM_STATE_DIR", state.path().toUtf8());
    qputenv("VEXLO_SIMCAM_RUNTIME_DIR", (runtime.path() + "/runtime").toUtf8());
    std::printf("%-34s %-11s %s\n", "reader", "front-end", "dropped in the pipe / about (about/dropped) for each run");
    int failures = 0;
    for (const Row& row : Table())
        for (FrontEnd f : {FrontEnd::Stream, FrontEnd::Capture, FrontEnd::Element}) {
            std::string runs;
            for (int run = 0; run < 3; ++run) {
                Prepare(row.scenario);
                const Outcome o = Run(row.scenario, f);
                const long long dropped = static_cast<long long>(simcam_dropped_lines());
                const long long pipeLines = 1024000 / (row.scenario.camera == 1 ? 4096 : 2048);
                const bool near = std::llabs(o.about - dropped) <= std::max(dropped / 10, pipeLines);
                const bool said = o.lost == (dropped + o.droppedHere > 0);
                const bool pass = near && said && !o.failed;
                failures += pass ? 0 : 1;
                char cell[256];
                const std::string own = o.droppedHere > 0 ? " +" + std::to_string(o.droppedHere) + " own" : "";
                std::snprintf(cell, sizeof cell, "%s%lld / %lld (%.3f)%s%s", run ? ", " : "", dropped, o.about,
                              dropped > 0 ? double(o.about) / double(dropped) : (o.about == 0 ? 1.0 : 0.0), own.c_str(),
                              pass ? "" : o.failed ? (" FAILED: " + o.failure.toStdString()).c_str() : " FAIL");
                runs += cell;
            }
            std::printf("%-34s %-11s %s\n", row.name, NameOf(f), runs.c_str());
            std::fflush(stdout);
        }
    std::printf("%d runs outside the bound\n", failures);
    return failures == 0 ? 0 : 1;
}
