#include "acquisition.h"

#include "camera/showntext.h"
#include "unitlib.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>

namespace {

// The frame size the library was given last, by vx_initialize or vx_setpacketlength: the
// one it reads frames in, whatever the camera's.
std::atomic<int32_t> frameBytesGiven{SizeConst::_2K};

std::string Decimal(double value)
{
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1).ptr;
    return std::string(text, end);
}

Refused Refusal(std::string message) { return {std::move(message), std::nullopt}; }

// The index of the chosen camera in a list of `count`, or why there is none.
std::variant<int32_t, Refused> IndexOf(const DeviceChoice& choice, int32_t count)
{
    if (const auto* index = std::get_if<int32_t>(&choice)) {
        if (*index >= 0 && *index < count)
            return *index;
        return Refusal("no camera " + std::to_string(*index) + ": " + std::to_string(count) + " found");
    }
    const std::string& serial = std::get<std::string>(choice);
    for (int32_t i = 0; i < count; ++i)
        if (const char* text = vx_getserialnumber(i); text && serial == text)
            return i;
    return Refusal("no camera with this serial number (" + Quoted(serial) + ")");
}

}  // namespace

std::string FailureText(const CallFailure& failure)
{
    return failure.call + " failed: " + std::to_string(failure.result) + " " +
           Utf8(LibText(vx_geterrorstring(failure.result)));
}

Refused RefusedBy(const CallFailure& failure) { return {FailureText(failure), failure}; }

Refused NoCamera(int32_t count)
{
    // Below 1 means none; a negative count may be a result code, and is shown as one.
    if (count < 0)
        return {"no camera found (" + FailureText({"vx_enumdevices", count}) + ")", CallFailure{"vx_enumdevices", count}};
    return Refusal("no camera found");
}

void InitialiseLibrary()
{
    vx_initialize(kPipeBytes, SizeConst::_2K);  // no result the program relies on
    frameBytesGiven = SizeConst::_2K;
}

void InitialiseLibraryOnce()
{
    static std::once_flag once;
    std::call_once(once, InitialiseLibrary);
}

std::variant<OpenedCamera, Refused> OpenCamera(const DeviceChoice& choice)
{
    const int32_t count = vx_enumdevices();
    if (count < 1)
        return NoCamera(count);
    const auto index = IndexOf(choice, count);
    if (const auto* why = std::get_if<Refused>(&index))
        return *why;
    OpenedCamera camera{std::get<int32_t>(index), 0};
    if (const int32_t rc = vx_opendevicebyindex(camera.index); rc != RET_OK)
        return RefusedBy({"vx_opendevicebyindex", rc});
    if (const int32_t rc = vx_getpacketlength(&camera.frameBytes, CALL_TIMEOUT); rc != RET_OK) {
        CloseCamera();
        return RefusedBy({"vx_getpacketlength", rc});
    }
    if (camera.frameBytes <= 0 || camera.frameBytes > kPipeBytes) {
        CloseCamera();
        return Refusal("the camera reports a frame size of " + std::to_string(camera.frameBytes) + " bytes");
    }
    // The library reads frames of the size it was given last: a camera that sends another
    // is closed, the size given, and opened again, as the window does.
    if (camera.frameBytes != frameBytesGiven) {
        CloseCamera();
        vx_setpacketlength(camera.frameBytes);  // no defined result: the open below tells
        frameBytesGiven = camera.frameBytes;
        if (const int32_t rc = vx_opendevicebyindex(camera.index); rc != RET_OK)
            return RefusedBy({"vx_opendevicebyindex", rc});
    }
    return camera;
}

void CloseCamera() { vx_closedevice(); }

std::optional<CallFailure> WriteSetting(const Assignment& a)
{
    int32_t rc = RET_OK;
    const char* call = "";
    switch (a.setting) {
    case Setting::Mode:
        rc = vx_setmode(static_cast<uint8_t>(a.value), CALL_TIMEOUT), call = "vx_setmode";
        break;
    case Setting::Exposure:
        rc = vx_setinttime(static_cast<uint32_t>(a.value), CALL_TIMEOUT), call = "vx_setinttime";
        break;
    case Setting::Gain:
        rc = vx_setadcpga1(static_cast<uint16_t>(a.value), CALL_TIMEOUT), call = "vx_setadcpga1";
        break;
    case Setting::Offset:
        rc = vx_setadcoffset1(OffsetWord(static_cast<int32_t>(a.value)), CALL_TIMEOUT), call = "vx_setadcoffset1";
        break;
    case Setting::FullScale:
        rc = vx_setadcconfig(FullScaleWord(static_cast<int>(a.value)), CALL_TIMEOUT), call = "vx_setadcconfig";
        break;
    case Setting::State:
        rc = vx_setstate(static_cast<uint8_t>(a.value), CALL_TIMEOUT), call = "vx_setstate";
        break;
    }
    if (rc != RET_OK)
        return CallFailure{call, rc};
    return std::nullopt;
}

