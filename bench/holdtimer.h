// How long a display update holds the reader, as the window benchmarks time it: from the
// pipe-fill query that precedes each hand-over (vx_getpipe with no buffer) to the
// reader's next library call. Included by one file of a benchmark program, which then
// gets the program's calls of vx_getpipe (see librarycalls.h) and ends the holds from
// its own wrapper of the reader's first call of a pass, vx_getfps.
#pragma once

#include "librarycalls.h"

#include <chrono>
#include <cstdint>

class HoldTimer {
public:
    void Start() { start_ = Clock::now(); }
    // At the reader's next library call: true, with the hold in microseconds, when one ran.
    bool End(double& microseconds)
    {
        if (start_ == Clock::time_point{})
            return false;
        microseconds = std::chrono::duration<double, std::micro>(Clock::now() - start_).count();
        start_ = {};
        return true;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point start_{};
};

// The reader thread's; the library calls come from that thread alone.
inline thread_local HoldTimer readerHold;

extern "C" int32_t vx_getpipe(void* buffer, int32_t bytes)
{
    static const auto next = NextLibraryFunction<int32_t (*)(void*, int32_t)>("vx_getpipe");
    const int32_t result = next(buffer, bytes);
    if (buffer == nullptr && bytes == 0)
        readerHold.Start();
    return result;
}
