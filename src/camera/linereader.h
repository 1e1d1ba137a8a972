// Taking lines out of the library's frame pipe with an account of the lines lost and of
// when each line arrived, for the acquisition core (acquisition.h) and through it every
// program that reads lines outside the window.
//
// The library counts no lost lines and stamps no line. What a reader can know
// (unitlib.h): the bytes waiting in the pipe, vx_getpipe(nullptr, 0), against the pipe's
// size; and the byte rate, vx_getfps(), the bytes that arrived over the last second,
// those the pipe had no room for among them (an assumption: the maker does not say).
//
// Between two reads the pipe only fills, so lines can have been lost in that time only
// if the second read finds it without room for one more frame, or with room for just
// one where the pipe filled between the first read's look at the fill and its taking
// a frame (more lines were due than came). A read that finds it so opens a loss
// episode, which lasts until a read finds the pipe at most half full again (the reader
// has caught up). Over an episode
//     lines lost = lines arrived - lines taken - growth of the fill,
// with the lines arrived reckoned as the rate times the time. The episode is summed
// whole, not read by read: lines come in bursts (a USB transfer holds several), so the
// reads that find the pipe full are just those that follow a burst, and a read-by-read
// sum that keeps only those would miss most of the loss.
//
// Where the lost lines sit: a full pipe drops the newest frames (an assumption; the
// simulated library does so), so a loss found at a read lies behind the frames then
// waiting, before the first frame that arrives after them.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

class LineReader {
public:
    using Clock = std::chrono::steady_clock;

    struct Loss {
        uint64_t atLeast = 0;  // never more than were lost: counted only over a second away
        uint64_t about = 0;    // the account above; 1 at least for every episode while lines come
        uint64_t times = 0;    // reads that found the pipe full since the read before
    };

    // `pipeBytes` as given to vx_initialize, `frameBytes` the camera's frame size; made
    // when acquisition starts.
    LineReader(int32_t pipeBytes, int32_t frameBytes);

    // Acquisition has just been started: the stream's time counts from now. (Made
    // before, the reader counts from when it was made.)
    void Started();

    // One frame into `frame` (frameBytes long): the bytes copied (> 0); 0 when none came
    // within one wait of the pipe; or the library's failing result (< 0). A wait that
    // returns at once while nothing comes is followed by a short pause, as in the window's
    // reader, so that a library that does not block never makes this a busy loop.
    int32_t Take(uint8_t* frame);
    // The end of the stream: the time since the last read is accounted for like the time
    // before a read (a reader that stalled before its last write lost lines meanwhile),
    // and the open episode closed.
    void Finish();

    const Loss& LostLines() const { return loss_; }
    uint64_t Taken() const { return taken_; }
    // Lines lost just before the frame last taken, as the account places them.
    uint64_t LostBeforeLastFrame() const { return lostBeforeLastFrame_; }
    // When the frame last taken arrived in the pipe, reckoned when it was first seen
    // waiting: between the read before and that one, a line period before the frames that
    // came after it, and, where the pipe was found full, before it filled.
    Clock::time_point ArrivalOfLastFrame() const { return arrivalOfLastFrame_; }
    // When the last Take looked at the pipe: a frame taken, or none, was taken then.
    Clock::time_point LastLook() const { return lastLook_; }
    // The bytes that waited in the pipe as the last frame was taken, that frame among them:
    // how far behind the camera the reader was.
    int32_t FillAtLastFrame() const { return fillAtLastFrame_; }
    // The library's rate as frames per second, as the window shows it.
    uint32_t FramesPerSecond();

    // The milliseconds each wait for the pipe lasts at most.
    static constexpr uint32_t PipeWaitMs = 100;

private:
    void Account(int32_t fill, Clock::time_point now);
    bool FilledBeforeTheRead(int32_t fill, int64_t came, double away, Clock::time_point now);
    void NoteArrivals(int64_t framesWaiting, Clock::time_point now);
    void Place(int64_t lines, uint64_t beforeFrame);
    void EndEpisode(int64_t framesWaiting);
    double RateNow(Clock::time_point now);

    int32_t pipeBytes_;
    int32_t frameBytes_;
    int64_t pipeFrames_;
    Clock::time_point started_;
    Loss loss_;
    uint64_t taken_ = 0;
    bool lastWaitEndedEarly_ = false;

    bool read_ = false;  // a read has been made: the time away counts from it
    Clock::time_point lastRead_;
    Clock::time_point lastLook_;
    int64_t framesAfterLastRead_ = 0;
    int32_t fillAtLastFrame_ = 0;
    Clock::time_point newestArrival_;  // of the newest frame waiting after the last read
    std::deque<Clock::time_point> arrivals_;  // of each frame waiting, the oldest first
    Clock::time_point arrivalOfLastFrame_;

    // The open episode: lines arrived less lines seen, summed over its reads.
    bool inEpisode_ = false;
    double episodeLost_ = 0;
    double unratedSeconds_ = 0;   // episode time before the rate could be trusted
    int64_t episodePlaced_ = 0;   // of its loss, placed before a frame
    // While lines come, a pipe found full has lost one at least: the next came with no room.
    bool atLeastOne_ = true;
    std::deque<std::pair<uint64_t, int64_t>> placed_;  // (frame number, lines lost before it)
    uint64_t lostBeforeLastFrame_ = 0;

    Clock::time_point rateAsked_;
    double rate_ = 0;  // frames per second
    bool rateTrusted_ = false;
    double rateBeforeLoss_ = 0;  // lines seen a second until the pipe first filled
    int64_t framesAtStart_ = 0;
};
