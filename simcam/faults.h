// Faults on demand and the call log of the simulated library.
//
// Faults: results scripted by a test (simcam_control.h) or named in VEXLO_SIMCAM_FAIL;
// a scripted call returns its result and does nothing else. The log: every call as it
// was made, "vx_setadcpga1(32,1000)". Both are guarded by the simulation's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace simcam {

class Faults {
public:
    // "vx_getsensortype=-4,vx_opendevicebyindex=-6": each named function fails with its
    // code, for good; a text function hands out no text at all.
    void parse(const std::string& faults);
    // The next `times` calls (< 0: all) after `skip` calls that run as usual.
    void script(const std::string& function, int32_t result, int32_t times, int32_t skip = 0);
    void scriptText(const std::string& function, const char* text, int32_t times);
    // The scripted result of this call, if any; counts the call against its script.
    std::optional<int32_t> take(const char* function);
    // True with `text` set when this text call is scripted.
    bool takeText(const char* function, const char*& text);
    void clear();

    // Set once a pipe function is scripted: until then pipe calls skip the lock.
    std::atomic<bool> pipeScripted{false};

private:
    struct Script {
        int32_t result = 0;
        int32_t times = 0;  // < 0: until reset
        int32_t skip = 0;
    };
    struct TextScript {
        bool isNull = false;
        std::string text;
        int32_t times = 0;
    };
    std::map<std::string, Script> scripts_;
    std::map<std::string, TextScript> textScripts_;
};

// An output argument in the log: "&", or "null" when none was passed.
struct Out {
    const void* p;
};

class CallLog {
public:
    // 0 off, 1 every call but the frame pipe's, 2 the pipe's too.
    std::atomic<int32_t> level{0};
    std::vector<std::string> calls;

    template <typename... Args>
    void add(int32_t minLevel, const char* function, const Args&... args)
    {
        if (level < minLevel)
            return;
        std::string entry = function;
        entry += '(';
        bool first = true;
        ((entry += (first ? "" : ","), entry += text(args), first = false), ...);
        entry += ')';
        calls.push_back(std::move(entry));
    }

private:
    static std::string text(Out o) { return o.p ? "&" : "null"; }
    static std::string text(const char* s) { return s ? s : "null"; }
    static std::string text(const std::string& s) { return s; }
    template <typename T>
    static std::string text(T v) requires std::is_integral_v<T>
    {
        return std::to_string(+v);
    }
};

}  // namespace simcam
