// A consumer of a stream's output as a pipe's reader is: as fast as it can, or held to a
// byte rate, with pauses at given times (a reader that stops for a while, then goes on).
// Nothing it takes is kept.
#pragma once

#include <chrono>
#include <streambuf>
#include <thread>
#include <vector>

class HeldReader : public std::streambuf {
public:
    using Clock = std::chrono::steady_clock;
    struct Pause {
        std::chrono::milliseconds at;   // from the first byte
        std::chrono::milliseconds lasting;
    };

    // `bytesPerSecond` 0: as fast as it can.
    explicit HeldReader(double bytesPerSecond = 0, std::vector<Pause> pauses = {})
        : rate_(bytesPerSecond), pauses_(std::move(pauses))
    {
    }

    uint64_t Bytes() const { return bytes_; }

protected:
    int overflow(int c) override
    {
        Took(1);
        return c == traits_type::eof() ? traits_type::not_eof(c) : c;
    }
    std::streamsize xsputn(const char*, std::streamsize n) override
    {
        Took(static_cast<uint64_t>(n));
        return n;
    }

private:
    void Took(uint64_t n)
    {
        const auto now = Clock::now();
        if (bytes_ == 0)
            first_ = now;
        bytes_ += n;
        while (next_ < pauses_.size() && now - first_ >= pauses_[next_].at) {
            std::this_thread::sleep_for(pauses_[next_].lasting);
            paused_ += pauses_[next_++].lasting;
        }
        if (rate_ > 0) {
            const auto due = first_ + paused_ + std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(double(bytes_) / rate_));
            if (due > Clock::now())
                std::this_thread::sleep_until(due);
        }
    }

    double rate_;
    std::vector<Pause> pauses_;
    size_t next_ = 0;
    uint64_t bytes_ = 0;
    Clock::time_point first_;
    Clock::duration paused_{};
};
