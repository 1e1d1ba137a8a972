/*
 * Sends clock readings and pauses through two replaceable function pointers, atomic so that one
 * thread can swap them while another calls.
 */
#include "usecclock.h"

#include <atomic>
#include <chrono>
#include <sys/time.h>
#include <thread>

namespace {
std::atomic<UsecClockFunction> currentClock{&WallClockUsec};
std::atomic<UsecSleepFunction> currentSleep{&WallClockSleep};
}

uint64_t WallClockUsec()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    // Widened before multiplying, so a 32-bit tv_sec cannot overflow: 2 s and 5 us give 2000005.
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

uint64_t ReadUsecClock() { return currentClock.load(std::memory_order_relaxed)(); }

UsecClockFunction SetUsecClock(UsecClockFunction clock)
{
    return currentClock.exchange(clock ? clock : &WallClockUsec);
}

void WallClockSleep(uint64_t microseconds) { std::this_thread::sleep_for(std::chrono::microseconds(microseconds)); }

void SleepUsec(uint64_t microseconds) { currentSleep.load(std::memory_order_relaxed)(microseconds); }

UsecSleepFunction SetUsecSleep(UsecSleepFunction sleep)
{
    // Null is swapped out before the store, so SleepUsec calls the pointer unchecked.
    return currentSleep.exchange(sleep ? sleep : &WallClockSleep);
}
