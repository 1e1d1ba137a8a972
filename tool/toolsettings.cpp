#include "toolsettings.h"

#include "camera/camerawords.h"
#include "toolcamera.h"
#include "unitlib.h"

const std::vector<std::pair<Setting, const char*>> kSettingNames = {
    {Setting::Mode, "mode"},     {Setting::Exposure, "exposure"},    {Setting::Gain, "gain"},
    {Setting::Offset, "offset"}, {Setting::FullScale, "full-scale"}, {Setting::State, "state"}};
const char* const kStateWords[2] = {"stopped", "running"};

int ReadSetting(ToolStreams io, Setting setting, ReadBack& read)
{
    uint8_t byte = 0;
    uint16_t word = 0;
    uint32_t us = 0;
    int32_t rc = RET_OK;
    switch (setting) {
    case Setting::Mode: {
        if ((rc = vx_getmode(&byte, CALL_TIMEOUT)) != RET_OK)
            return Failed(io, "vx_getmode", rc);
        const int shown = ShownModeIndex(byte);  // as the window's list shows it
        const bool named = shown < int(kModeWords.size());
        read.value = named ? kModeWords[shown] : std::to_string(shown);
        read.json = {{"mode", QString::fromStdString(read.value)},
                     {"modeName", named ? QString(kModeNames[shown]) : QStringLiteral("no such mode")}};
        return kToolOk;
    }
    case Setting::Exposure:
        if ((rc = vx_getinttime(&us, CALL_TIMEOUT)) != RET_OK)
            return Failed(io, "vx_getinttime", rc);
        read.value = std::to_string(us);
        read.json = {{"exposure", double(us)}};
        return kToolOk;
    case Setting::Gain:
        if ((rc = vx_getadcpga1(&word, CALL_TIMEOUT)) != RET_OK)
            return Failed(io, "vx_getadcpga1", rc);
        read.value = std::to_string(word);
        read.json = {{"gain", word}, {"gainText", GainText(ShownGain(word))}};
        return kToolOk;
    case Setting::Offset: {
        if ((rc = vx_getadcoffset1(&word, CALL_TIMEOUT)) != RET_OK)
            return Failed(io, "vx_getadcoffset1", rc);
        const int32_t position = OffsetPosition(word);
        read.value = std::to_string(position);
        read.json = {{"offset", position}, {"offsetText", OffsetText(OffsetValue(position))}};
        return kToolOk;
    }
    case Setting::FullScale:
        if ((rc = vx_getadcconfig(&word, CALL_TIMEOUT)) != RET_OK)
            return Failed(io, "vx_getadcconfig", rc);
        read.value = std::to_string(kFullScaleVolts[FullScaleIndex(word)]);
        read.json = {{"fullScale", kFullScaleVolts[FullScaleIndex(word)]},
                     {"fullScaleText", kFullScaleNames[FullScaleIndex(word)]}};
        return kToolOk;
    case Setting::State:
        if ((rc = vx_getstate(&byte, CALL_TIMEOUT)) != RET_OK)
            return Failed(io, "vx_getstate", rc);
        read.value = kStateWords[byte & 1];
        read.json = {{"state", kStateWords[byte & 1]}};
        return kToolOk;
    }
    return kToolFailed;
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
    int32_t rc = RET_OK;
    const char* call = "";
    switch (a.setting) {
    case Setting::Mode:
        rc = vx_setmode(static_cast<uint8_t>(a.value), CALL_TIMEOUT), call = "vx_setmode";
        break;
    case Setting::Exposure:
        rc = vx_setinttime(static_cast<uint32_t>(a.value), CALL_TIMEOUT), call = "vx_setinttime";
        break;
    case Setting::Gain:
        rc = vx_setadcpga1(static_cast<uint16_t>(a.value), CALL_TIMEOUT), call = "vx_setadcpga1";
        break;
    case Setting::Offset:
        rc = vx_setadcoffset1(OffsetWord(static_cast<int32_t>(a.value)), CALL_TIMEOUT), call = "vx_setadcoffset1";
        break;
    case Setting::FullScale:
        rc = vx_setadcconfig(FullScaleWord(static_cast<int>(a.value)), CALL_TIMEOUT), call = "vx_setadcconfig";
        break;
    case Setting::State:
        rc = vx_setstate(static_cast<uint8_t>(a.value), CALL_TIMEOUT), call = "vx_setstate";
        break;
    }
    return rc == RET_OK ? kToolOk : Failed(io, call, rc);
}

// Each setting written, then read back and printed; the camera stores its settings
// afterwards where `save` was given.
