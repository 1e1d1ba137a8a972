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
// Away this long, the library's last second lies wholly in the time away.
constexpr auto kAwayForAtLeast = std::chrono::milliseconds(1200);
// From this long after the start the library's last second lies wholly in the stream.
constexpr auto kRateSettled = std::chrono::milliseconds(1100);
// Lines come up to this late against their rate: a USB transfer holds several, and the
// simulated camera sends what is due every half millisecond.
constexpr auto kLateBy = std::chrono::milliseconds(1);

}  // namespace

LineReader::LineReader(int32_t pipeBytes, int32_t frameBytes)
    : pipeBytes_(std::max(pipeBytes, 1)), frameBytes_(std::max(frameBytes, 1)), pipeFrames_(pipeBytes_ / frameBytes_)
{
    Started();
}

void LineReader::Started()
{
    started_ = Clock::now();
    // What waits already (a camera left running) is no growth of the stream's.
    const int32_t fill = vx_getpipe(nullptr, 0);
    framesAfterLastRead_ = framesAtStart_ = fill > 0 ? fill / frameBytes_ : 0;
    lastRead_ = newestArrival_ = arrivalOfLastFrame_ = started_;
    arrivals_.assign(static_cast<size_t>(framesAtStart_), started_);
    rateAsked_ = Clock::time_point();
}

uint32_t LineReader::FramesPerSecond() { return vx_getfps() / static_cast<uint32_t>(frameBytes_); }

