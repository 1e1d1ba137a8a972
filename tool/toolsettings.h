// The camera's settings as the tool shows them: each read back through the acquisition
// core with the value `set` takes and the text the window shows. `get`, `set`, `stream`
// and `capture` share them; writing is the core's (WriteSetting).
#pragma once

#include "camera/acquisition.h"
#include "toolcommands.h"

#include <QJsonObject>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Each setting with its name on the command line, in the order `get` lists them.
extern const std::vector<std::pair<Setting, const char*>> kSettingNames;
// The running bit's words, 0 and 1.
extern const char* const kStateWords[2];

// One setting as the camera reports it: its value as `set` takes it back, and the texts
// the window shows for it (JSON keys as `get --json` gives them).
struct ReadBack {
    std::string value;
    QJsonObject json;
};

// Reads one setting back; the failed call's status otherwise.
int ReadSetting(ToolStreams io, Setting setting, ReadBack& read);
// Writes one setting as the window's control writes it; the failed call's status otherwise.
int WriteSetting(ToolStreams io, const Assignment& a);
const char* NameOf(Setting setting);
