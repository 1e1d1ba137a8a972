// The 40 functions of libvexlopi.so.1, grouped as the binding groups them. Each says
// what the simulated camera does; logging, scripted faults and the open-camera check
// are the call helpers' (simulation.h).
#include "settingsstore.h"
#include "simulation.h"
#include "unitlib.h"

#include <algorithm>
#include <string>
#include <thread>

using namespace simcam;

namespace {

// A camera register a device call reads or writes, with what the camera accepts.
template <typename T>
struct Register {
    T& (*field)(Camera&);
    T min;
    T max;
};

constexpr Register<uint8_t> kMode{[](Camera& c) -> uint8_t& { return c.settings.mode; }, 0, kMaxMode};
constexpr Register<uint32_t> kIntTime{[](Camera& c) -> uint32_t& { return c.settings.intTime; }, kMinIntTime, UINT32_MAX};
constexpr Register<uint16_t> kAdcConfig{[](Camera& c) -> uint16_t& { return c.settings.adcConfig; }, 0, UINT16_MAX};
constexpr Register<uint16_t> kGain{[](Camera& c) -> uint16_t& { return c.settings.gain; }, 0, kMaxGain};
constexpr Register<uint16_t> kOffset{[](Camera& c) -> uint16_t& { return c.settings.offset; }, 0, kMaxOffsetWord};
constexpr Register<uint8_t> kI2cFreq{[](Camera& c) -> uint8_t& { return c.bus.freqIndex; }, 0, 1};

// Reads what `value` gives for the open camera into `out`.
template <typename T, typename Value>
int32_t readOut(const char* function, T* out, uint32_t timeout, Value value)
{
    return deviceCall(function, [&](Camera& cam) {
        if (!out)
            return int32_t{RC_BAD_PARAMETER};
        *out = value(cam);
        return int32_t{RC_OK};
    }, Out{out}, timeout);
}

template <typename T>
int32_t readRegister(const char* function, const Register<T>& reg, T* out, uint32_t timeout)
{
    return readOut(function, out, timeout, reg.field);
}

// A value outside the register's limits is refused and changes nothing.
template <typename T>
int32_t writeRegister(const char* function, const Register<T>& reg, T value, uint32_t timeout)
{
    return deviceCall(function, [&](Camera& cam) {
        if (value < reg.min || value > reg.max)
            return int32_t{RC_BAD_PARAMETER};
        reg.field(cam) = value;
        sim().settingsChanged();
        sim().keepPowerState(cam);
        return int32_t{RC_OK};
    }, value, timeout);
}

const char* listedText(Simulation& s, int32_t index, char (SimCamInfo::*text)[64])
{
    const Camera* cam = s.listedCamera(index);
    return cam ? cam->info.*text : "";
}

}  // namespace

// ============================ library and enumeration ============================

extern "C" int32_t vx_initialize(int32_t pipeBytes, int32_t frameBytes)
{
    return libraryCall<int32_t>(__func__, [&](Simulation& s) {
        if (pipeBytes <= 0 || frameBytes <= 0)
            return int32_t{RC_BAD_PARAMETER};
        s.pipe.reset(static_cast<size_t>(pipeBytes));
        s.transferBytes = frameBytes;
        return int32_t{RC_OK};
    }, pipeBytes, frameBytes);
}

extern "C" int32_t vx_enumdevices(void)
{
    return lifecycleCall(__func__, [](Simulation& s, std::unique_lock<std::mutex>& lock) {
        s.closeDevice(lock);  // a rescan invalidates open handles
        s.listed.clear();
        for (size_t i = 0; i < s.cameras.size(); ++i)
            if (s.cameras[i].present)
                s.listed.push_back(static_cast<int32_t>(i));
        return static_cast<int32_t>(s.listed.size());
    });
}

extern "C" const char* vx_getproductname(int32_t index)
{
    return textCall(__func__, index, [&](Simulation& s) { return listedText(s, index, &SimCamInfo::product); });
}

extern "C" const char* vx_getserialnumber(int32_t index)
{
    return textCall(__func__, index, [&](Simulation& s) { return listedText(s, index, &SimCamInfo::serial); });
}

extern "C" const char* vx_getvendorname(int32_t index)
{
    return textCall(__func__, index, [&](Simulation& s) { return listedText(s, index, &SimCamInfo::vendor); });
}

