// What the simulated cameras keep in files, one small text file per serial number:
//  - the stored settings ("Save Settings"), in the user's state directory, which an open
//    after power-on restores;
//  - the powered camera's state (settings, running bit, I2C bus) in the user's runtime
//    directory, so that the next program that opens the camera finds what the last one
//    wrote, as it would on a real camera until it loses power; and its claim, a lock
//    held while a program has it open.
// A folder is used only when it is the user's own (owned by the user, writable by no one
// else) and every folder and link on the way to it is root's or the user's, in folders
// no other user can change.
#pragma once

#include "lineprofile.h"

#include <array>
#include <cstdint>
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

// VEXLO_SIMCAM_RUNTIME_DIR, else $XDG_RUNTIME_DIR/vexlopi-simcam (cleared when the user's
// session or the machine ends: the camera's power-on), else /tmp/vexlopi-simcam-<uid>.
std::string runtimeDirectory();

// What a powered camera holds between programs.
struct PowerState {
    Settings settings;
    uint8_t state = 0;  // bit 0: running
    uint8_t i2cFreq = 0;
    uint8_t i2cPointer = 0;
    uint8_t i2cStatus = 0;
    std::array<uint8_t, 256> i2cMemory{};
    bool operator==(const PowerState&) const = default;
};
// Nothing when the camera has not been opened since power-on (or the file is damaged).
std::optional<PowerState> loadPowerState(const std::string& serial);
// Written atomically, as the stored settings are, but without forcing it to disk: a
// camera loses this state with power anyway.
bool savePowerState(const std::string& serial, const PowerState& state);
// The camera unplugged: its next open is a power-on.
void forgetPowerState(const std::string& serial);

// Takes the camera for this process: an exclusive lock (flock) on "<serial>.lock" in the
// runtime folder, which ends with the process however it ends. The lock's descriptor
// (close it to give the camera back), kCameraBusy where another process holds it,
// kFolderRefused where the runtime folder is not the user's own (another user owns it,
// or it or the way to it can be changed by others) or cannot be made, or kNoClaim where
// the lock file itself cannot be used (the camera then counts as free).
inline constexpr int kCameraBusy = -2;
inline constexpr int kNoClaim = -1;
inline constexpr int kFolderRefused = -3;
int claimCamera(const std::string& serial);

}  // namespace simcam
