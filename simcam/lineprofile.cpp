#include "lineprofile.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace simcam {

namespace {

constexpr size_t kNoiseTable = 1u << 16;
constexpr double kDark = 1500.0;  // counts at the 2 V range
constexpr double kCountsPerMillivolt = 65535.0 / 2000.0;

struct Peak {
    double centre, width, height;  // centre and width as fractions of the line
};
constexpr Peak kPeaks[] = {{0.22, 0.025, 14000.0}, {0.5, 0.06, 22000.0}, {0.78, 0.015, 9000.0}};

uint32_t xorshift(uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

}  // namespace

double gainFactor(uint16_t gain)
{
    const double g = std::min<double>(gain, 63.0);
    return 6.0 / (1.0 + ((63.0 - g) / 63.0) * 5.0);
}

LineGenerator::LineGenerator() : noise_(kNoiseTable)
{
    // Roughly Gaussian noise (sum of four uniforms), sigma about 60 counts.
    uint32_t s = 12345;
    for (int16_t& n : noise_) {
        int32_t sum = 0;
        for (int k = 0; k < 4; ++k)
            sum += static_cast<int32_t>(xorshift(s) % 209) - 104;
        n = static_cast<int16_t>(sum);
    }
}

void LineGenerator::configure(const Settings& settings, uint16_t pixels, uint32_t lineBytes)
{
    lineBytes_ = lineBytes;
    const uint32_t samples = std::min<uint32_t>(pixels, lineBytes / 2);
    profile_.assign(samples, 0);
    const double exposure = settings.intTime / 10000.0;
    const double range = (settings.adcConfig & 0x80) ? 0.5 : 1.0;
    const double magnitude = settings.offset & 0xFF;
    const double offsetCounts =
        ((settings.offset & 0x100) ? -magnitude : magnitude) * 1.2 * kCountsPerMillivolt * range;
    const double signalScale = exposure * gainFactor(settings.gain);
    for (uint32_t i = 0; i < samples; ++i) {
        const double x = samples > 1 ? double(i) / double(samples - 1) : 0.0;
        double signal = 0.0;
        for (const Peak& p : kPeaks) {
            const double d = (x - p.centre) / p.width;
            signal += p.height * std::exp(-0.5 * d * d);
        }
        signal += 3000.0 * (1.0 - std::abs(2.0 * x - 1.0));  // illumination fall-off
        const double value = (kDark + signal * signalScale) * range + offsetCounts;
        profile_[i] = static_cast<int32_t>(std::clamp(value, -1e6, 1e6));
    }
}

void LineGenerator::generate(uint8_t* line)
{
    const size_t samples = profile_.size();
    const uint64_t k = lines_++;
    if (counter_) {
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t v = i == 0 ? (k & 0xFFFF) : i == 1 ? ((k >> 16) & 0xFFFF) : ((k + i) & 0xFFFF);
            line[2 * i] = static_cast<uint8_t>(v & 0xFF);
            line[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        std::memset(line + 2 * samples, 0, lineBytes_ - 2 * samples);
        return;
    }
    const size_t start = xorshift(rng_) % (kNoiseTable - std::min(samples, kNoiseTable - 1));
    const int16_t* noise = noise_.data() + start;
    for (size_t i = 0; i < samples; ++i) {
        const int32_t v = std::clamp<int32_t>(profile_[i] + noise[i], 0, 65535);
        line[2 * i] = static_cast<uint8_t>(v & 0xFF);
        line[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    std::memset(line + 2 * samples, 0, lineBytes_ - 2 * samples);
}

}  // namespace simcam
