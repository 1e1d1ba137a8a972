// Line profiles of the simulated sensor: a few peaks over a dark baseline whose
// height follows exposure time and gain, shifted by the offset, halved by the 4 V
// range, with noise, clipped to the 16-bit sample range.
#pragma once

#include <cstdint>
#include <vector>

namespace simcam {

struct Settings {
    uint8_t mode = 0;          // 0 One Shot, 1 Ext. Trigger, 2 Free Running
    uint32_t intTime = 10000;  // microseconds
    uint16_t adcConfig = 0;    // bit 7: 4 V range
    uint16_t gain = 0;         // 0..63
    uint16_t offset = 0;       // bits 0-7 magnitude, bit 8 sign
    bool operator==(const Settings&) const = default;
};

// What the camera accepts for each setting: its setters refuse anything else, and so does
// the settings store, field by field.
inline constexpr uint8_t kMaxMode = 2;
inline constexpr uint32_t kMinIntTime = 1;
inline constexpr uint16_t kMaxGain = 63;
inline constexpr uint16_t kMaxOffsetWord = 0x1FF;

// Gain factor of the gain register, 1 at 0 up to 6 at 63.
double gainFactor(uint16_t gain);

class LineGenerator {
public:
    LineGenerator();
    // Recomputes the noiseless profile; cheap enough to call on every settings change.
    void configure(const Settings& settings, uint16_t pixels, uint32_t lineBytes);
    // Writes one line of lineBytes bytes (little-endian samples, zero padding after the
    // last pixel when the line is longer than two bytes per pixel).
    void generate(uint8_t* line);
    uint32_t lineBytes() const { return lineBytes_; }
    // The counter pattern, for tests that check every sample: line k (from 0, counted from
    // the open) holds k's low and high 16 bits in samples 0 and 1, and (k + i) & 0xFFFF in
    // sample i from 2 on.
    void useCounterPattern(bool on) { counter_ = on; }

private:
    bool counter_ = false;
    uint64_t lines_ = 0;
    std::vector<int32_t> profile_;
    std::vector<int16_t> noise_;
    uint32_t lineBytes_ = 0;
    uint32_t rng_ = 0x9E3779B9u;
};

}  // namespace simcam
