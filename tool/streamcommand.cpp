// stream: acquisition started, frames taken through the line reader with its account of
// lost lines, reported once a second or printed one line each, until the options, a
// signal or the output end it; then acquisition stopped and the camera closed.
#include "toolcamera.h"
#include "toolsettings.h"

#include "camera/camerawords.h"
#include "camera/linereader.h"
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

// A read that keeps failing this long ends the stream.
constexpr auto kFailingReads = std::chrono::seconds(1);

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
    if (const int status = WriteSetting(io, {Setting::Mode, options.mode}); status != kToolOk)
        return status;
    if (options.exposureUs)
        if (const int status = WriteSetting(io, {Setting::Exposure, *options.exposureUs}); status != kToolOk)
            return status;
    if (const int32_t rc = vx_getinttime(&exposureUs, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getinttime", rc);
    return kToolOk;
}

int Stream(ToolContext& context, const StreamOptions& options)
{
    const ToolStreams io = context.io;
    return WithCamera(context, [&](int32_t frameBytes) {
        if (frameBytes <= 0 || frameBytes > kPipeBytes) {
            Message(io, "the camera reports a frame size of " + std::to_string(frameBytes) + " bytes");
            return kToolFailed;
        }
        uint32_t exposureUs = 0;
        if (const int status = SetUp(io, options, exposureUs); status != kToolOk)
            return status;
        const auto timeout = LineTimeout(options.mode, options.timeout, exposureUs);
        // One Shot delivers one line a start: started again for each frame.
        const bool oneShot = options.mode == kModeOneShot;
        bool started = false;

        LineReader reader(kPipeBytes, frameBytes);
        std::ostream& report = options.samples ? io.err : io.out;
        std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
        std::string line;
        int32_t lastBytes = 0;
        uint32_t thisSecond = 0;
        int status = kToolOk;
        const auto start = Clock::now();
        auto secondStart = start, lastFrame = start;
        Clock::time_point failingSince{};
        bool failing = false;
        bool frameSinceStart = false;
        while (!context.stop) {
            const auto now = Clock::now();
            // The second's report first, so that the last second of --seconds has its own.
            if (now - secondStart >= std::chrono::seconds(1)) {
                secondStart += std::chrono::seconds(1);
                if (!options.samples &&
                    !PrintSecond(report, reader.FramesPerSecond(), thisSecond, vx_getpipe(nullptr, 0), frame, lastBytes)) {
                    status = kToolFailed;  // the output's failure is the caller's to name
                    break;
                }
                thisSecond = 0;
            }
            if ((options.frames && reader.Taken() >= *options.frames) ||
                (options.seconds && now - start >= std::chrono::seconds(*options.seconds)))
                break;
            if (!started || (oneShot && frameSinceStart)) {
                if (const int32_t rc = vx_setstate(1, CALL_TIMEOUT); rc != RET_OK) {
                    status = Failed(io, "vx_setstate", rc);
                    break;
                }
                started = true;
                frameSinceStart = false;
            }
            const int32_t bytes = reader.Take(frame.data());
            const auto taken = Clock::now();
            if (bytes > 0) {
                ++thisSecond, lastBytes = bytes, lastFrame = taken, frameSinceStart = true;
                failing = false;
                if (options.samples && !PrintSamples(io.out, frame, bytes, line)) {
                    status = kToolFailed;
                    break;
                }
                continue;
            }
            if (bytes < 0) {
                if (!failing)
                    failing = true, failingSince = taken;
                if (taken - failingSince >= kFailingReads) {
                    status = Failed(io, "vx_getpipe", bytes);
                    break;
                }
            }
            if (timeout && taken - lastFrame >= *timeout) {
                status = NothingCame(io, options.mode, *timeout, "frame");
                break;
            }
        }
        if (const int32_t rc = vx_setstate(0, CALL_TIMEOUT); rc != RET_OK && status == kToolOk)
            status = Failed(io, "vx_setstate", rc);
        if (!io.out.good())
            return status;  // the caller names the output's failure, or ends quietly for a reader gone
        const LineReader::Loss& lost = reader.LostLines();
        std::string summary = std::to_string(reader.Taken()) + " frames taken";
        if (lost.about > 0) {
            summary += "; lines lost: about " + std::to_string(lost.about);
            if (lost.atLeast > 0)
                summary += ", at least " + std::to_string(lost.atLeast);
            summary += " (the pipe was found full " + std::to_string(lost.times) + " times)";
            status = kToolLinesLost;  // over a failure: an image of it would be distorted
        }
        Message(io, summary);
        return status;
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
                                    "--exposure", typed->exposure, 0, UINT32_MAX, "microseconds, 0 to 4294967295"));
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
