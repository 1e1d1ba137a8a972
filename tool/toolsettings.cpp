/*
 * Reads and writes single settings for the subcommands, on top of the core's functions of the same
 * names. A read takes the raw number from the core, then builds both a plain value and a JSON
 * object from it. A failed call is reported through Failed and its status returned, so callers
 * only have to pass that status on.
 */
#include "toolsettings.h"

#include "camera/camerawords.h"
#include "toolcamera.h"

// NameOf searches this table by setting, not by position, so a new setting needs an entry here to
// have a name.
const std::vector<std::pair<Setting, const char*>> kSettingNames = {
    {Setting::Mode, "mode"},     {Setting::Exposure, "exposure"},    {Setting::Gain, "gain"},
    {Setting::Offset, "offset"}, {Setting::FullScale, "full-scale"}, {Setting::State, "state"}};
const char* const kStateWords[2] = {"stopped", "running"};

int ReadSetting(ToolStreams io, Setting setting, ReadBack& read)
{
    int64_t value = 0;
    // Two arguments select the core's overload, which fills value; on failure read is left
    // untouched.
    if (const auto failed = ReadSetting(setting, value))
        return Failed(io, *failed);
    switch (setting) {
    case Setting::Mode: {
        const int shown = ShownModeIndex(static_cast<uint8_t>(value));  // as the window's list shows it
        // A mode without a word is given as its number, and the same test guards the lookup in
        // kModeNames.
        const bool named = shown < int(kModeWords.size());
        read.value = named ? kModeWords[shown] : std::to_string(shown);
        read.json = {{"mode", QString::fromStdString(read.value)},
                     {"modeName", named ? QString(kModeNames[shown]) : QStringLiteral("no such mode")}};
        break;
    }
    case Setting::Exposure:
        read.value = std::to_string(value);
        read.json = {{"exposure", double(value)}};
        break;
    case Setting::Gain:
        read.value = std::to_string(value);
        read.json = {{"gain", int(value)}, {"gainText", GainText(ShownGain(static_cast<int32_t>(value)))}};
        break;
    case Setting::Offset:
        read.value = std::to_string(value);
        read.json = {{"offset", int(value)}, {"offsetText", OffsetText(OffsetValue(static_cast<int32_t>(value)))}};
        break;
    case Setting::FullScale:
        read.value = std::to_string(kFullScaleVolts[value]);
        read.json = {{"fullScale", kFullScaleVolts[value]}, {"fullScaleText", kFullScaleNames[value]}};
        break;
    case Setting::State:
        // The mask keeps the index within the two words: 3 & 1 is 1, "running".
        read.value = kStateWords[value & 1];
        read.json = {{"state", kStateWords[value & 1]}};
        break;
    }
    return kToolOk;
}

const char* NameOf(Setting setting)
{
    for (const auto& [s, name] : kSettingNames)
        if (s == setting)
            return name;
    return "";
}

int WriteSetting(ToolStreams io, const Assignment& a)
{
    if (const auto failed = WriteSetting(a))
        return Failed(io, *failed);
    return kToolOk;
}