extern "C" uint16_t vx_getmcu1version(int32_t index)
{
    return libraryCall<uint16_t>(__func__, [&](Simulation& s) {
        const Camera* cam = s.listedCamera(index);
        return cam ? cam->info.mcu1Version : uint16_t{0};
    }, index);
}

extern "C" int32_t vx_currentdeviceindex(void)
{
    return libraryCall<int32_t>(__func__, [](Simulation& s) { return s.current; });
}

extern "C" int32_t vx_opendevicebyindex(int32_t index)
{
    return lifecycleCall(__func__, [&](Simulation& s, std::unique_lock<std::mutex>&) { return s.openDevice(index); },
                         index);
}

extern "C" int32_t vx_closedevice(void)
{
    return lifecycleCall(__func__, [](Simulation& s, std::unique_lock<std::mutex>& lock) {
        if (s.current < 0)
            return int32_t{RC_NO_DEVICE};
        s.closeDevice(lock);
        return int32_t{RC_OK};
    });
}

extern "C" int32_t vx_setpacketlength(int32_t frameBytes)
{
    return libraryCall<int32_t>(__func__, [&](Simulation& s) {
        if (s.current >= 0)
            return int32_t{RC_ALREADY_OPEN};
        if (frameBytes <= 0)
            return int32_t{RC_BAD_PARAMETER};
        s.transferBytes = frameBytes;
        return int32_t{RC_OK};
    }, frameBytes);
}

extern "C" uint16_t vx_libversion(void)
{
    return libraryCall<uint16_t>(__func__, [](Simulation&) { return kLibVersion; });
}

extern "C" const char* vx_geterrorstring(int32_t result)
{
    return textCall(__func__, result, [&](Simulation&) { return errorText(result); });
}

extern "C" const char* vx_getsensorname(uint16_t sensorType)
{
    return textCall(__func__, sensorType, [&](Simulation&) { return sensorName(sensorType); });
}

extern "C" const char* vx_geti2cstring(uint8_t i2cStatus)
{
    return textCall(__func__, i2cStatus, [&](Simulation&) { return i2cStatusText(i2cStatus); });
}

// ================================= device calls ==================================

extern "C" int32_t vx_getpacketlength(int32_t* frameBytes, uint32_t timeout)
{
    return readOut(__func__, frameBytes, timeout, [](Camera& c) { return c.info.frameBytes; });
}

extern "C" int32_t vx_getsensortype(uint16_t* sensorType, uint16_t* pixelCount, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        if (!sensorType || !pixelCount)
            return int32_t{RC_BAD_PARAMETER};
        *sensorType = cam.info.sensorType;
        *pixelCount = cam.info.pixelCount;
        return int32_t{RC_OK};
    }, Out{sensorType}, Out{pixelCount}, timeout);
}

extern "C" int32_t vx_getmcu2version(uint16_t* version, uint32_t timeout)
{
    return readOut(__func__, version, timeout, [](Camera& c) { return c.info.mcu2Version; });
}

extern "C" int32_t vx_getmcu2sensortype(uint16_t* sensorType, uint32_t timeout)
{
    return readOut(__func__, sensorType, timeout, [](Camera& c) { return c.info.mcu2SensorType; });
}

extern "C" int32_t vx_customfirmware(uint32_t* custom, uint32_t timeout)
{
    return readOut(__func__, custom, timeout, [](Camera& c) { return c.info.customFirmware; });
}

extern "C" int32_t vx_getstate(uint8_t* state, uint32_t timeout)
{
    return readOut(__func__, state, timeout, [](Camera& c) { return c.state; });
}

// Only the running bit is kept.
extern "C" int32_t vx_setstate(uint8_t state, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        cam.state = state & 1;
        sim().stopAsked = (state & 1) == 0;
        sim().settingsChanged();
        sim().keepPowerState(cam);
        return int32_t{RC_OK};
    }, state, timeout);
}

