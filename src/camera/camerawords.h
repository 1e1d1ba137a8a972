// The camera's words: what the values that go to and come from the library's setting
// calls mean, and how the programs name and show them. The window, the tool and the
// information text all take them from here; nothing here calls the library.
//
// What the maker states is in unitlib.h; where these functions go further (the gain and
// offset in V/V and mV), the comment says it is the program's own reading.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The programs' size vocabulary: K is 1024, M is 1000 * K and G is 1000 * M.
namespace SizeConst {
inline constexpr int32_t _128 = 128;
inline constexpr int32_t _256 = 256;
inline constexpr int32_t _512 = 512;
inline constexpr int32_t _1K = 1024;
inline constexpr int32_t _2K = 2 * _1K;
inline constexpr int32_t _4K = 4 * _1K;
inline constexpr int32_t _10K = 10 * _1K;
inline constexpr int32_t _100K = 100 * _1K;
inline constexpr int32_t _500K = 500 * _1K;
inline constexpr int32_t _1M = 1000 * _1K;
inline constexpr int32_t _2M = 2 * _1M;
inline constexpr int32_t _3M = 3 * _1M;
inline constexpr int32_t _4M = 4 * _1M;
inline constexpr int32_t _5M = 5 * _1M;
inline constexpr int32_t _10M = 10 * _1M;
inline constexpr int32_t _20M = 20 * _1M;
inline constexpr int32_t _50M = 50 * _1M;
inline constexpr int32_t _100M = 100 * _1M;
inline constexpr int32_t _1G = 1000 * _1M;
}  // namespace SizeConst

// A byte count: two decimals and " GB", " MB" or " KB" above 1G, 1M and 1K (the
// vocabulary above), else the integer and " Bytes".
QString SizeText(int32_t bytes);

// --- exposure time: vx_setinttime / vx_getinttime -----------------------------------
// Microseconds. The maker states no range; the programs that take a typed exposure (the
// tool, the GStreamer element, the Python module) take 1 us to 10 s, so that a slip (a
// "-1" wrapped to 71 minutes) never reaches the camera. The window sends what is typed,
// as specified.
inline constexpr int64_t kExposureMinUs = 1;
inline constexpr int64_t kExposureMaxUs = 10'000'000;
inline constexpr const char kExposureRangeText[] = "microseconds, 1 to 10000000";

// --- gain: vx_setadcpga1 / vx_getadcpga1 ------------------------------------------
// The register runs 0 to 63. The program reads it as the ADC's amplification,
// 6 / (1 + 5 * (63 - register) / 63) V/V: 1 V/V at 0, 6 V/V at 63 (its own reading; the
// maker states only the range).
inline constexpr int32_t kGainMin = 0;
inline constexpr int32_t kGainMax = 63;
double GainValue(int32_t gain);
// "1.0000 V/V": four decimals.
QString GainText(double value);
// A register read back, as it is shown: held to 1 to 6 V/V, in single precision.
double ShownGain(int32_t gain);

// --- offset: vx_setadcoffset1 / vx_getadcoffset1 ----------------------------------
// Positions -255 to 255 in a sign-and-magnitude word: bits 0-7 the magnitude, bit 8 set
// for a negative offset; bits above 8 of a word read back are not looked at. The program
// shows a position as 1.2 mV a step, held to -300 to 300 mV (its own reading).
inline constexpr int32_t kOffsetMin = -255;
inline constexpr int32_t kOffsetMax = 255;
float OffsetValue(int32_t position);
// "-1.2 mV": one decimal.
QString OffsetText(float value);
uint16_t OffsetWord(int32_t position);
int32_t OffsetPosition(uint16_t word);

// --- full scale: bit 7 of vx_setadcconfig / vx_getadcconfig -----------------------
// Index 0 is the 2 V range, 1 the 4 V range. The word written holds that bit alone; of a
// word read back only bit 7 counts.
inline constexpr std::array<const char*, 2> kFullScaleNames = {"2 V", "4 V"};
uint16_t FullScaleWord(int index);
int FullScaleIndex(uint16_t config);
// 2 or 4 (volts) as an index; nothing for another value.
std::optional<int> FullScaleIndexOfVolts(int volts);
inline constexpr std::array<int, 2> kFullScaleVolts = {2, 4};

// --- mode: vx_setmode / vx_getmode ------------------------------------------------
// 0 One Shot, 1 Ext. Trigger, 2 Free Running, as the window's list shows them; the
// command-line words name the same modes. A mode read back is shown by its low two bits
// (3 names no mode).
inline constexpr uint8_t kModeOneShot = 0;
inline constexpr uint8_t kModeExtTrigger = 1;
inline constexpr uint8_t kModeFreeRunning = 2;
inline constexpr std::array<const char*, 3> kModeNames = {"One Shot", "Ext. Trigger", "Free Running"};
inline constexpr std::array<const char*, 3> kModeWords = {"one-shot", "ext-trigger", "free-running"};
int ShownModeIndex(uint8_t mode);
std::optional<uint8_t> ModeOfWord(std::string_view word);

// --- I2C clock: vx_seti2cfreq / vx_geti2cfreq -------------------------------------
// Index 0 is 100 kHz, 1 is 400 kHz.
inline constexpr std::array<const char*, 2> kI2cClockNames = {"100 kHz", "400 kHz"};
inline constexpr std::array<int, 2> kI2cClockKilohertz = {100, 400};
std::optional<uint8_t> I2cClockIndexOfKilohertz(int kilohertz);
