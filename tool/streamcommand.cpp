// stream: acquisition started, frames taken through the acquisition core with its account
// of lost lines, reported once a second or printed one line each, until the options, a
// signal or the output end it; then acquisition stopped and the camera closed.
#include "toolcamera.h"
#include "toolsettings.h"

#include "camera/camerawords.h"
#include "camera/acquisition.h"
#include "camera/showntext.h"
#include "unitlib.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct StreamOptions {
    uint8_t mode = kModeFreeRunning;
    std::optional<uint32_t> exposureUs;  // the camera's own when not given
    std::optional<uint64_t> frames;      // stop after this many frames ...
    std::optional<int64_t> seconds;      // ... or this long; else until stopped
    std::optional<int64_t> timeout;      // seconds without a frame; the mode's default otherwise
    bool samples = false;                // every frame as a line of samples
};

// A frame is bytes / 2 samples, unsigned 16-bit, little-endian.
uint32_t Sample(const std::vector<uint8_t>& frame, size_t i) { return frame[2 * i] | (uint32_t{frame[2 * i + 1]} << 8); }

bool PrintSamples(std::ostream& out, const std::vector<uint8_t>& frame, int32_t bytes, std::string& line)
{
    line.clear();
    char number[8];
    const size_t samples = static_cast<size_t>(bytes) / 2;
    for (size_t i = 0; i < samples; ++i) {
        if (i > 0)
            line += ',';
        const auto end = std::to_chars(number, number + sizeof number, Sample(frame, i)).ptr;
        line.append(number, end);
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    return out.flush().good();
}

bool PrintSecond(std::ostream& out, uint32_t fps, uint32_t frames, int32_t pipeBytes, const std::vector<uint8_t>& frame,
                 int32_t bytes)
{
    out << "fps " << fps << ", frames " << frames << ", pipe " << Utf8(SizeText(pipeBytes));
    const size_t samples = static_cast<size_t>(std::max(bytes, 0)) / 2;
    if (samples > 0) {
        uint32_t least = 65535, most = 0;
        uint64_t sum = 0;
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t s = Sample(frame, i);
            least = std::min(least, s);
            most = std::max(most, s);
            sum += s;
        }
        char mean[32];
        const auto end =
            std::to_chars(mean, mean + sizeof mean, double(sum) / double(samples), std::chars_format::fixed, 1).ptr;
        out << ", last frame min " << least << " mean " << std::string(mean, end) << " max " << most;
    }
    out << "\n";
    return out.flush().good();
}

// The camera set up for the stream: its mode, and the exposure time given or its own.
int SetUp(ToolStreams io, const StreamOptions& options, uint32_t& exposureUs)
{
    if (const auto failed = WriteSettings({options.mode, options.exposureUs, {}, {}, {}}))
        return Failed(io, *failed);
    int64_t exposure = 0;
    if (const auto failed = ReadSetting(Setting::Exposure, exposure))
        return Failed(io, *failed);
    exposureUs = static_cast<uint32_t>(exposure);
    return kToolOk;
}

// What the stream says at its end: the frames taken and the lines lost. Status 3 where
// any were, over a failure: an image of it would be distorted.
int Summary(ToolStreams io, const LineReader& reader, int status)
{
    std::string summary = std::to_string(reader.Taken()) + " frames taken";
    if (const std::string lost = LossText(reader.LostLines()); !lost.empty()) {
        summary += "; " + lost;
        status = kToolLinesLost;
    }
    Message(io, summary);
    return status;
}

