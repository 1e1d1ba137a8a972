/*
 * Converts register values, positions, list indexes and command-line words to and from their shown
 * or written forms. The functions keep no state and take their limits and tables from the header.
 * Lookups by value return nothing when no entry matches, while the decoders of words read back
 * mask out the bits they need.
 */
#include "camerawords.h"

#include <algorithm>
#include <cstdlib>

using namespace SizeConst;

QString SizeText(int32_t bytes)
{
    const auto twoDecimals = [bytes](int32_t unit) {
        return QString::number(static_cast<double>(bytes) / static_cast<double>(unit), 'f', 2);
    };
    // Each test is strict, so exactly 1024 prints as "1024 Bytes" and 1536 as "1.50 KB".
    if (bytes > _1G)
        return twoDecimals(_1G) + QStringLiteral(" GB");
    if (bytes > _1M)
        return twoDecimals(_1M) + QStringLiteral(" MB");
    if (bytes > _1K)
        return twoDecimals(_1K) + QStringLiteral(" KB");
    return QString::number(bytes) + QStringLiteral(" Bytes");
}

double GainValue(int32_t gain)
{
    return 6.0 / (1.0 + (static_cast<double>(kGainMax - gain) / kGainMax) * 5.0);
}

QString GainText(double value) { return QString::number(value, 'f', 4) + QStringLiteral(" V/V"); }

double ShownGain(int32_t gain)
{
    // A register outside 0 to 63 leaves the curve's range: 64 gives about 6.52, shown as 6.
    return static_cast<double>(std::clamp(static_cast<float>(GainValue(gain)), 1.0f, 6.0f));
}

float OffsetValue(int32_t position)
{
    // 250 steps already reach 300 mV, so 255 (306 before the clamp) shows the same.
    return std::clamp(static_cast<float>(static_cast<double>(position) * 1.2), -300.0f, 300.0f);
}

QString OffsetText(float value)
{
    return QString::number(static_cast<double>(value), 'f', 1) + QStringLiteral(" mV");
}

uint16_t OffsetWord(int32_t position)
{
    // -5 becomes 0x105. The magnitude must stay within 255, since 256 would itself set the sign
    // bit.
    return static_cast<uint16_t>(std::abs(position)) | (position < 0 ? 0x100 : 0);
}

int32_t OffsetPosition(uint16_t word)
{
    const int32_t magnitude = word & 0xFF;
    return (word & 0x100) != 0 ? -magnitude : magnitude;
}

uint16_t FullScaleWord(int index) { return static_cast<uint16_t>(index << 7); }

int FullScaleIndex(uint16_t config) { return (config >> 7) & 1; }

std::optional<int> FullScaleIndexOfVolts(int volts)
{
    for (int i = 0; i < int(kFullScaleVolts.size()); ++i)
        if (kFullScaleVolts[i] == volts)
            return i;
    return std::nullopt;
}

// Can return 3, which is past the end of kModeNames, so check before indexing.
int ShownModeIndex(uint8_t mode) { return mode & 3; }

std::optional<uint8_t> ModeOfWord(std::string_view word)
{
    for (uint8_t mode = 0; mode < kModeWords.size(); ++mode)
        if (word == kModeWords[mode])
            return mode;
    return std::nullopt;
}

std::optional<uint8_t> I2cClockIndexOfKilohertz(int kilohertz)
{
    for (uint8_t i = 0; i < kI2cClockKilohertz.size(); ++i)
        if (kI2cClockKilohertz[i] == kilohertz)
            return i;
    return std::nullopt;
}
