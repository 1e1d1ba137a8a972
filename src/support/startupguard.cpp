#include "startupguard.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    std::string category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
bool platformNamedByUser = false;
std::string programName;
// Qt's own warnings while the platform starts ("could not connect to display") are held
// back: on failure the one line below replaces them; on success they are printed.
std::vector<HeldMessage> held;

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Qt's own line when the platform plugin itself could not be loaded (a library it needs
// is missing or broken) before it ever tried the display: then the display is not to
// blame. A plugin that could not connect says so first, in its own category
// ("qt.qpa.xcb: could not connect to display").
std::string PluginFailure()
{
    std::string plugin;
    for (const HeldMessage& m : held) {
        if (m.category == "qt.qpa.xcb" || m.category.rfind("qt.qpa.wayland", 0) == 0)
            return {};
        if (m.category == "qt.qpa.plugin" && plugin.empty())
            plugin = m.text.toStdString();
    }
    return plugin;
}

std::string NoDisplayLine()
{
    if (const std::string plugin = PluginFailure(); !plugin.empty())
        return programName + ": the Qt platform plugin could not be loaded: " + plugin;
    const std::string x11 = Env("DISPLAY");
    const std::string wayland = Env("WAYLAND_DISPLAY");
    std::string which;
    if (x11.empty() && wayland.empty())
        which = "no display: DISPLAY is not set";
    else if (!x11.empty())
        which = "the display \"" + x11 + "\" (DISPLAY) could not be reached";
    else
        which = "the display \"" + wayland + "\" (WAYLAND_DISPLAY) could not be reached";
    return programName + ": " + which + ". Without a display, run it in a virtual X server: xvfb-run -a -s \"-screen 0 1280x800x24\" " + programName;
}

void Forward(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

void ForwardHeld()
{
    for (const HeldMessage& m : held)
        Forward(m.type, QMessageLogContext(nullptr, 0, nullptr, m.category.c_str()), m.text);
    held.clear();
}

void HoldingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        held.push_back({type, context.category ? context.category : "", text});
        return;
    }
    if (platformNamedByUser) {
        ForwardHeld();
        Forward(type, context, text);
    } else {
        std::fprintf(stderr, "%s\n", NoDisplayLine().c_str());
    }
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace

StartupGuard::StartupGuard(const char* program)
{
    // Started through the launcher, the advice names the launcher: the program behind it
    // does not find the simulated camera library on its own.
    const std::string launcher = Env("VEXLO_LAUNCHER");
    programName = !launcher.empty() ? launcher : program ? program : "vexlopi_example";
    platformNamedByUser = !Env("QT_QPA_PLATFORM").empty();
    previousHandler = qInstallMessageHandler(&HoldingHandler);
}

void StartupGuard::Started()
{
    qInstallMessageHandler(previousHandler);
    ForwardHeld();
}
