#include "linereader.h"

#include "unitlib.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// A wait that ended before half of its time did not block.
constexpr auto kEarlyWake = std::chrono::milliseconds(LineReader::PipeWaitMs / 2);
// The pause after such a wait: far below the 12.5 ms of lines the pipe holds at the
// fastest rate.
constexpr auto kIdlePause = std::chrono::milliseconds(2);
// The rate is asked again only after this long: it is an average over a second.
constexpr auto kRateRefresh = std::chrono::milliseconds(100);

}  // namespace

LineReader::LineReader(int32_t pipeBytes, int32_t frameBytes)
    : pipeBytes_(std::max(pipeBytes, 1)), frameBytes_(std::max(frameBytes, 1)), started_(Clock::now())
{
}

uint32_t LineReader::FramesPerSecond() { return vx_getfps() / static_cast<uint32_t>(frameBytes_); }

double LineReader::RateNow(Clock::time_point now)
{
    if (rateAsked_ == Clock::time_point() || now - rateAsked_ >= kRateRefresh) {
        rateAsked_ = now;
        // In the first second of the stream, the library's second also holds the time
        // before it began, when nothing came: the rate is what came over the time since.
        const double counted = std::clamp(std::chrono::duration<double>(now - started_).count(), 0.1, 1.0);
        rate_ = static_cast<double>(vx_getfps()) / frameBytes_ / counted;
    }
    return rate_;
}

void LineReader::AccountForTheTimeAway(int32_t fill, Clock::time_point now)
{
    const bool noRoom = fill >= 0 && static_cast<int64_t>(fill) + frameBytes_ > pipeBytes_;
    if (!read_ || !noRoom)
        return;
    const double away = std::chrono::duration<double>(now - lastRead_).count();
    const double room = std::floor(static_cast<double>(pipeBytes_ - fillAfterLastRead_) / frameBytes_);
    const double rate = RateNow(now);
    // A reader that falls behind for good finds the pipe full at every read, a fraction of
    // a line lost each time: the fractions are summed, not rounded away.
    const double about = std::max(rate, rateAtLastRead_) * away - room;
    if (about <= 0)
        return;  // it has just filled
    aboutLines_ += about;
    loss_.about = static_cast<uint64_t>(std::llround(aboutLines_));
    // Away for a second or more, the whole second the rate counts lies in that time: what
    // it counts arrived while the reader was away, and all of it beyond the room was lost.
    if (away >= 1.0)
        loss_.atLeast += static_cast<uint64_t>(std::max(std::floor(rate - room), 0.0));
    ++loss_.times;
}

int32_t LineReader::Take(uint8_t* frame)
{
    const int32_t fill = vx_getpipe(nullptr, 0);  // no buffer: the bytes waiting
    const auto before = Clock::now();
    AccountForTheTimeAway(fill, before);
    const int32_t bytes = vx_getpipe(frame, frameBytes_);
    const auto after = Clock::now();
    if (bytes > 0) {
        ++taken_;
        lastWaitEndedEarly_ = false;
        read_ = true;
        lastRead_ = after;
        fillAtLastFrame_ = std::max(fill, bytes);
        fillAfterLastRead_ = std::max(fill - bytes, 0);
        rateAtLastRead_ = RateNow(after);
        return bytes;
    }
    if (lastWaitEndedEarly_)
        std::this_thread::sleep_for(kIdlePause);
    const auto waitStart = Clock::now();
    vx_waitforpipe(PipeWaitMs);  // no defined result: the next read tells
    lastWaitEndedEarly_ = Clock::now() - waitStart < kEarlyWake;
    return bytes;
}
