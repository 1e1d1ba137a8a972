// vexlopi-tool: the camera from the command line, for a Pi without a screen. One file
// per area of subcommands, each with its options and their conversions next to its body:
// cameracommands.cpp (list, info), settingcommands.cpp (get, set), streamcommand.cpp
// (stream), capturecommand.cpp (capture), i2ccommands.cpp (i2c). RunTool (toolcommands.cpp) parses a command line and
// runs one; the program's main (vexlopi_tool.cpp) sets up the signals and the output and
// turns the outcome into the exit status.
#pragma once

#include <atomic>
#include <iosfwd>

// Exit statuses. When several apply, a signal wins (the tool ends by it), then a loss of
// lines (3), then a failure (1).
inline constexpr int kToolOk = 0;
inline constexpr int kToolFailed = 1;  // a library call failed, or an output could not be written
inline constexpr int kToolUsage = 2;   // nothing was sent to the camera
inline constexpr int kToolLinesLost = 3;

struct ToolStreams {
    std::ostream& out;  // data
    std::ostream& err;  // messages, one line each, "vexlopi-tool: ..."
    bool errIsTerminal = false;  // progress is shown only to a person
};

// Parses argv (argv[0] the program's name) and runs the subcommand it names. `stop` set
// (by a signal) ends a stream as its end would: acquisition stopped, the camera closed.
// An output that fails ends a stream the same way, with status 1 and no message: the
// caller knows why it failed.
int RunTool(int argc, const char* const* argv, ToolStreams io, const std::atomic<bool>& stop);
