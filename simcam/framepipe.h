// The library's frame pipe: a ring buffer of whole frames between the producer (the
// simulated USB transfer) and the reader (vx_getpipe).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

namespace simcam {

class FramePipe {
public:
    using Clock = std::chrono::steady_clock;

    explicit FramePipe(size_t capacityBytes);

    // Drops everything waiting and sets a new capacity.
    void reset(size_t capacityBytes);
    void clear();
    void resetCounters();

    // Appends one frame; a frame that does not fit is dropped and counted.
    bool push(const uint8_t* data, size_t bytes);
    // Takes the oldest frame: copies at most maxBytes of it, discards the rest and
    // returns the bytes copied (0 when the pipe is empty).
    int32_t pop(void* buffer, size_t maxBytes);
    size_t bytesWaiting() const;
    // Blocks until a frame is waiting, the time has passed or wake() is called.
    void waitForFrame(std::chrono::milliseconds timeout);
    void wake();

    // Bytes that arrived during the last second, those dropped for lack of room included.
    uint32_t bytesPerSecond() const;
    uint64_t dropped() const;
    uint64_t taken() const;
    uint64_t takenAtLastWait() const;

private:
    // 100 ms buckets: the last ten complete ones are the last second; one more fills.
    static constexpr int kBuckets = 11;
    void account(size_t bytes);

    mutable std::mutex m_;
    std::condition_variable cv_;
    // Never zero-filled: only bytes a frame has written are ever read, and untouched
    // pages of a large pipe cost nothing until the first frames reach them.
    std::unique_ptr<uint8_t[]> ring_;
    size_t capacity_ = 0;
    size_t head_ = 0;  // read position
    size_t used_ = 0;
    std::deque<uint32_t> frames_;  // sizes, oldest first
    uint64_t dropped_ = 0;
    uint64_t taken_ = 0;
    uint64_t takenAtLastWait_ = 0;
    uint64_t wakeups_ = 0;
    std::array<uint64_t, kBuckets> bucketBytes_{};
    std::array<int64_t, kBuckets> bucketId_{};
};

}  // namespace simcam
