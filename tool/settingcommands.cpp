// get and set: the camera's settings as name=value lines, each written as the window's
// control writes it and read back.
#include "toolcamera.h"
#include "toolsettings.h"

#include "camera/camerawords.h"
#include "unitlib.h"

#include <CLI/CLI.hpp>

#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <vector>

namespace {

int PrintSetting(ToolStreams io, Setting setting)
{
    ReadBack read;
    if (const int status = ReadSetting(io, setting, read); status != kToolOk)
        return status;
    io.out << NameOf(setting) << "=" << read.value << "\n";
    return kToolOk;
}

int ShowSettings(ToolContext& context, bool json)
{
    return WithCamera(context, [&](int32_t) {
        QJsonObject all;
        for (const auto& [setting, name] : kSettingNames) {
            ReadBack read;
            if (const int status = ReadSetting(context.io, setting, read); status != kToolOk)
                return status;
            if (json)
                for (auto i = read.json.begin(); i != read.json.end(); ++i)
                    all.insert(i.key(), i.value());
            else
                context.io.out << name << "=" << read.value << "\n";
        }
        if (json)
            context.io.out << QJsonDocument(all).toJson(QJsonDocument::Indented).toStdString();
        return kToolOk;
    });
}

// Writes one setting as the window's control writes it.
int ApplySettings(ToolContext& context, const std::vector<Assignment>& assignments, bool save)
{
    return WithCamera(context, [&](int32_t) {
        for (const Assignment& a : assignments) {
            if (const int status = WriteSetting(context.io, a); status != kToolOk)
                return status;
            if (const int status = PrintSetting(context.io, a.setting); status != kToolOk)
                return status;
        }
        if (save) {
            if (const int32_t rc = vx_savesettings(CALL_TIMEOUT); rc != RET_OK)
                return Failed(context.io, "vx_savesettings", rc);
            context.io.out << "saved\n";
        }
        return kToolOk;
    });
}

// "NAME=VALUE", range-checked as the camera's setters take it.
Assignment AssignmentArgument(const std::string& text)
{
    const size_t eq = text.find('=');
    if (eq == std::string::npos)
        throw UsageError(Refusal("set: NAME=VALUE or save expected", text));
    const std::string name = text.substr(0, eq), value = text.substr(eq + 1);
    const auto number = [&](int64_t min, int64_t max, const std::string& wanted) {
        return NumberArgument(name, value, min, max, wanted);
    };
    if (name == "mode") {
        if (const auto mode = ModeOfWord(value))
            return {Setting::Mode, *mode};
        throw UsageError(Refusal("mode: one of one-shot, ext-trigger, free-running", value));
    }
    if (name == "exposure")
        return {Setting::Exposure, number(kExposureMinUs, kExposureMaxUs, kExposureRangeText)};
    if (name == "gain")
        return {Setting::Gain, number(kGainMin, kGainMax, "0 to 63")};
    if (name == "offset")
        return {Setting::Offset, number(kOffsetMin, kOffsetMax, "-255 to 255")};
    if (name == "full-scale") {
        const auto volts = ParseDecimal(value, 2, 4);
        const auto range = volts ? FullScaleIndexOfVolts(static_cast<int>(*volts)) : std::nullopt;
        if (!range)
            throw UsageError(Refusal("full-scale: 2 or 4 (volts)", value));
        return {Setting::FullScale, *range};
    }
    if (name == "state") {
        for (int64_t bit = 0; bit < 2; ++bit)
            if (value == kStateWords[bit])
                return {Setting::State, bit};
        throw UsageError(Refusal("state: running or stopped", value));
    }
    throw UsageError(Refusal("set: no such setting (mode, exposure, gain, offset, full-scale, state)", text));
}

}  // namespace

void AddSettingCommands(CLI::App& app, std::vector<ToolCommand>& commands)
{
    auto json = std::make_shared<bool>(false);
    CLI::App* get = app.add_subcommand("get", "the settings as NAME=VALUE lines, which set takes back: mode, "
                                              "exposure, gain, offset, full-scale, state");
    get->add_flag("--json", *json, "as JSON, with the texts the window shows (V/V, mV)");
    commands.push_back({get, [json](ToolContext& c) { return ShowSettings(c, *json); }});

    auto words = std::make_shared<std::vector<std::string>>();
    CLI::App* set = app.add_subcommand("set", "writes settings, reads each back: mode=one-shot|ext-trigger|free-running "
                                              "exposure=MICROSECONDS gain=0..63 offset=-255..255 full-scale=2|4 "
                                              "state=running|stopped; save");
    set->add_option("NAME=VALUE", *words, "settings to write; the word save: the camera stores its settings "
                                          "afterwards (vx_savesettings)")
        ->expected(0, -1);
    commands.push_back({set, [words](ToolContext& c) {
                            std::vector<Assignment> assignments;
                            bool save = false;
                            for (const std::string& w : *words) {
                                if (w == "save")
                                    save = true;
                                else
                                    assignments.push_back(AssignmentArgument(w));
                            }
                            if (assignments.empty() && !save)
                                throw UsageError("set: NAME=VALUE or save expected");
                            return ApplySettings(c, assignments, save);
                        }});
}
