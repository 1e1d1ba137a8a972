// Taking lines out of the library's frame pipe with an account of the lines lost, for
// every program that reads lines outside the window: the tool's stream, and those that
// come after it.
//
// The library counts no lost lines. What a reader can know (unitlib.h): the bytes
// waiting in the pipe, vx_getpipe(nullptr, 0), against the pipe's size; and the byte
// rate, vx_getfps(), the bytes that arrived over the last second. A pipe found with no
// room for one more frame after the reader was away for a while has dropped what
// arrived meanwhile beyond the room it had: about the rate times the time away, less that
// room. Where the reader was away for a second or more, the rate's own second lies inside
// that time: what it counts, less the room, was lost at least.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class LineReader {
public:
    using Clock = std::chrono::steady_clock;

    struct Loss {
        uint64_t atLeast = 0;
        uint64_t about = 0;
        uint64_t times = 0;  // how often the pipe was found full with lines lost since the read before
    };

    // `pipeBytes` as given to vx_initialize, `frameBytes` the camera's frame size; made
    // when acquisition starts.
    LineReader(int32_t pipeBytes, int32_t frameBytes);

    // One frame into `frame` (frameBytes long): the bytes copied (> 0); 0 when none came
    // within one wait of the pipe; or the library's failing result (< 0). A wait that
    // returns at once while nothing comes is followed by a short pause, as in the window's
    // reader, so that a library that does not block never makes this a busy loop.
    int32_t Take(uint8_t* frame);

    const Loss& LostLines() const { return loss_; }
    uint64_t Taken() const { return taken_; }
    // The bytes that waited in the pipe as the last frame was taken, that frame among them:
    // how far behind the camera the reader was.
    int32_t FillAtLastFrame() const { return fillAtLastFrame_; }
    // The library's rate as frames per second, as the window shows it.
    uint32_t FramesPerSecond();

    // The milliseconds each wait for the pipe lasts at most.
    static constexpr uint32_t PipeWaitMs = 100;

private:
    void AccountForTheTimeAway(int32_t fill, Clock::time_point now);
    double RateNow(Clock::time_point now);

    int32_t pipeBytes_;
    int32_t frameBytes_;
    Clock::time_point started_;
    Loss loss_;
    double aboutLines_ = 0;
    uint64_t taken_ = 0;
    bool lastWaitEndedEarly_ = false;
    bool read_ = false;                // a read has been made: the time away counts from it
    Clock::time_point lastRead_;
    int32_t fillAfterLastRead_ = 0;
    int32_t fillAtLastFrame_ = 0;
    double rateAtLastRead_ = 0;        // frames per second
    Clock::time_point rateAsked_;
    double rate_ = 0;
};
