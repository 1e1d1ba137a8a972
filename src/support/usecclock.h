// The wall clock in microseconds, as gettimeofday gives it, and a pause of the calling
// thread. Tests replace both to script the acquisition thread's timing windows and its
// pauses without waiting for time to pass.
#pragma once

#include <cstdint>

using UsecClockFunction = uint64_t (*)();

// seconds * 1,000,000 + microseconds, in 64-bit arithmetic.
uint64_t WallClockUsec();
uint64_t ReadUsecClock();
// Returns the clock that was in use; nullptr restores the wall clock.
UsecClockFunction SetUsecClock(UsecClockFunction clock);

// Microseconds from `start` to `now` on the wall clock; 0 when the clock was set back.
inline uint64_t ElapsedUsec(uint64_t start, uint64_t now) { return now > start ? now - start : 0; }

using UsecSleepFunction = void (*)(uint64_t microseconds);

void WallClockSleep(uint64_t microseconds);
void SleepUsec(uint64_t microseconds);
// Returns the pause that was in use; nullptr restores the real one.
UsecSleepFunction SetUsecSleep(UsecSleepFunction sleep);
