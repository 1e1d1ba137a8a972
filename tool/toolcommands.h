// vexlopi-tool: the camera from the command line, for a Pi without a screen. The
// subcommands live here, each a function that prints to the streams it is given and
// returns the exit status; RunTool parses a command line and runs one. The program's main
// only sets up the signals and calls RunTool.
//
// Exit status: 0 success (and --help, --version), 1 a library call failed (the message
// names the call and gives the library's text), 2 bad usage (the message names the
// argument; nothing is sent to the camera).
#pragma once

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kToolOk = 0;
inline constexpr int kToolFailed = 1;
inline constexpr int kToolUsage = 2;

struct ToolStreams {
    std::ostream& out;
    std::ostream& err;
};

// One setting of `set`, its value range-checked: mode (0..2), exposure (us), gain
// (0..63), offset (-255..255), full scale (the range's index: 0 for 2 V, 1 for 4 V).
struct SettingValue {
    enum class Name { Mode, Exposure, Gain, Offset, FullScale } name;
    int64_t value;
};

struct StreamOptions {
    uint8_t mode = 2;                         // Free Running unless asked otherwise
    std::optional<uint32_t> exposureUs;       // the camera's own when not given
    std::optional<uint64_t> frames;           // stop after this many frames ...
    std::optional<double> seconds;            // ... or this long; else until stopped
    bool samples = false;                     // every frame as a line of samples
};

int ListCameras(ToolStreams io);
int ShowInfo(ToolStreams io, int32_t index);
int ShowSettings(ToolStreams io, int32_t index);
int ApplySettings(ToolStreams io, int32_t index, const std::vector<SettingValue>& settings, bool save);
// Streams until the options say, `stop` is set (SIGINT, SIGTERM) or `out` can no longer
// be written (a closed pipe); then stops acquisition and closes the camera.
int Stream(ToolStreams io, int32_t index, const StreamOptions& options, const std::atomic<bool>& stop);
int I2cWrite(ToolStreams io, int32_t index, uint8_t address, const std::vector<uint8_t>& bytes);
int I2cRead(ToolStreams io, int32_t index, uint8_t address, uint16_t count);
int I2cStatus(ToolStreams io, int32_t index);
// Without a frequency: the clock as the camera reports it; with 100 or 400: sets it.
int I2cClock(ToolStreams io, int32_t index, std::optional<int> kilohertz);

// Parses argv (argv[0] the program's name) and runs the subcommand it names.
int RunTool(int argc, const char* const* argv, ToolStreams io, const std::atomic<bool>& stop);
