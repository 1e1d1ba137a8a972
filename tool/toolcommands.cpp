// The command line: the options every subcommand shares (the camera, --version), each
// area's subcommands, and the one form of a refusal. Nothing is sent to the camera
// before every argument has been converted.
#include "toolcommands.h"

#include "camera/infotext.h"
#include "camera/showntext.h"
#include "toolcamera.h"
#include "unitlib.h"

#include <CLI/CLI.hpp>

#include <ostream>
#include <string_view>

namespace {

// Flags take no value: "--samples=1" would read as true, "--samples=0" too.
void RefuseValuesOfFlags(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--")
            return;
        for (const std::string_view flag : {"--samples", "--json", "--force", "--version", "--help", "--help-all"})
            if (arg.size() > flag.size() && arg.substr(0, flag.size()) == flag && arg[flag.size()] == '=')
                throw UsageError(Refusal(std::string(flag) + " takes no value", std::string(arg)));
    }
}

// The parser's own words, on one line and shown as typed text is: its messages quote
// the arguments as they were typed.
std::string ParserMessage(const CLI::ParseError& e)
{
    std::string text = e.what();
    for (char& c : text)
        if (c == '\n')
            c = ' ';
    return Utf8(LibText(text.c_str())) + " (see --help)";
}

}  // namespace

int RunTool(int argc, const char* const* argv, ToolStreams io, const std::atomic<bool>& stop)
{
    CLI::App app{"The Vexlo line-scan cameras from the command line: list, inspect, set up, stream and talk I2C.\n"
                 "Exit status: 0 done; 1 a library call failed or an output could not be written; 2 bad usage "
                 "(nothing sent to the camera); 3 lines were lost while streaming; after SIGINT, SIGTERM or SIGHUP "
                 "the camera is stopped and closed and the tool ends by that signal. A signal wins over a loss, "
                 "a loss over a failure.",
                 "vexlopi-tool"};
    app.set_help_all_flag("--help-all", "every subcommand's help");
    app.fallthrough();  // the camera may be chosen before or after the subcommand
    bool version = false;
    app.add_flag("--version", version, "the tool's and the camera library's version");
    std::string device = "0", serial;
    CLI::Option* deviceOption =
        app.add_option("-d,--device", device, "the camera: its index in the list (list shows it), 0 by default, or "
                                              "serial:SERIAL");
    CLI::Option* serialOption = app.add_option("--serial", serial, "the camera with this serial number");
    deviceOption->excludes(serialOption);
    app.require_subcommand(0, 1);

    std::vector<ToolCommand> commands;
    AddCameraCommands(app, commands);
    AddSettingCommands(app, commands);
    AddStreamCommand(app, commands);
    AddCaptureCommand(app, commands);
    AddI2cCommands(app, commands);

    try {
        RefuseValuesOfFlags(argc, argv);
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return app.exit(e, io.out, io.err);
        } catch (const CLI::CallForAllHelp& e) {
            return app.exit(e, io.out, io.err);
        } catch (const CLI::ExtrasError&) {
            // In the order typed (the parser's own message lists them the other way round).
            std::string extras = "not expected:";
            for (const std::string& arg : app.remaining(true))
                extras += " " + Quoted(arg);
            Message(io, extras + " (see --help)");
            return kToolUsage;
        } catch (const CLI::ParseError& e) {
            Message(io, ParserMessage(e));
            return kToolUsage;
        }
        if (version) {
            io.out << "vexlopi-tool " << VEXLO_TOOL_VERSION << ", camera library " << Utf8(VersionText(vx_libversion()))
                   << "\n";
            return kToolOk;
        }
        ToolContext context{io, stop};
        context.device = serialOption->count() > 0 ? SerialArgument(serial) : DeviceArgument(device);
        for (const ToolCommand& command : commands)
            if (command.parsed->parsed())
                return command.run(context);
        Message(io, "A subcommand is required (see --help)");
        return kToolUsage;
    } catch (const UsageError& e) {
        Message(io, e.what());
        return kToolUsage;
    }
}
