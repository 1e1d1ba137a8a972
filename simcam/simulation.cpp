#include "simulation.h"

#include "settingsstore.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace simcam {

namespace {
constexpr uint64_t kMaxBurstLines = 20000;  // lines produced in one go after a stall
using Clock = std::chrono::steady_clock;
}  // namespace

Simulation::Simulation()
{
    int32_t count = kDefaultCameras;
    if (const char* env = std::getenv("VEXLO_SIMCAM_CAMERAS"); env && *env) {
        int32_t n = 0;
        const auto [end, ec] = std::from_chars(env, env + std::strlen(env), n);
        if (ec == std::errc() && *end == '\0')
            count = std::clamp(n, 0, kMaxCameras);
    }
    setUpCameras(count);
    if (const char* env = std::getenv("VEXLO_SIMCAM_FAIL"))
        faults.parse(env);
    if (const char* env = std::getenv("VEXLO_SIMCAM_PATTERN"); env && std::strcmp(env, "counter") == 0)
        counterPattern = true;
}

// Takes the lifecycle lock before m, as lifecycleCall does. The join matters because destroying a
// thread object that is still joinable ends the process.
Simulation::~Simulation()
{
    std::lock_guard life(lifecycle);
    std::unique_lock lock(m);
    closeDevice(lock);
}

void Simulation::setUpCameras(int32_t count)
{
    cameras.clear();
    listed.clear();
    for (int32_t i = 0; i < count; ++i) {
        cameras.push_back(Camera{});
        cameras.back().info = defaultCamera(i);
        listed.push_back(i);
    }
}

Camera* Simulation::listedCamera(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(listed.size()))
        return nullptr;
    return &cameras[static_cast<size_t>(listed[static_cast<size_t>(index)])];
}

int32_t Simulation::openCamera(Camera*& cam)
{
    // Leaves cam set even when the camera is unplugged, so the return code decides, not the
    // pointer.
    cam = current < 0 ? nullptr : listedCamera(current);
    if (!cam)
        return RC_NO_DEVICE;
    return cam->present ? RC_OK : RC_NOT_CONNECTED;
}

void Simulation::settingsChanged()
{
    ++settingsVersion;
    producerCv.notify_all();
}

void Simulation::keepPowerState(const Camera& cam)
{
    PowerState p;
    p.settings = cam.settings;
    p.state = cam.state;
    p.i2cFreq = cam.bus.freqIndex;
    p.i2cPointer = cam.bus.pointer();
    p.i2cStatus = cam.bus.status();
    p.i2cMemory = cam.bus.memory;
    savePowerState(cam.info.serial, p);  // no runtime folder: the camera keeps it for this program only
}

void Simulation::powerOn(const Camera& cam) { forgetPowerState(cam.info.serial); }

namespace {

// What a camera held when the last program let it go.
void takeUp(Camera& cam, const PowerState& p)
{
    cam.settings = p.settings;
    cam.state = p.state;
    cam.bus.freqIndex = p.i2cFreq;
    cam.bus.setPointer(p.i2cPointer);
    cam.bus.setStatus(p.i2cStatus);
    cam.bus.memory = p.i2cMemory;
}

}  // namespace

int32_t Simulation::openDevice(int32_t index)
{
    if (current >= 0)
        return RC_ALREADY_OPEN;
    Camera* cam = listedCamera(index);
    if (!cam)
        return RC_BAD_INDEX;
    if (!cam->present)
        return RC_NOT_CONNECTED;
    // One program at a time, as a USB device is claimed by one.
    const int claim = claimCamera(cam->info.serial);
    if (claim == kCameraBusy)
        return RC_BUSY;
    if (claim == kFolderRefused)
        return RC_UNSAFE_RUNTIME_DIR;
    cam->claim = claim;
    // The first open since power-on restores the stored settings; a later one finds the
    // camera as the last program left it.
    if (const auto powered = loadPowerState(cam->info.serial)) {
        takeUp(*cam, *powered);
    } else {
        if (const auto stored = loadSettings(cam->info.serial))
            cam->settings = *stored;
        cam->state = 0;
        keepPowerState(*cam);
    }
    current = index;
    pipe.clear();
    stopProducer = false;
    stopAsked = false;
    ++settingsVersion;
    producer = std::thread([this] { produce(); });
    return RC_OK;
}

void Simulation::closeDevice(std::unique_lock<std::mutex>& lock)
{
    if (current < 0)
        return;
    Camera* closing = listedCamera(current);
    if (closing)
        closing->state = 0;
    stopProducer = true;
    producerCv.notify_all();
    std::thread finished = std::move(producer);
    lock.unlock();
    if (finished.joinable())
        finished.join();
    lock.lock();
    current = -1;
    stopAsked = true;
    pipe.clear();
    pipe.wake();
    if (closing) {
        if (closing->present)  // an unplugged camera has lost what it held
            keepPowerState(*closing);
        if (closing->claim >= 0)
            ::close(std::exchange(closing->claim, -1));  // the camera free for others
    }
}


