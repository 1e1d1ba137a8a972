// Persistent camera settings of the simulation: one small text file per serial number
// in the user's state directory, VEXLO_SIMCAM_STATE_DIR overriding it. The folder is
// used only when it is the user's own (owned by the user, writable by no one else) and
// the way to it holds no link and no folder another user can change.
#pragma once

#include "lineprofile.h"

#include <optional>
#include <string>

namespace simcam {

// VEXLO_SIMCAM_STATE_DIR, else $XDG_STATE_HOME/vexlopi-simcam, else
// ~/.local/state/vexlopi-simcam with the home from HOME or the password database;
// nothing when the user has no home at all.
std::optional<std::string> settingsDirectory();
// The settings stored for this serial number; nothing when the file is missing or damaged.
std::optional<Settings> loadSettings(const std::string& serial);
// Writes atomically (a new temporary file, locked while the save runs, flush, rename) and
// removes the temporary names that killed saves left behind (unlocked ones); false when
// it could not be stored.
bool saveSettings(const std::string& serial, const Settings& settings);

}  // namespace simcam
