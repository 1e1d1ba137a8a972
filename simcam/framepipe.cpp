#include "framepipe.h"

#include <algorithm>
#include <cstring>

namespace simcam {

namespace {
int64_t bucketNow()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(FramePipe::Clock::now().time_since_epoch()).count() / 100;
}
}  // namespace

FramePipe::FramePipe(size_t capacityBytes)
    : ring_(std::make_unique_for_overwrite<uint8_t[]>(capacityBytes)), capacity_(capacityBytes)
{
    bucketId_.fill(-1000);
}

void FramePipe::reset(size_t capacityBytes)
{
    std::lock_guard lock(m_);
    if (capacityBytes != capacity_) {
        ring_ = std::make_unique_for_overwrite<uint8_t[]>(capacityBytes);
        capacity_ = capacityBytes;
    }
    head_ = used_ = 0;
    frames_.clear();
}

void FramePipe::clear()
{
    std::lock_guard lock(m_);
    head_ = used_ = 0;
    frames_.clear();
}

void FramePipe::resetCounters()
{
    std::lock_guard lock(m_);
    dropped_ = taken_ = takenAtLastWait_ = 0;
    bucketBytes_.fill(0);
    bucketId_.fill(-1000);
}

bool FramePipe::push(const uint8_t* data, size_t bytes)
{
    {
        std::lock_guard lock(m_);
        const size_t capacity = capacity_;
        if (bytes == 0 || used_ + bytes > capacity) {
            ++dropped_;
            account(bytes);  // it arrived, and found no room
            return false;
        }
        const size_t tail = (head_ + used_) % capacity;
        const size_t first = std::min(bytes, capacity - tail);
        std::memcpy(ring_.get() + tail, data, first);
        std::memcpy(ring_.get(), data + first, bytes - first);
        used_ += bytes;
        frames_.push_back(static_cast<uint32_t>(bytes));
        account(bytes);
    }
    cv_.notify_all();
    return true;
}

int32_t FramePipe::pop(void* buffer, size_t maxBytes)
{
    std::lock_guard lock(m_);
    if (frames_.empty())
        return 0;
    const size_t frame = frames_.front();
    const size_t copied = std::min(frame, maxBytes);
    const size_t capacity = capacity_;
    const size_t first = std::min(copied, capacity - head_);
    auto* out = static_cast<uint8_t*>(buffer);
    std::memcpy(out, ring_.get() + head_, first);
    std::memcpy(out + first, ring_.get(), copied - first);
    head_ = (head_ + frame) % capacity;
    used_ -= frame;
    frames_.pop_front();
    ++taken_;
    return static_cast<int32_t>(copied);
}

size_t FramePipe::bytesWaiting() const
{
    std::lock_guard lock(m_);
    return used_;
}

void FramePipe::waitForFrame(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(m_);
    takenAtLastWait_ = taken_;
    if (timeout.count() <= 0 || !frames_.empty())
        return;
    const uint64_t wakeups = wakeups_;
    cv_.wait_for(lock, timeout, [&] { return !frames_.empty() || wakeups_ != wakeups; });
}

void FramePipe::wake()
{
    {
        std::lock_guard lock(m_);
        ++wakeups_;
    }
    cv_.notify_all();
}

void FramePipe::account(size_t bytes)
{
    const int64_t id = bucketNow();
    const size_t slot = static_cast<size_t>(id % kBuckets);
    if (bucketId_[slot] != id) {
        bucketId_[slot] = id;
        bucketBytes_[slot] = 0;
    }
    bucketBytes_[slot] += bytes;
}

uint32_t FramePipe::bytesPerSecond() const
{
    std::lock_guard lock(m_);
    const int64_t id = bucketNow();
    uint64_t sum = 0;
    for (int i = 0; i < kBuckets; ++i)
        if (const int64_t age = id - bucketId_[i]; age >= 1 && age < kBuckets)
            sum += bucketBytes_[i];
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

uint64_t FramePipe::dropped() const
{
    std::lock_guard lock(m_);
    return dropped_;
}

uint64_t FramePipe::taken() const
{
    std::lock_guard lock(m_);
    return taken_;
}

uint64_t FramePipe::takenAtLastWait() const
{
    std::lock_guard lock(m_);
    return takenAtLastWait_;
}

}  // namespace simcam
