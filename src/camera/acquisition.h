// The acquisition core: how the programs that read lines outside the window (the tool's
// stream and capture, the GStreamer element, the Python module) open a camera, set it
// up, take its lines and end, by one set of rules:
//  - open by index or serial number, with the camera's frame size adopted against the
//    size the library was last given (the library takes a new one only while closed),
//    and a frame the pipe could never hold refused;
//  - each setting written as the window's control writes it, and read back;
//  - lines taken through the line reader with its account of the lines lost; reads that
//    keep failing end the stream after a second, naming the call; no line within the
//    timeout ends it naming why (a camera that fails vx_getstate is gone, one that
//    answers sent nothing); without a timeout (Ext. Trigger) vx_getstate is still asked
//    once a second while nothing comes, so an unplug ends it too;
//  - acquisition stopped, the account finished and the camera closed on every path.
// The window and the console sample make their own calls: they are the lesson.
//
// Nothing here prints: each failure comes back as a call and its result, or a one-line
// message, which each program shows in its own way.
#pragma once

#include "camera/camerawords.h"
#include "camera/linereader.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

// The window's pipe, as every program gives it to vx_initialize.
inline constexpr int32_t kPipeBytes = SizeConst::_1M;

// A library call that failed: its name and its result.
struct CallFailure {
    std::string call;
    int32_t result = 0;
};
// "<call> failed: <result> <the library's text for it>".
std::string FailureText(const CallFailure& failure);

// Why the core stopped or refused: the line to show, and the call where one failed.
struct Refused {
    std::string message;
    std::optional<CallFailure> failed;
};
Refused RefusedBy(const CallFailure& failure);

// --- the library and the camera -------------------------------------------------------

// vx_initialize with the pipe and the frame size the window gives. The library wants it
// once, before any other call: a program calls InitialiseLibraryOnce(); InitialiseLibrary()
// starts the library afresh (a tool command, or a test that reset the stand-in).
void InitialiseLibrary();
void InitialiseLibraryOnce();

// The camera a program acts on: an index in the list, or a serial number.
using DeviceChoice = std::variant<int32_t, std::string>;

struct OpenedCamera {
    int32_t index = -1;
    int32_t frameBytes = 0;
};
// Why vx_enumdevices found none: "no camera found", with the result where it was one.
Refused NoCamera(int32_t count);
// The cameras listed, the chosen one opened with its frame size adopted. On a refusal no
// camera is open.
std::variant<OpenedCamera, Refused> OpenCamera(const DeviceChoice& choice);
// No defined result.
void CloseCamera();

// --- settings ------------------------------------------------------------------------

enum class Setting { Mode, Exposure, Gain, Offset, FullScale, State };

struct Assignment {
    Setting setting;
    int64_t value;  // the mode, the microseconds, the register, the position, the range's index, the running bit
};

// Written as the window's control writes it.
std::optional<CallFailure> WriteSetting(const Assignment& a);
// As the camera reports it, in the units of Assignment (the mode and the state as the
// bytes read).
std::optional<CallFailure> ReadSetting(Setting setting, int64_t& value);

// What a program sets up before it takes lines: the mode always, each other setting only
// where given, so that one not given keeps the camera's own.
struct SettingsGiven {
    uint8_t mode = kModeFreeRunning;
    std::optional<int64_t> exposureUs, gain, offset, fullScaleIndex;
};
// Written in the order of the window's controls, each as its control writes it; the first
// failure, where one failed.
std::optional<CallFailure> WriteSettings(const SettingsGiven& given);

// How long a stream waits for a line before it ends: the timeout given; else a few
// seconds and two exposures in Free Running and One Shot; none in Ext. Trigger, where a
// trigger may not come for minutes.
std::optional<std::chrono::steady_clock::duration> LineTimeout(uint8_t mode, std::optional<int64_t> givenSeconds,
                                                               uint32_t exposureUs);

// --- the taking loop -----------------------------------------------------------------

class Acquisition {
public:
    using Clock = std::chrono::steady_clock;
    enum class Step {
        Line,     // a line is in the buffer, LastBytes() long, the rest of the frame zeros
        Nothing,  // no line within one wait of the pipe: the caller may look at its own ends
        Ended,    // the stream cannot go on: Ending() says why
    };

    // `what` names a line in the message for a timeout ("line", or "frame").
    Acquisition(int32_t frameBytes, uint8_t mode, std::optional<Clock::duration> timeout, const char* what = "line");
    // Stops acquisition where Stop() was not called.
    ~Acquisition();
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // Starts acquisition where it is not running (in One Shot again for each line), then
    // takes one line into `frame` (frameBytes long) or waits for it.
    Step Take(uint8_t* frame);
    const Refused& Ending() const { return ending_; }
    int32_t LastBytes() const { return lastBytes_; }

    // Acquisition stopped and the account of lost lines finished (the time since the last
    // line counts); the failure of vx_setstate, where it failed.
    std::optional<CallFailure> Stop();

    const LineReader& Reader() const { return reader_; }
    LineReader& Reader() { return reader_; }
    int32_t FrameBytes() const { return frameBytes_; }

    // Reads that keep failing this long end the stream; a camera that sends nothing is
    // asked whether it is still there this often.
    static constexpr auto kFailingReads = std::chrono::seconds(1);
    static constexpr auto kPresenceCheck = std::chrono::seconds(1);

private:
    Step End(Refused why);
    std::optional<Step> NothingFor(Clock::time_point now);

    int32_t frameBytes_;
    uint8_t mode_;
    std::optional<Clock::duration> timeout_;
    const char* what_;
    LineReader reader_;
    bool started_ = false;
    bool stopped_ = false;
    bool lineSinceStart_ = false;
    bool failing_ = false;
    Clock::time_point failingSince_;
    Clock::time_point lastLine_;
    Clock::time_point lastPresenceCheck_;
    int32_t lastBytes_ = 0;
    Refused ending_;
};

// "lines lost: about A, at least L (the pipe was found full N times)"; empty where none was.
std::string LossText(const LineReader::Loss& lost);