// The slowest limit wins: in mode 1 at 50 Hz, an exposure of 1000 still gives 20000 microseconds.
// The result is at least 1, which produce relies on when dividing by it.
uint32_t Simulation::linePeriodUs(const Camera& cam) const
{
    const uint32_t readout = std::max<uint32_t>(readoutUs.load(), 1);
    uint32_t period = std::max(cam.settings.intTime, readout);
    if (cam.settings.mode == 1)
        period = std::max(period, 1000000u / std::max<uint32_t>(triggerHz.load(), 1));
    return period;
}

void Simulation::produce()
{
    LineGenerator generator;
    uint64_t linesSinceOpen = 0;  // as the generator counts them
    std::vector<uint8_t> line;
    std::vector<uint8_t> partial;
    size_t partialFill = 0;
    uint64_t seenVersion = ~uint64_t{0};
    uint32_t seenIntTime = 0;
    uint8_t seenMode = 0xFF;
    bool wasRunning = false;
    Clock::time_point next;

    std::unique_lock lock(m);
    while (!stopProducer) {
        Camera* cam = nullptr;
        if (openCamera(cam) != RC_OK || !(cam->state & 1)) {
            wasRunning = false;
            producerCv.wait(lock);
            continue;
        }
        if (seenVersion != settingsVersion) {
            seenVersion = settingsVersion;
            const uint32_t lineBytes = static_cast<uint32_t>(std::max(cam->info.frameBytes, 0));
            generator.configure(cam->settings, cam->info.pixelCount, lineBytes);
            generator.useCounterPattern(counterPattern);
            line.resize(lineBytes);
            // As a camera does, a new exposure time or mode starts the next integration
            // afresh: the line due under a long exposure set before must not hold up a
            // short one. Gain, offset, full scale and the I2C bus leave the line being
            // integrated alone, so that setting the camera up does not stop the stream.
            if (cam->settings.intTime != seenIntTime || cam->settings.mode != seenMode) {
                seenIntTime = cam->settings.intTime;
                seenMode = cam->settings.mode;
                wasRunning = false;
            }
        }
        const auto period = std::chrono::microseconds(linePeriodUs(*cam));
        const auto now = Clock::now();
        if (!wasRunning) {
            wasRunning = true;
            next = now + period;  // the first line needs one exposure
        }
        if (now < next) {
            producerCv.wait_until(lock, std::max(next, now + std::chrono::microseconds(500)));
            continue;
        }
        const bool oneShot = cam->settings.mode == 0;
        uint64_t due = oneShot ? 1 : std::min<uint64_t>((now - next) / period + 1, kMaxBurstLines);
        next += period * static_cast<int64_t>(due);
        if (now - next > std::chrono::seconds(1))
            next = now + period;  // fell behind (stalled machine): start afresh
        if (oneShot)
            cam->state &= static_cast<uint8_t>(~1u);
        const size_t transfer = static_cast<size_t>(std::max(transferBytes, 1));
        lock.unlock();
        if (partial.size() != transfer) {
            partial.assign(transfer, 0);
            partialFill = 0;
        }
        uint64_t delivered = 0;
        for (; delivered < due && !line.empty() && !stopAsked; ++delivered) {
            generator.generate(line.data());
            deliver(line, partial, partialFill);
            if (recordArrivals)
                arrivals[linesSinceOpen % kArrivalsKept] =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
            ++linesSinceOpen;
        }
        linesProduced += line.empty() ? due : delivered;
        lock.lock();
    }
}

// Carries the unfilled rest over to the next line. With 3000-byte lines and 2048-byte transfers,
// the first line pushes one frame and leaves 952 bytes; the next completes a frame with 1096 bytes
// and leaves 1904.
void Simulation::deliver(const std::vector<uint8_t>& line, std::vector<uint8_t>& partial, size_t& fill)
{
    if (fill == 0 && line.size() == partial.size()) {
        pipe.push(line.data(), line.size());
        return;
    }
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t n = std::min(line.size() - pos, partial.size() - fill);
        std::memcpy(partial.data() + fill, line.data() + pos, n);
        fill += n;
        pos += n;
        if (fill == partial.size()) {
            pipe.push(partial.data(), partial.size());
            fill = 0;
        }
    }
}

Simulation& sim()
{
    // Built on first use, which is when the environment is read.
    static Simulation simulation;
    return simulation;
}

}  // namespace simcam
