// Persistent camera settings of the simulation: one small text file per serial number
// in the user's state directory, VEXLO_SIMCAM_STATE_DIR overriding it.
#pragma once

#include "lineprofile.h"

#include <optional>
#include <string>

namespace simcam {

std::string settingsDirectory();
// The settings stored for this serial number; nothing when the file is missing or damaged.
std::optional<Settings> loadSettings(const std::string& serial);
// Writes atomically (temporary file, flush, rename); false when it could not be stored.
bool saveSettings(const std::string& serial, const Settings& settings);

}  // namespace simcam