extern "C" int32_t vx_getmode(uint8_t* mode, uint32_t t) { return readRegister(__func__, kMode, mode, t); }
extern "C" int32_t vx_setmode(uint8_t mode, uint32_t t) { return writeRegister(__func__, kMode, mode, t); }
extern "C" int32_t vx_getinttime(uint32_t* us, uint32_t t) { return readRegister(__func__, kIntTime, us, t); }
extern "C" int32_t vx_setinttime(uint32_t us, uint32_t t) { return writeRegister(__func__, kIntTime, us, t); }
extern "C" int32_t vx_getadcconfig(uint16_t* cfg, uint32_t t) { return readRegister(__func__, kAdcConfig, cfg, t); }
extern "C" int32_t vx_setadcconfig(uint16_t cfg, uint32_t t) { return writeRegister(__func__, kAdcConfig, cfg, t); }
extern "C" int32_t vx_getadcpga1(uint16_t* gain, uint32_t t) { return readRegister(__func__, kGain, gain, t); }
extern "C" int32_t vx_setadcpga1(uint16_t gain, uint32_t t) { return writeRegister(__func__, kGain, gain, t); }
extern "C" int32_t vx_getadcoffset1(uint16_t* word, uint32_t t) { return readRegister(__func__, kOffset, word, t); }
extern "C" int32_t vx_setadcoffset1(uint16_t word, uint32_t t) { return writeRegister(__func__, kOffset, word, t); }
extern "C" int32_t vx_geti2cfreq(uint8_t* index, uint32_t t) { return readRegister(__func__, kI2cFreq, index, t); }
extern "C" int32_t vx_seti2cfreq(uint8_t index, uint32_t t) { return writeRegister(__func__, kI2cFreq, index, t); }

extern "C" int32_t vx_geti2cstat(uint8_t* i2cStatus, uint32_t timeout)
{
    return readOut(__func__, i2cStatus, timeout, [](Camera& c) { return c.bus.status(); });
}

extern "C" int32_t vx_savesettings(uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        return int32_t{saveSettings(cam.info.serial, cam.settings) ? RC_OK : RC_STORE_FAILED};
    }, timeout);
}

extern "C" int32_t vx_readi2c(uint8_t address, uint8_t* buffer, uint16_t* length, uint8_t* i2cStatus,
                              uint32_t timeout)
{
    const std::string requested = length ? "&" + std::to_string(*length) : "null";
    return deviceCall(__func__, [&](Camera& cam) {
        if (!length || !i2cStatus || (!buffer && *length != 0))
            return int32_t{RC_BAD_PARAMETER};
        *i2cStatus = cam.bus.read(address, buffer, *length);
        sim().keepPowerState(cam);  // the register pointer moved on
        if (*i2cStatus != I2C_OK) {
            *length = 0;
            return int32_t{RC_I2C_FAILED};
        }
        if (auto& reported = sim().i2cReported) {
            *length = *reported;
            reported.reset();
        }
        return int32_t{RC_OK};
    }, address, requested, Out{i2cStatus}, timeout);
}

extern "C" int32_t vx_writei2c(uint8_t address, const uint8_t* buffer, uint16_t length, uint8_t* i2cStatus,
                               uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        if (!i2cStatus || (!buffer && length != 0))
            return int32_t{RC_BAD_PARAMETER};
        *i2cStatus = cam.bus.write(address, buffer, length);
        sim().keepPowerState(cam);
        return int32_t{*i2cStatus == I2C_OK ? RC_OK : RC_I2C_FAILED};
    }, address, Out{buffer}, length, Out{i2cStatus}, timeout);
}

// ================================== frame pipe ===================================

extern "C" uint32_t vx_getfps(void)
{
    if (const auto r = pipeHook<uint32_t>(__func__, __func__))
        return *r;
    return sim().pipe.bytesPerSecond();
}

extern "C" int32_t vx_getpipe(void* buffer, int32_t bytes)
{
    const bool fillQuery = !buffer && bytes == 0;
    if (const auto r = pipeHook<int32_t>(__func__, fillQuery ? "vx_getpipe(null,0)" : __func__, buffer ? "buf" : "null",
                                         bytes))
        return *r;
    FramePipe& pipe = sim().pipe;
    if (fillQuery)
        return static_cast<int32_t>(std::min<size_t>(pipe.bytesWaiting(), INT32_MAX));
    if (!buffer || bytes <= 0)
        return 0;
    if (const uint32_t hold = sim().nextReadHoldUs.exchange(0); hold > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(hold));
    return pipe.pop(buffer, static_cast<size_t>(bytes));
}

extern "C" int32_t vx_waitforpipe(uint32_t milliseconds)
{
    ++sim().waitCalls;
    if (const auto r = pipeHook<int32_t>(__func__, __func__, milliseconds))
        return *r;
    sim().pipe.waitForFrame(std::chrono::milliseconds(milliseconds));
    return RC_OK;
}
