#include "linereader.h"

#include "unitlib.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

using Seconds = std::chrono::duration<double>;

// A wait that ended before half of its time did not block.
constexpr auto kEarlyWake = std::chrono::milliseconds(LineReader::PipeWaitMs / 2);
// The pause after such a wait: far below the 12.5 ms of lines the pipe holds at the
// fastest rate.
constexpr auto kIdlePause = std::chrono::milliseconds(2);
// The rate is asked again only after this long: it is an average over a second.
constexpr auto kRateRefresh = std::chrono::milliseconds(100);
// From this long after the start the library's last second lies wholly in the stream.
constexpr auto kRateSettled = std::chrono::milliseconds(1100);

}  // namespace

LineReader::LineReader(int32_t pipeBytes, int32_t frameBytes)
    : pipeBytes_(std::max(pipeBytes, 1)),
      frameBytes_(std::max(frameBytes, 1)),
      pipeFrames_(pipeBytes_ / frameBytes_),
      started_(Clock::now())
{
    // What waits already (a camera left running) is no growth of the stream's.
    const int32_t fill = vx_getpipe(nullptr, 0);
    framesAfterLastRead_ = fill > 0 ? fill / frameBytes_ : 0;
    lastRead_ = newestArrival_ = arrivalOfLastFrame_ = started_;
}

uint32_t LineReader::FramesPerSecond() { return vx_getfps() / static_cast<uint32_t>(frameBytes_); }

double LineReader::RateNow(Clock::time_point now)
{
    if (rateAsked_ == Clock::time_point() || now - rateAsked_ >= kRateRefresh) {
        rateAsked_ = now;
        const double lastSecond = static_cast<double>(vx_getfps()) / frameBytes_;
        rateTrusted_ = now - started_ >= kRateSettled;
        // In the first second of the stream, the library's second also holds the time
        // before it began, when nothing came: the rate is what came over the time since.
        rate_ = rateTrusted_ ? lastSecond : lastSecond / std::clamp(Seconds(now - started_).count(), 0.1, 1.0);
    }
    return rate_;
}

void LineReader::Place(int64_t lines, uint64_t beforeFrame)
{
    if (lines <= 0)
        return;
    loss_.about += static_cast<uint64_t>(lines);
    episodePlaced_ += lines;
    if (!placed_.empty() && placed_.back().first == beforeFrame)
        placed_.back().second += lines;
    else
        placed_.emplace_back(beforeFrame, lines);
}

void LineReader::EndEpisode(int64_t framesWaiting)
{
    const double rate = RateNow(Clock::now());
    const double lost = episodeLost_ + rate * unratedSeconds_;
    Place(std::max<int64_t>(std::llround(lost), 1) - episodePlaced_, taken_ + static_cast<uint64_t>(framesWaiting));
    inEpisode_ = false;
    episodeLost_ = unratedSeconds_ = 0;
    episodePlaced_ = 0;
}

void LineReader::Account(int32_t fill, Clock::time_point now)
{
    if (fill < 0)
        return;  // the fill is not known: the next read accounts for this time too
    const int64_t frames = fill / frameBytes_;
    const bool noRoom = static_cast<int64_t>(fill) + frameBytes_ > pipeBytes_;
    const double away = Seconds(now - lastRead_).count();
    if (noRoom)
        inEpisode_ = true;
    if (inEpisode_) {
        const double rate = RateNow(now);
        if (rateTrusted_) {
            episodeLost_ += rate * (away + unratedSeconds_);
            unratedSeconds_ = 0;
        } else {
            unratedSeconds_ += away;
        }
        episodeLost_ -= static_cast<double>(frames - framesAfterLastRead_);
    }
    if (!noRoom) {
        newestArrival_ = now;
        if (inEpisode_ && frames <= pipeFrames_ / 2)
            EndEpisode(frames);
        return;
    }
    ++loss_.times;
    const double rate = RateNow(now);
    const double room = static_cast<double>(pipeFrames_ - framesAfterLastRead_);
    // The newest frame waiting came when the room left at the last read had filled.
    newestArrival_ = lastRead_;
    if (rate > 0)
        newestArrival_ += std::chrono::duration_cast<Clock::duration>(Seconds(std::clamp(room / rate, 0.0, away)));
    const int64_t lostSoFar = std::max<int64_t>(std::llround(episodeLost_ + rate * unratedSeconds_), 1);
    Place(lostSoFar - episodePlaced_, taken_ + static_cast<uint64_t>(frames));
    // Away for a second or more, the whole second the rate counts lies in that time: what
    // it counts arrived while the reader was away, and all of it beyond the room was lost.
    if (away >= 1.0) {
        const double lastSecond = static_cast<double>(vx_getfps()) / frameBytes_;
        loss_.atLeast += static_cast<uint64_t>(std::max(std::floor(lastSecond - room), 0.0));
    }
}

int32_t LineReader::Take(uint8_t* frame)
{
    const int32_t fill = vx_getpipe(nullptr, 0);  // no buffer: the bytes waiting
    const auto before = Clock::now();
    Account(fill, before);
    const int32_t bytes = vx_getpipe(frame, frameBytes_);
    if (fill >= 0) {
        lastRead_ = before;
        framesAfterLastRead_ = std::max<int64_t>(fill / frameBytes_ - (bytes > 0 ? 1 : 0), 0);
    }
    if (bytes > 0) {
        const uint64_t number = taken_++;
        lostBeforeLastFrame_ = 0;
        while (!placed_.empty() && placed_.front().first <= number) {
            lostBeforeLastFrame_ += static_cast<uint64_t>(placed_.front().second);
            placed_.pop_front();
        }
        lastWaitEndedEarly_ = false;
        fillAtLastFrame_ = std::max(fill, bytes);
        // The frames that waited behind this one came after it, one a line period apart.
        const double rate = RateNow(before);
        const int64_t behind = std::max<int64_t>(fillAtLastFrame_ / frameBytes_ - 1, 0);
        arrivalOfLastFrame_ = newestArrival_;
        if (rate > 0)
            arrivalOfLastFrame_ -= std::chrono::duration_cast<Clock::duration>(Seconds(behind / rate));
        return bytes;
    }
    if (lastWaitEndedEarly_)
        std::this_thread::sleep_for(kIdlePause);
    const auto waitStart = Clock::now();
    vx_waitforpipe(PipeWaitMs);  // no defined result: the next read tells
    lastWaitEndedEarly_ = Clock::now() - waitStart < kEarlyWake;
    return bytes;
}

void LineReader::Finish()
{
    const int32_t fill = vx_getpipe(nullptr, 0);
    Account(fill, Clock::now());
    if (inEpisode_)
        EndEpisode(fill > 0 ? fill / frameBytes_ : framesAfterLastRead_);
}