double LineReader::RateNow(Clock::time_point now)
{
    if (rateAsked_ == Clock::time_point() || now - rateAsked_ >= kRateRefresh) {
        rateAsked_ = now;
        const double lastSecond = static_cast<double>(vx_getfps()) / frameBytes_;
        rateTrusted_ = now - started_ >= kRateSettled;
        if (rateTrusted_) {
            rate_ = lastSecond;
        } else {
            // In the first second of the stream, the library's second also holds the time
            // before it began, and the second it counts may end before the time now: the
            // rate is at least what came over the time since, and at least what the reader
            // saw come before the pipe first filled.
            const double since = std::clamp(Seconds(now - started_).count(), 0.01, 1.0);
            rate_ = std::max(lastSecond / since, rateBeforeLoss_);
        }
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
    Place(std::max<int64_t>(std::llround(lost), atLeastOne_ ? 1 : 0) - episodePlaced_,
          taken_ + static_cast<uint64_t>(framesWaiting));
    inEpisode_ = false;
    episodeLost_ = unratedSeconds_ = 0;
    episodePlaced_ = 0;
}

// The frames that came since the last read, the newest at newestArrival_ and each before
// it one line period earlier (never before the last read): when each arrived.
void LineReader::NoteArrivals(int64_t framesWaiting, Clock::time_point now)
{
    const int64_t came = framesWaiting - framesAfterLastRead_;
    const double rate = came > 1 ? RateNow(now) : rate_;
    for (int64_t i = came - 1; i >= 0; --i) {
        Clock::time_point at = newestArrival_;
        if (rate > 0)
            at -= std::chrono::duration_cast<Clock::duration>(Seconds(static_cast<double>(i) / rate));
        arrivals_.push_back(std::max(at, lastRead_));
    }
    // The account and the pipe agree again where they did not (a fill that could not be
    // asked, a pipe the library cleared).
    while (static_cast<int64_t>(arrivals_.size()) > framesWaiting)
        arrivals_.pop_front();
}

bool LineReader::FilledBeforeTheRead(int32_t fill, int64_t came, double away, Clock::time_point now)
{
    if (static_cast<int64_t>(fill) + 2 * frameBytes_ <= pipeBytes_)
        return false;  // room for two: the last read did not find it full
    const double rate = RateNow(now);
    return rate * away - static_cast<double>(came) >= 0.5 + rate * Seconds(kLateBy).count();
}

void LineReader::Account(int32_t fill, Clock::time_point now)
{
    if (fill < 0)
        return;  // the fill is not known: the next read accounts for this time too
    const int64_t frames = fill / frameBytes_;
    const int64_t came = frames - framesAfterLastRead_;
    const double away = Seconds(now - lastRead_).count();
    // Lines were lost since the last read if the pipe has no room for one more frame, or
    // if it filled between the last read's look at its fill and its taking a frame (a
    // reader the system set aside there): that read then left room for one, and more
    // lines were due than came.
    const bool full = static_cast<int64_t>(fill) + frameBytes_ > pipeBytes_ || FilledBeforeTheRead(fill, came, away, now);
    if (full && !inEpisode_ && loss_.times == 0) {
        // Nothing was lost until the last read: every line that had come by then was taken
        // or waited.
        const double since = Seconds(lastRead_ - started_).count();
        if (since > 0)
            rateBeforeLoss_ =
                (static_cast<double>(taken_) + static_cast<double>(framesAfterLastRead_ - framesAtStart_)) / since;
        rateAsked_ = Clock::time_point();  // asked again with it
    }
    if (full)
        inEpisode_ = true;
    if (inEpisode_) {
        const double rate = RateNow(now);
        if (rateTrusted_) {
            episodeLost_ += rate * (away + unratedSeconds_);
            unratedSeconds_ = 0;
        } else {
            unratedSeconds_ += away;
        }
        episodeLost_ -= static_cast<double>(came);
    }
    if (!full) {
        if (came > 0)
            newestArrival_ = now;  // the newest came since the last read: as good as now
        NoteArrivals(frames, now);
        if (inEpisode_ && frames <= pipeFrames_ / 2)
            EndEpisode(frames);
        return;
    }
    ++loss_.times;
    const double rate = RateNow(now);
    const double room = static_cast<double>(pipeFrames_ - framesAfterLastRead_);
    // This read's time away says lines were lost here: more were due than came, or the
    // reader was away longer than lines can come late and found the pipe full (lines that
    // came in one burst after a hold-up follow no rate). The gap is marked here even
    // where the episode's sum has run ahead of the lines lost so far.
    const bool lostHere = rate * away - static_cast<double>(came) >= 0.5 || away > Seconds(kLateBy).count();
    // The newest frame waiting came when the room left at the last read had filled.
    newestArrival_ = lastRead_;
    if (rate > 0)
        newestArrival_ += std::chrono::duration_cast<Clock::duration>(Seconds(std::clamp(room / rate, 0.0, away)));
    NoteArrivals(frames, now);
    const int64_t lostSoFar = std::max<int64_t>(std::llround(episodeLost_ + rate * unratedSeconds_), atLeastOne_ ? 1 : 0);
    Place(std::max<int64_t>(lostSoFar - episodePlaced_, lostHere ? 1 : 0), taken_ + static_cast<uint64_t>(frames));
    // Away for longer than the second the rate counts (with a margin: a library may count
    // it in slices that end before now), that second lies in the time away: what it
    // counts arrived meanwhile, and all of it beyond the room was lost.
    if (away >= Seconds(kAwayForAtLeast).count()) {
        const double lastSecond = static_cast<double>(vx_getfps()) / frameBytes_;
        loss_.atLeast += static_cast<uint64_t>(std::max(std::floor(lastSecond - room), 0.0));
    }
}

int32_t LineReader::Take(uint8_t* frame)
{
    const int32_t fill = vx_getpipe(nullptr, 0);  // no buffer: the bytes waiting
    const auto before = lastLook_ = Clock::now();
    // Taken at once after the look at the fill, the account after: what comes between
    // the two can find the pipe full unseen (the account looks for that too).
    const int32_t bytes = vx_getpipe(frame, frameBytes_);
    Account(fill, before);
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
        if (!arrivals_.empty()) {
            arrivalOfLastFrame_ = arrivals_.front();
            arrivals_.pop_front();
        } else {
            arrivalOfLastFrame_ = newestArrival_;
        }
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
    // Acquisition has stopped: a pipe that filled meanwhile, once the reader no longer
    // read, lost what the time says, and no line more.
    atLeastOne_ = false;
    const int32_t fill = vx_getpipe(nullptr, 0);
    Account(fill, Clock::now());
    if (inEpisode_)
        EndEpisode(fill > 0 ? fill / frameBytes_ : framesAfterLastRead_);
}