// Frames until the options, a signal, the output or the core's rules end the stream.
int TakeFrames(ToolContext& context, const StreamOptions& options, Acquisition& acquisition)
{
    const ToolStreams io = context.io;
    std::ostream& report = options.samples ? io.err : io.out;
    std::vector<uint8_t> frame(static_cast<size_t>(acquisition.FrameBytes()));
    std::string line;
    int32_t lastBytes = 0;
    uint32_t thisSecond = 0;
    const auto start = Clock::now();
    auto secondStart = start;
    while (!context.stop) {
        const auto now = Clock::now();
        // The second's report first, so that the last second of --seconds has its own.
        if (now - secondStart >= std::chrono::seconds(1)) {
            secondStart += std::chrono::seconds(1);
            if (!options.samples && !PrintSecond(report, acquisition.Reader().FramesPerSecond(), thisSecond,
                                                 vx_getpipe(nullptr, 0), frame, lastBytes))
                return kToolFailed;  // the output's failure is the caller's to name
            thisSecond = 0;
        }
        if ((options.frames && acquisition.Reader().Taken() >= *options.frames) ||
            (options.seconds && now - start >= std::chrono::seconds(*options.seconds)))
            return kToolOk;
        switch (acquisition.Take(frame.data())) {
        case Acquisition::Step::Line:
            ++thisSecond, lastBytes = acquisition.LastBytes();
            if (options.samples && !PrintSamples(io.out, frame, lastBytes, line))
                return kToolFailed;
            break;
        case Acquisition::Step::Nothing:
            break;
        case Acquisition::Step::Ended:
            return Failed(io, acquisition.Ending());
        }
    }
    return kToolOk;
}

int Stream(ToolContext& context, const StreamOptions& options)
{
    const ToolStreams io = context.io;
    return WithCamera(context, [&](int32_t frameBytes) {
        uint32_t exposureUs = 0;
        if (const int status = SetUp(io, options, exposureUs); status != kToolOk)
            return status;
        Acquisition acquisition(frameBytes, options.mode, LineTimeout(options.mode, options.timeout, exposureUs),
                                "frame");
        int status = TakeFrames(context, options, acquisition);
        if (const auto failed = acquisition.Stop(); failed && status == kToolOk)
            status = Failed(io, *failed);
        if (!io.out.good())
            return status;  // the caller names the output's failure, or ends quietly for a reader gone
        return Summary(io, acquisition.Reader(), status);
    });
}

}  // namespace

void AddStreamCommand(CLI::App& app, std::vector<ToolCommand>& commands)
{
    struct Typed {
        std::string mode = "free-running", exposure, frames, seconds, timeout;
        bool samples = false;
        CLI::Option *exposureOption, *framesOption, *secondsOption, *timeoutOption;
    };
    auto typed = std::make_shared<Typed>();
    CLI::App* stream = app.add_subcommand("stream", "starts acquisition; once a second the frame rate, the frames read, "
                                                    "the pipe fill and the last frame's minimum, mean and maximum; "
                                                    "status 3 when lines were lost");
    stream->add_option("--mode", typed->mode, "one-shot (started again for each frame), ext-trigger or free-running "
                                              "(the default)");
    typed->exposureOption = stream->add_option("--exposure", typed->exposure, "exposure time in microseconds");
    typed->framesOption = stream->add_option("--frames", typed->frames, "stop after this many frames");
    typed->secondsOption = stream->add_option("--seconds", typed->seconds, "stop after this many seconds");
    typed->framesOption->excludes(typed->secondsOption);
    typed->timeoutOption = stream->add_option("--timeout", typed->timeout,
                                              "end with status 1 after this many seconds without a frame (default: 3 "
                                              "and two exposure times; none in ext-trigger)");
    stream->add_flag("--samples", typed->samples, "every frame to stdout as one line of comma-separated samples");
    commands.push_back({stream, [typed](ToolContext& c) {
                            StreamOptions options;
                            const auto mode = ModeOfWord(typed->mode);
                            if (!mode)
                                throw UsageError(Refusal("--mode: one of one-shot, ext-trigger, free-running", typed->mode));
                            options.mode = *mode;
                            options.samples = typed->samples;
                            if (typed->exposureOption->count() > 0)
                                options.exposureUs = static_cast<uint32_t>(NumberArgument(
                                    "--exposure", typed->exposure, kExposureMinUs, kExposureMaxUs, kExposureRangeText));
                            if (typed->framesOption->count() > 0)
                                options.frames = static_cast<uint64_t>(NumberArgument(
                                    "--frames", typed->frames, 1, INT64_MAX, "a number of frames, 1 or more"));
                            if (typed->secondsOption->count() > 0)
                                options.seconds = NumberArgument("--seconds", typed->seconds, 1, 86400 * 365,
                                                                 "whole seconds, 1 or more");
                            if (typed->timeoutOption->count() > 0)
                                options.timeout = NumberArgument("--timeout", typed->timeout, 1, 86400 * 365,
                                                                 "whole seconds, 1 or more");
                            return Stream(c, options);
                        }});
}
