#include "usecclock.h"

#include <atomic>
#include <sys/time.h>

namespace {
std::atomic<UsecClockFunction> currentClock{&WallClockUsec};
}

uint64_t WallClockUsec()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<uint64_t>(tv.tv_sec) * 1000000u + static_cast<uint64_t>(tv.tv_usec);
}

uint64_t ReadUsecClock() { return currentClock.load(std::memory_order_relaxed)(); }

UsecClockFunction SetUsecClock(UsecClockFunction clock)
{
    return currentClock.exchange(clock ? clock : &WallClockUsec);
}
