// What every subcommand shares: its streams, the camera it acts on, opened and closed as
// the window does, and the one form of its messages.
#pragma once

#include "camera/acquisition.h"
#include "camera/camerawords.h"
#include "camera/showntext.h"
#include "toolargs.h"
#include "toolcommands.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace CLI {
class App;
}

struct ToolContext {
    ToolStreams io;
    const std::atomic<bool>& stop;
    DeviceChoice device = int32_t{0};
};

// A subcommand: the parser's part, and its body, run with the camera chosen.
struct ToolCommand {
    CLI::App* parsed;
    std::function<int(ToolContext&)> run;
};

// "vexlopi-tool: <text>" on standard error, after what standard output holds so far.
void Message(ToolStreams io, const std::string& text);
// A failed call: its name and the library's text for it. Status 1.
int Failed(ToolStreams io, const CallFailure& failure);
int Failed(ToolStreams io, const char* call, int32_t result);
// The acquisition core's reason for ending or refusing, said. Status 1.
int Failed(ToolStreams io, const Refused& why);

// The library started afresh and the cameras listed, as the window does at start and at
// Enum. Devices: their count, 0 or less for none.
int32_t EnumerateCameras();

// Runs `command` with the chosen camera open (its frame size adopted and given) and
// closes it afterwards, whatever the command returns.
int WithCamera(ToolContext& context, const std::function<int(int32_t frameBytes)>& command);

// The subcommands of each area, added to the parser.
void AddCameraCommands(CLI::App& app, std::vector<ToolCommand>& commands);
void AddSettingCommands(CLI::App& app, std::vector<ToolCommand>& commands);
void AddStreamCommand(CLI::App& app, std::vector<ToolCommand>& commands);
void AddCaptureCommand(CLI::App& app, std::vector<ToolCommand>& commands);
void AddI2cCommands(CLI::App& app, std::vector<ToolCommand>& commands);