std::optional<CallFailure> ReadSetting(Setting setting, int64_t& value)
{
    uint8_t byte = 0;
    uint16_t word = 0;
    uint32_t us = 0;
    int32_t rc = RET_OK;
    const char* call = "";
    switch (setting) {
    case Setting::Mode:
        rc = vx_getmode(&byte, CALL_TIMEOUT), call = "vx_getmode", value = byte;
        break;
    case Setting::Exposure:
        rc = vx_getinttime(&us, CALL_TIMEOUT), call = "vx_getinttime", value = us;
        break;
    case Setting::Gain:
        rc = vx_getadcpga1(&word, CALL_TIMEOUT), call = "vx_getadcpga1", value = word;
        break;
    case Setting::Offset:
        rc = vx_getadcoffset1(&word, CALL_TIMEOUT), call = "vx_getadcoffset1", value = OffsetPosition(word);
        break;
    case Setting::FullScale:
        rc = vx_getadcconfig(&word, CALL_TIMEOUT), call = "vx_getadcconfig", value = FullScaleIndex(word);
        break;
    case Setting::State:
        rc = vx_getstate(&byte, CALL_TIMEOUT), call = "vx_getstate", value = byte;
        break;
    }
    if (rc != RET_OK)
        return CallFailure{call, rc};
    return std::nullopt;
}

std::optional<CallFailure> WriteSettings(const SettingsGiven& given)
{
    const std::pair<Setting, std::optional<int64_t>> inOrder[] = {{Setting::Mode, given.mode},
                                                                  {Setting::Exposure, given.exposureUs},
                                                                  {Setting::Gain, given.gain},
                                                                  {Setting::Offset, given.offset},
                                                                  {Setting::FullScale, given.fullScaleIndex}};
    for (const auto& [setting, value] : inOrder)
        if (value)
            if (auto failed = WriteSetting({setting, *value}))
                return failed;
    return std::nullopt;
}

std::optional<std::chrono::steady_clock::duration> LineTimeout(uint8_t mode, std::optional<int64_t> givenSeconds,
                                                               uint32_t exposureUs)
{
    if (givenSeconds)
        return std::chrono::seconds(*givenSeconds);
    if (mode == kModeExtTrigger)
        return std::nullopt;
    return std::chrono::seconds(3) + 2 * std::chrono::microseconds(exposureUs);
}

// --- the taking loop -----------------------------------------------------------------

Acquisition::Acquisition(int32_t frameBytes, uint8_t mode, std::optional<Clock::duration> timeout, const char* what)
    : frameBytes_(frameBytes), mode_(mode), timeout_(timeout), what_(what), reader_(kPipeBytes, frameBytes)
{
    lastLine_ = lastPresenceCheck_ = Clock::now();
}

Acquisition::~Acquisition()
{
    if (started_ && !stopped_)
        vx_setstate(0, CALL_TIMEOUT);  // a path that did not stop: no one to tell of a failure
}

Acquisition::Step Acquisition::End(Refused why)
{
    ending_ = std::move(why);
    return Step::Ended;
}

Acquisition::Step Acquisition::Take(uint8_t* frame)
{
    // One Shot delivers one line a start: it is started again for each.
    if (!started_ || (mode_ == kModeOneShot && lineSinceStart_)) {
        if (const auto failed = WriteSetting({Setting::State, 1}))
            return End(RefusedBy(*failed));
        if (!started_)
            reader_.Started();
        started_ = true;
        lineSinceStart_ = false;
    }
    const int32_t bytes = reader_.Take(frame);
    // The reader's own time of the look serves: a line a clock read fewer.
    const auto now = bytes > 0 ? reader_.LastLook() : Clock::now();
    if (bytes > 0) {
        if (bytes < frameBytes_)  // a short frame: the rest of it is zeros
            std::fill(frame + bytes, frame + frameBytes_, uint8_t{0});
        lastBytes_ = bytes;
        lastLine_ = lastPresenceCheck_ = now;
        lineSinceStart_ = true;
        failing_ = false;
        return Step::Line;
    }
    if (bytes < 0) {
        if (!failing_)
            failing_ = true, failingSince_ = now;
        if (now - failingSince_ >= kFailingReads)
            return End(RefusedBy({"vx_getpipe", bytes}));
    }
    if (const auto ended = NothingFor(now))
        return *ended;
    return Step::Nothing;
}

// No line for a while: a camera that was unplugged fails vx_getstate (the one sign the
// library gives, unitlib.h); one still there sent nothing.
std::optional<Acquisition::Step> Acquisition::NothingFor(Clock::time_point now)
{
    const bool timedOut = timeout_ && now - lastLine_ >= *timeout_;
    if (!timedOut && now - lastPresenceCheck_ < kPresenceCheck)
        return std::nullopt;
    lastPresenceCheck_ = now;
    int64_t state = 0;
    if (const auto failed = ReadSetting(Setting::State, state))
        return End(RefusedBy(*failed));
    if (!timedOut)
        return std::nullopt;
    const double seconds = std::chrono::duration<double>(*timeout_).count();
    return End({std::string("no ") + what_ + " for " + Decimal(seconds) + " s in " + kModeNames[mode_ % 3], std::nullopt});
}

std::optional<CallFailure> Acquisition::Stop()
{
    if (stopped_)
        return std::nullopt;
    stopped_ = true;
    // Stopped first, so that the account ends where the lines end: a pipe found full now
    // lost lines since the last read, and none come after.
    const auto failed = started_ ? WriteSetting({Setting::State, 0}) : std::nullopt;
    reader_.Finish();
    return failed;
}

std::string LossText(const LineReader::Loss& lost)
{
    if (lost.about == 0)
        return {};
    std::string text = "lines lost: about " + std::to_string(lost.about);
    if (lost.atLeast > 0)
        text += ", at least " + std::to_string(lost.atLeast);
    return text + " (the pipe was found full " + std::to_string(lost.times) + " times)";
}
