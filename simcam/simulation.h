// The simulated cameras and their producer: the state behind the library's functions.
//
// Locking: one mutex (m) guards the cameras, the faults and the call log; the frame pipe
// has its own, so the acquisition thread's pipe calls never wait for a device call of the
// main thread. The producer thread runs while a device is open.
#pragma once

#include "faults.h"
#include "framepipe.h"
#include "i2cbus.h"
#include "lineprofile.h"
#include "simcam_control.h"
#include "tables.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace simcam {

inline constexpr int32_t kDefaultCameras = 2;
inline constexpr int32_t kMaxCameras = 16;
inline constexpr int32_t kDefaultPipeBytes = 1024000;
inline constexpr int32_t kDefaultTransferBytes = 2048;
inline constexpr uint32_t kDefaultReadoutUs = 50;  // 20,000 lines per second at most
inline constexpr uint32_t kDefaultTriggerHz = 50;

struct Camera {
    SimCamInfo info{};
    Settings settings;
    uint8_t state = 0;  // bit 0: running
    bool present = true;
    I2cBus bus;
    int claim = -1;  // the lock that holds it for this process while open (settingsstore.h)
};

class Simulation {
public:
    // Cameras from VEXLO_SIMCAM_CAMERAS, faults from VEXLO_SIMCAM_FAIL.
    Simulation();
    ~Simulation();

    // ---- guarded by m ----
    std::mutex m;
    std::vector<Camera> cameras;
    std::vector<int32_t> listed;  // device index -> camera, as of the last enumeration
    int32_t current = -1;         // open device index
    int32_t transferBytes = kDefaultTransferBytes;
    std::optional<uint16_t> i2cReported;
    Faults faults;
    CallLog log;
    // Held across open, close, enumeration and reset, so that two threads can never
    // run two producers; taken before m.
    std::mutex lifecycle;

    FramePipe pipe{kDefaultPipeBytes};
    std::atomic<uint32_t> readoutUs{kDefaultReadoutUs};
    std::atomic<uint32_t> triggerHz{kDefaultTriggerHz};
    std::atomic<uint64_t> linesProduced{0};
    std::atomic<uint64_t> waitCalls{0};  // every vx_waitforpipe, scripted ones included
    std::atomic<bool> counterPattern{false};  // VEXLO_SIMCAM_PATTERN=counter, or the control
    // When each line since the open reached the pipe (steady clock, ns), for the last
    // kArrivalsKept lines; kept only while a test asks for it.
    static constexpr uint64_t kArrivalsKept = uint64_t{1} << 21;
    std::unique_ptr<std::atomic<int64_t>[]> arrivals;
    std::atomic<bool> recordArrivals{false};
    // A program stopped acquisition (or closed the camera): a burst being delivered ends
    // there, as a stopped camera sends nothing more.
    std::atomic<bool> stopAsked{false};
    // The next read of a frame first waits this long (a test's control).
    std::atomic<uint32_t> nextReadHoldUs{0};

    void setUpCameras(int32_t count);
    Camera* listedCamera(int32_t index);
    // Result code for a device call, with the open camera.
    int32_t openCamera(Camera*& cam);
    // Wakes the producer to take up new settings.
    void settingsChanged();
    // What the camera holds now, kept for the next program that opens it.
    void keepPowerState(const Camera& cam);
    // The camera as it was powered on: nothing kept from earlier programs.
    void powerOn(const Camera& cam);
    int32_t openDevice(int32_t index);
    // Joins the producer with the lock released, so it can finish its pass.
    void closeDevice(std::unique_lock<std::mutex>& lock);

private:
    std::thread producer;
    bool stopProducer = false;
    std::condition_variable producerCv;
    uint64_t settingsVersion = 0;

    uint32_t linePeriodUs(const Camera& cam) const;
    // The camera's sensor and USB link. Lines of the camera's own frame size are cut
    // into frames of the library's transfer size.
    void produce();
    void deliver(const std::vector<uint8_t>& line, std::vector<uint8_t>& partial, size_t& fill);
};

Simulation& sim();

// A device call: logs, honours a scripted result, needs an open, connected camera.
template <typename Body, typename... Args>
int32_t deviceCall(const char* function, Body&& body, const Args&... args)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.log.add(1, function, args...);
    if (const auto r = s.faults.take(function))
        return *r;
    Camera* cam = nullptr;
    if (const int32_t rc = s.openCamera(cam); rc != RC_OK)
        return rc;
    return body(*cam);
}

// A call that needs no device: logs and honours a scripted result.
template <typename T, typename Body, typename... Args>
T libraryCall(const char* function, Body&& body, const Args&... args)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.log.add(1, function, args...);
    if (const auto r = s.faults.take(function))
        return static_cast<T>(*r);
    return body(s);
}

// A call that opens, closes or rescans: holds the lifecycle lock as well, and hands the
// body the main lock, which closing a device releases while it joins the producer.
template <typename Body, typename... Args>
int32_t lifecycleCall(const char* function, Body&& body, const Args&... args)
{
    Simulation& s = sim();
    std::lock_guard life(s.lifecycle);
    std::unique_lock lock(s.m);
    s.log.add(1, function, args...);
    if (const auto r = s.faults.take(function))
        return *r;
    return body(s, lock);
}

// A call that hands out a library text: logs and honours a scripted text.
template <typename Body>
const char* textCall(const char* function, int32_t arg, Body&& body)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.log.add(1, function, arg);
    const char* text = nullptr;
    if (s.faults.takeText(function, text))
        return text;
    return body(s);
}

// A frame pipe call: skips the lock unless a test logs or scripts the pipe.
template <typename T, typename... Args>
std::optional<T> pipeHook(const char* function, const char* scriptKey, const Args&... args)
{
    Simulation& s = sim();
    if (!s.faults.pipeScripted.load(std::memory_order_relaxed) && s.log.level < 2)
        return std::nullopt;
    std::lock_guard lock(s.m);
    s.log.add(2, function, args...);
    if (const auto r = s.faults.take(scriptKey))
        return static_cast<T>(*r);
    return std::nullopt;
}

}  // namespace simcam
