// The test-only controls of simcam_control.h: reset, scripts, the call log, exact
// frames, an unplugged camera, registers set beyond what the setters accept.
#include "simcam_control.h"
#include "simulation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace simcam;

extern "C" void simcam_reset(int32_t cameras)
{
    Simulation& s = sim();
    std::lock_guard life(s.lifecycle);
    std::unique_lock lock(s.m);
    s.closeDevice(lock);
    s.setUpCameras(std::clamp(cameras, 0, kMaxCameras));
    for (const Camera& cam : s.cameras)
        s.powerOn(cam);
    s.faults.clear();
    s.i2cReported.reset();
    const char* pattern = std::getenv("VEXLO_SIMCAM_PATTERN");
    s.counterPattern = pattern && std::strcmp(pattern, "counter") == 0;
    s.log.level = 0;
    s.log.calls.clear();
    s.readoutUs = kDefaultReadoutUs;
    s.triggerHz = kDefaultTriggerHz;
    s.linesProduced = 0;
    s.waitCalls = 0;
    s.nextReadHoldUs = 0;
    s.pipe.reset(kDefaultPipeBytes);
    s.pipe.resetCounters();
}

extern "C" int32_t simcam_camera_count(void)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    return static_cast<int32_t>(s.cameras.size());
}

extern "C" int32_t simcam_get_camera(int32_t index, SimCamInfo* info)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (!info || index < 0 || index >= static_cast<int32_t>(s.cameras.size()))
        return -1;
    *info = s.cameras[static_cast<size_t>(index)].info;
    return 0;
}

extern "C" int32_t simcam_set_camera(int32_t index, const SimCamInfo* info)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (!info || index < 0 || index >= static_cast<int32_t>(s.cameras.size()))
        return -1;
    s.cameras[static_cast<size_t>(index)].info = *info;
    s.settingsChanged();
    return 0;
}

extern "C" void simcam_script_result(const char* function, int32_t result, int32_t times)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (function)
        s.faults.script(function, result, times);
}

extern "C" void simcam_script_result_after(const char* function, int32_t skip, int32_t result, int32_t times)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (function)
        s.faults.script(function, result, times, std::max(skip, 0));
}

extern "C" void simcam_script_text(const char* function, const char* text, int32_t times)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (function)
        s.faults.scriptText(function, text, times);
}

extern "C" void simcam_script_i2c_reported(uint16_t count)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.i2cReported = count;
}

extern "C" void simcam_log_calls(int32_t level)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.log.level = level;
}

extern "C" void simcam_clear_calls(void)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.log.calls.clear();
}

extern "C" int32_t simcam_call_count(void)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    return static_cast<int32_t>(s.log.calls.size());
}

extern "C" int32_t simcam_call(int32_t i, char* buf, int32_t size)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (i < 0 || i >= static_cast<int32_t>(s.log.calls.size()))
        return -1;
    const std::string& entry = s.log.calls[static_cast<size_t>(i)];
    if (buf && size > 0) {
        const size_t n = std::min(entry.size(), static_cast<size_t>(size - 1));
        std::memcpy(buf, entry.data(), n);
        buf[n] = '\0';
    }
    return static_cast<int32_t>(entry.size());
}

extern "C" int32_t simcam_feed_frame(const void* data, int32_t bytes)
{
    if (!data || bytes <= 0)
        return 0;
    return sim().pipe.push(static_cast<const uint8_t*>(data), static_cast<size_t>(bytes)) ? 1 : 0;
}

extern "C" uint64_t simcam_frames_taken(void) { return sim().pipe.taken(); }
extern "C" uint64_t simcam_last_wait_frames_taken(void) { return sim().pipe.takenAtLastWait(); }
extern "C" uint64_t simcam_waits(void) { return sim().waitCalls.load(); }
extern "C" uint64_t simcam_dropped_lines(void) { return sim().pipe.dropped(); }
extern "C" uint64_t simcam_lines_produced(void) { return sim().linesProduced.load(); }

extern "C" void simcam_unplug(int32_t index)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (Camera* cam = s.listedCamera(index)) {
        cam->present = false;
        s.powerOn(*cam);  // plugged in again, it starts afresh
        s.settingsChanged();
    }
}

extern "C" int32_t simcam_set_register(const char* name, uint32_t value)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    Camera* cam = nullptr;
    if (!name || s.openCamera(cam) != RC_OK)
        return -1;
    const std::string reg = name;
    if (reg == "state")
        cam->state = static_cast<uint8_t>(value);
    else if (reg == "mode")
        cam->settings.mode = static_cast<uint8_t>(value);
    else if (reg == "inttime")
        cam->settings.intTime = value;
    else if (reg == "adcconfig")
        cam->settings.adcConfig = static_cast<uint16_t>(value);
    else if (reg == "gain")
        cam->settings.gain = static_cast<uint16_t>(value);
    else if (reg == "offset")
        cam->settings.offset = static_cast<uint16_t>(value);
    else if (reg == "i2cfreq")
        cam->bus.freqIndex = static_cast<uint8_t>(value);
    else if (reg == "i2cstat")
        cam->bus.setStatus(static_cast<uint8_t>(value));
    else
        return -1;
    s.settingsChanged();
    s.keepPowerState(*cam);
    return 0;
}

extern "C" void simcam_set_readout_us(uint32_t microseconds) { sim().readoutUs = microseconds; }
extern "C" void simcam_set_counter_pattern(int32_t on)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.counterPattern = on != 0;
    s.settingsChanged();
}
extern "C" void simcam_set_trigger_hz(uint32_t hertz) { sim().triggerHz = hertz; }

extern "C" int32_t simcam_i2c_memory(uint8_t reg, uint8_t* value)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    Camera* cam = nullptr;
    if (!value || s.openCamera(cam) != RC_OK)
        return -1;
    *value = cam->bus.memory[reg];
    return 0;
}

extern "C" int32_t simcam_last_i2c_write(uint8_t* address, uint8_t* buf, int32_t size)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    Camera* cam = nullptr;
    if (s.openCamera(cam) != RC_OK || cam->bus.lastWrite.empty())
        return -1;
    const auto& w = cam->bus.lastWrite;
    if (address)
        *address = w[0];
    const int32_t data = static_cast<int32_t>(w.size() - 1);
    if (buf && size > 0)
        std::memcpy(buf, w.data() + 1, static_cast<size_t>(std::min(data, size)));
    return data;
}

extern "C" void simcam_record_arrivals(int32_t on)
{
    Simulation& s = sim();
    std::lock_guard life(s.lifecycle);
    if (on && !s.arrivals) {
        s.arrivals = std::make_unique<std::atomic<int64_t>[]>(Simulation::kArrivalsKept);
        for (uint64_t i = 0; i < Simulation::kArrivalsKept; ++i)
            s.arrivals[i] = -1;
    }
    s.recordArrivals = on != 0;
}

extern "C" void simcam_hold_next_read_us(uint32_t microseconds) { sim().nextReadHoldUs = microseconds; }

extern "C" int64_t simcam_line_arrival_ns(uint64_t line)
{
    Simulation& s = sim();
    if (!s.arrivals)
        return -1;
    return s.arrivals[line % Simulation::kArrivalsKept].load();
}
