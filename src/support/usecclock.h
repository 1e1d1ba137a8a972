// The wall clock in microseconds, as gettimeofday gives it. Tests replace it to script
// the acquisition thread's timing windows.
#pragma once

#include <cstdint>

using UsecClockFunction = uint64_t (*)();

// seconds * 1,000,000 + microseconds, in 64-bit arithmetic.
uint64_t WallClockUsec();
uint64_t ReadUsecClock();
// Returns the clock that was in use; nullptr restores the wall clock.
UsecClockFunction SetUsecClock(UsecClockFunction clock);
