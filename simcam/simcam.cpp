// The simulated camera library: the 40 functions of libvexlopi.so.1 over a few
// simulated cameras, plus the test-only controls of simcam_control.h.
//
// Locking: one mutex guards the cameras, the scripts and the call log; the frame
// pipe has its own, so the acquisition thread's pipe calls never wait for a device call
// of the main thread. The producer thread runs while a device is open.
#include "../src/unitlib.h"
#include "framepipe.h"
#include "i2cbus.h"
#include "lineprofile.h"
#include "settingsstore.h"
#include "simcam_control.h"
#include "tables.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace simcam {

namespace {

constexpr int32_t kDefaultCameras = 2;
constexpr int32_t kMaxCameras = 16;
constexpr int32_t kDefaultPipeBytes = 1024000;
constexpr int32_t kDefaultTransferBytes = 2048;
constexpr uint32_t kDefaultReadoutUs = 50;  // 20,000 lines per second at most
constexpr uint32_t kDefaultTriggerHz = 50;
constexpr uint64_t kMaxBurstLines = 20000;  // lines produced in one go after a stall

using Clock = std::chrono::steady_clock;

// One simulated camera, kept across close and open: `settings` stays in memory when the device is
// closed and is replaced at the next open only if a stored file can be loaded. `present` turns
// false on unplug, and only a rebuild of the camera list by simcam_reset brings a present camera
// back.
struct Camera {
    SimCamInfo info{};
    Settings settings;
    uint8_t state = 0;  // bit 0: running
    bool present = true;
    I2cBus bus;
};

// A prepared result for one function, consumed by Simulation::scripted. With skip 2 and times 1,
// calls one and two run normally, the third returns `result`, and from the fourth on the function
// runs normally again.
struct Script {
    int32_t result = 0;
    int32_t times = 0;  // < 0: until reset
    int32_t skip = 0;   // calls that pass before the script takes effect
};

// The text counterpart of Script. `isNull` keeps a scripted null pointer apart from a scripted
// empty string, which `text` alone could not express.
struct TextScript {
    bool isNull = false;
    std::string text;
    int32_t times = 0;
};

// Log arguments: numbers as decimal, outputs as "&", buffers as "buf"/"null".
struct Out {
    const void* p;
};
std::string logArg(Out o) { return o.p ? "&" : "null"; }
std::string logArg(const char* s) { return s ? s : "null"; }
std::string logArg(const std::string& s) { return s; }
// Limited to integral types, so a raw output pointer such as uint32_t* matches no overload here
// and has to be wrapped in Out; the log then shows whether it was null, never an address.
template <typename T>
std::string logArg(T v) requires std::is_integral_v<T>
{
    return std::to_string(+v);
}

// Uses up one application of a script and tells whether it still applies. A count of 2 gives true,
// true, then false; a negative count is left as it is and so never runs out.
bool takeScript(int32_t& times)
{
    if (times == 0)
        return false;
    if (times > 0)
        --times;
    return true;
}

// The state behind both the vx_ calls and the simcam_ controls, held as one static object by
// sim(). Apart from the constructor and destructor, the methods expect the caller to hold m, and
// none of them locks it except produce(), which runs on its own thread. Opening, closing and
// rebuilding the cameras need `lifecycle` as well.
class Simulation {
public:
    // Runs at the first use of sim(), so the environment is read once, at that moment, and later
    // changes to it have no effect.
    Simulation()
    {
        int32_t count = kDefaultCameras;
        if (const char* env = std::getenv("VEXLO_SIMCAM_CAMERAS"); env && *env) {
            int32_t n = 0;
            const auto [end, ec] = std::from_chars(env, env + std::strlen(env), n);
            // The whole text must be a number that fits, otherwise the default count stays: "3"
            // gives 3, "40" is clamped to 16, "-1" becomes 0, and "2x" leaves 2.
            if (ec == std::errc() && *end == '\0')
                count = std::clamp(n, 0, kMaxCameras);
        }
        setUpCameras(count);
        if (const char* env = std::getenv("VEXLO_SIMCAM_FAIL"))
            parseFaults(env);
    }

    ~Simulation()
    {
        // The producer has to be joined here: destroying a std::thread that is still joinable ends
        // the process through std::terminate.
        std::lock_guard life(lifecycle);
        std::unique_lock lock(m);
        closeDevice(lock);
    }

    // ---- state, guarded by m -------------------------------------------------
    std::mutex m;
    std::vector<Camera> cameras;
    std::vector<int32_t> listed;  // device index -> camera, as of the last enumeration
    // An index into `listed`, not into `cameras`; -1 while no device is open.
    int32_t current = -1;         // open device index
    int32_t transferBytes = kDefaultTransferBytes;
    std::map<std::string, Script> scripts;
    std::map<std::string, TextScript> textScripts;
    // A one-time override of the length vx_readi2c reports; the next successful read takes it and
    // clears it.
    std::optional<uint16_t> i2cReported;
    // Atomic because pipeHook reads it without m.
    std::atomic<int32_t> logLevel{0};
    // Held across open, close, enumeration and reset, so that two threads can never
    // run two producers; taken before m.
    std::mutex lifecycle;
    std::vector<std::string> calls;

    FramePipe pipe{kDefaultPipeBytes};
    // Tells pipe calls, without taking m, that a script for one of them may exist. It stays set
    // after such a script has run out, until simcam_reset.
    std::atomic<bool> pipeScripted{false};
    // The two rates are atomic because their setters write them without m while the producer reads
    // them.
    std::atomic<uint32_t> readoutUs{kDefaultReadoutUs};
    std::atomic<uint32_t> triggerHz{kDefaultTriggerHz};
    std::atomic<uint64_t> linesProduced{0};
    std::atomic<uint64_t> waitCalls{0};  // every vx_waitforpipe, scripted ones included

    // The initial list maps each device index to the camera of the same number, so a device can be
    // opened before the first vx_enumdevices. Rebuilding `cameras` invalidates Camera pointers, so
    // a running producer must have been joined first.
    void setUpCameras(int32_t count)
    {
        cameras.clear();
        listed.clear();
        for (int32_t i = 0; i < count; ++i) {
            cameras.push_back(Camera{});
            cameras.back().info = defaultCamera(i);
            listed.push_back(i);
        }
    }

    // Reads a comma-separated list of function=code pairs. An item without '=' or with anything
    // but a whole number after it is skipped and the rest still count; when a function is named
    // twice, the later item replaces the earlier.
    void parseFaults(const std::string& faults)
    {
        // "vx_getsensortype=-4,vx_opendevicebyindex=-6"
        size_t pos = 0;
        while (pos < faults.size()) {
            // find returns npos for the last item, and min turns that into the end of the text.
            const size_t comma = std::min(faults.find(',', pos), faults.size());
            const std::string item = faults.substr(pos, comma - pos);
            const size_t eq = item.find('=');
            int32_t code = 0;
            if (eq != std::string::npos) {
                const char* first = item.data() + eq + 1;
                const char* last = item.data() + item.size();
                const auto [end, ec] = std::from_chars(first, last, code);
                if (ec == std::errc() && end == last)
                    setFault(item.substr(0, eq), code);
            }
            pos = comma + 1;
        }
    }

    // A failing text function hands out no text at all; every other function returns the code.
    void setFault(const std::string& function, int32_t code)
    {
        static const std::string textFunctions[] = {"vx_getproductname", "vx_getserialnumber", "vx_getvendorname",
                                                    "vx_geterrorstring", "vx_getsensorname",  "vx_geti2cstring"};
        // The -1 makes the fault last until it is replaced or simcam_reset clears it. For a text
        // function the code itself is dropped: "vx_getserialnumber=-4" makes that call return
        // null.
        if (std::find(std::begin(textFunctions), std::end(textFunctions), function) != std::end(textFunctions))
            textScripts[function] = TextScript{true, "", -1};
        else
            setScript(function, code, -1);
    }

    // Replaces an earlier script of the same function, including what was left of its counts.
    void setScript(const std::string& function, int32_t result, int32_t times, int32_t skip = 0)
    {
        scripts[function] = Script{result, times, skip};
        // rfind at position 0 tests for a prefix, so the separate key "vx_getpipe(null,0)" raises
        // the flag as well. Without the flag, pipe calls would pass by their scripts unless
        // logging is at level 2.
        if (function.rfind("vx_getfps", 0) == 0 || function.rfind("vx_getpipe", 0) == 0 ||
            function.rfind("vx_waitforpipe", 0) == 0)
            pipeScripted = true;
    }

    // The result to return in place of the real call, or nothing when the call should run. Asking
    // has a side effect, as it uses up a skip or a count, so it must happen exactly once per call.
    std::optional<int32_t> scripted(const char* function)
    {
        const auto it = scripts.find(function);
        if (it == scripts.end())
            return std::nullopt;
        if (it->second.skip > 0) {
            --it->second.skip;
            return std::nullopt;
        }
        if (!takeScript(it->second.times))
            return std::nullopt;
        return it->second.result;
    }

    // Returns true with `text` set when a text function is scripted.
    bool scriptedText(const char* function, const char*& text)
    {
        // The return value, not `text`, says whether a script applied, since a scripted text may
        // itself be null. The pointer handed out refers to the map entry and holds until that
        // entry is replaced or cleared.
        const auto it = textScripts.find(function);
        if (it == textScripts.end() || !takeScript(it->second.times))
            return false;
        text = it->second.isNull ? nullptr : it->second.text.c_str();
        return true;
    }

    // Appends an entry such as "vx_setmode(2,100)" or "vx_getmode(&,100)" when the log level is at
    // least `level`. Device and library calls use level 1 and pipe calls level 2, so level 1
    // leaves out the frequent pipe traffic.
    template <typename... Args>
    void log(int32_t level, const char* function, const Args&... args)
    {
        if (logLevel < level)
            return;
        std::string entry = function;
        entry += '(';
        bool first = true;
        ((entry += (first ? "" : ","), entry += logArg(args), first = false), ...);
        entry += ')';
        calls.push_back(std::move(entry));
    }

    // Translates a device index into a camera, or null when out of range. With cameras 0, 1 and 2
    // and number 1 unplugged before the last enumeration, `listed` is {0, 2} and device index 1
    // means camera 2.
    Camera* listedCamera(int32_t index)
    {
        if (index < 0 || index >= static_cast<int32_t>(listed.size()))
            return nullptr;
        return &cameras[static_cast<size_t>(listed[static_cast<size_t>(index)])];
    }

    // Result code for a device call and the open camera.
    int32_t openCamera(Camera*& cam)
    {
        // `cam` is set for an unplugged camera too, so callers must go by the result code and not
        // by the pointer.
        cam = current < 0 ? nullptr : listedCamera(current);
        if (!cam)
            return RC_NO_DEVICE;
        return cam->present ? RC_OK : RC_NOT_CONNECTED;
    }

    // Must follow a change the producer should notice, made under the same hold of m. The new
    // version makes it recompute the profile, and the notification wakes it from an idle wait or a
    // wait for the next line.
    void settingsChanged()
    {
        ++settingsVersion;
        producerCv.notify_all();
    }

    // The caller holds `lifecycle` and m. Checks come first, so a refused open leaves everything
    // as it was.
    int32_t openDevice(int32_t index)
    {
        if (current >= 0)
            return RC_ALREADY_OPEN;
        Camera* cam = listedCamera(index);
        if (!cam)
            return RC_BAD_INDEX;
        if (!cam->present)
            return RC_NOT_CONNECTED;
        // With no usable file the camera keeps the settings it has in memory, from the defaults or
        // from an earlier opening.
        if (const auto stored = loadSettings(cam->info.serial))
            cam->settings = *stored;
        // A newly opened camera is stopped, and frames left in the pipe are dropped, so the first
        // frame read belongs to this opening.
        cam->state = 0;
        current = index;
        pipe.clear();
        // Must be reset before the thread starts, since the previous close left it true and
        // produce() would return at once. The new thread then waits for m until the calling
        // function releases it.
        stopProducer = false;
        ++settingsVersion;
        producer = std::thread([this] { produce(); });
        return RC_OK;
    }

    // Joins the producer with the lock released, so it can finish its pass.
    void closeDevice(std::unique_lock<std::mutex>& lock)
    {
        if (current < 0)
            return;
        if (Camera* cam = listedCamera(current))
            cam->state = 0;
        // Set under m, so the producer either sees it in its loop test or is already waiting and
        // gets the notification; no wake-up is lost between the two.
        stopProducer = true;
        producerCv.notify_all();
        std::thread finished = std::move(producer);
        // The producer needs m to leave its wait or finish a pass, so joining with m held would
        // deadlock. Other device calls can slip in meanwhile, but `lifecycle`, still held by the
        // caller, keeps a second open or close out.
        lock.unlock();
        if (finished.joinable())
            finished.join();
        lock.lock();
        // Only after the join, so lines from the producer's last pass are cleared as well and none
        // appear after the close.
        current = -1;
        pipe.clear();
        pipe.wake();
    }

private:
    std::thread producer;
    bool stopProducer = false;
    std::condition_variable producerCv;
    uint64_t settingsVersion = 0;

    // The slowest of exposure, readout and, in mode 1, the trigger sets the pace. With 10000 us
    // exposure and a 50 Hz trigger the period is 20000 us; with 30000 us exposure it is 30000.
    // Both max(..., 1) guards matter: one prevents a division by zero here, the other keeps the
    // period at 1 or more for the division in produce().
    uint32_t linePeriodUs(const Camera& cam) const
    {
        const uint32_t readout = std::max<uint32_t>(readoutUs.load(), 1);
        uint32_t period = std::max(cam.settings.intTime, readout);
        if (cam.settings.mode == 1)
            period = std::max(period, 1000000u / std::max<uint32_t>(triggerHz.load(), 1));
        return period;
    }

    // The producer: the camera's sensor and USB link. Lines of the camera's own frame
    // size are cut into frames of the library's transfer size.
    void produce()
    {
        LineGenerator generator;
        std::vector<uint8_t> line;
        std::vector<uint8_t> partial;
        size_t partialFill = 0;
        // A value the counter does not have at the start, so the first running pass configures the
        // generator.
        uint64_t seenVersion = ~uint64_t{0};
        bool wasRunning = false;
        Clock::time_point next;

        std::unique_lock lock(m);
        while (!stopProducer) {
            // Looked up again in each pass, because m is released while waiting and while
            // generating, and the camera may have been unplugged or stopped in between.
            Camera* cam = nullptr;
            if (openCamera(cam) != RC_OK || !(cam->state & 1)) {
                // Forgetting the run here makes the next start wait a full period again instead of
                // catching up on the time spent stopped.
                wasRunning = false;
                producerCv.wait(lock);
                continue;
            }
            // The generator and `line` belong to this thread, so they can be used below without m;
            // only this step copies from the camera's state, and it runs under the lock.
            if (seenVersion != settingsVersion) {
                seenVersion = settingsVersion;
                const uint32_t lineBytes = static_cast<uint32_t>(std::max(cam->info.frameBytes, 0));
                generator.configure(cam->settings, cam->info.pixelCount, lineBytes);
                line.resize(lineBytes);
            }
            const auto period = std::chrono::microseconds(linePeriodUs(*cam));
            const auto now = Clock::now();
            if (!wasRunning) {
                wasRunning = true;
                next = now + period;  // the first line needs one exposure
            }
            if (now < next) {
                // Waits at least 500 us, so short periods are served in batches rather than with
                // one wake-up per line. At a 50 us period, `next` lies 50 us ahead; waking at 500
                // us makes 10 lines due. A notification ends the wait early and the loop checks
                // everything again.
                producerCv.wait_until(lock, std::max(next, now + std::chrono::microseconds(500)));
                continue;
            }
            const bool oneShot = cam->settings.mode == 0;
            // Counts the line due at `next` plus each full period since. With a 100 us period and
            // 250 us of delay that is 250 / 100 + 1 = 3 lines, and `next` moves 300 us on, to 50
            // us after now. One Shot delivers a single line however late it is.
            uint64_t due = oneShot ? 1 : std::min<uint64_t>((now - next) / period + 1, kMaxBurstLines);
            next += period * static_cast<int64_t>(due);
            // Reached when the burst limit cut the backlog: without it, a long stall would be
            // followed by one full burst after another until the schedule caught up.
            if (now - next > std::chrono::seconds(1))
                next = now + period;  // fell behind (stalled machine): start afresh
            // One Shot clears its running bit under m, before the line is made, so the next pass
            // goes idle unless a caller has started the camera again.
            if (oneShot)
                cam->state &= static_cast<uint8_t>(~1u);
            // At least 1, because deliver() would never advance with an empty frame buffer. The
            // value is copied under m as vx_initialize can change it while a device is open.
            const size_t transfer = static_cast<size_t>(std::max(transferBytes, 1));
            // Generating and pushing a burst can take a while, so device calls may run meanwhile.
            // From here to the relock, only local data, the pipe and the atomic counter are
            // touched.
            lock.unlock();
            // A new transfer size drops the partly filled frame, since its bytes were gathered for
            // the old size.
            if (partial.size() != transfer) {
                partial.assign(transfer, 0);
                partialFill = 0;
            }
            for (uint64_t k = 0; k < due && !line.empty(); ++k) {
                generator.generate(line.data());
                deliver(line, partial, partialFill);
            }
            linesProduced += due;
            lock.lock();
        }
    }

    // Treats lines as one byte stream and pushes a frame whenever `partial` is full; the rest
    // waits in it for the next line. A line of 5000 bytes with 2048-byte transfers gives two
    // frames and leaves 904 bytes, so the next line's first 1144 bytes complete the third.
    void deliver(const std::vector<uint8_t>& line, std::vector<uint8_t>& partial, size_t& fill)
    {
        // Equal sizes with nothing pending need no copy through `partial`. With bytes pending, the
        // line must take the slow path to keep the byte order.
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
};

// A function-local static, so its construction at the first call is thread-safe and happens before
// any vx_ function uses it.
Simulation& sim()
{
    static Simulation simulation;
    return simulation;
}

// A device call: logs, honours a scripted result, needs an open, connected camera.
template <typename Body, typename... Args>
int32_t deviceCall(const char* function, Body&& body, const Args&... args)
{
    // `body` runs with m held and must not lock it again, as std::mutex is not recursive. That is
    // why the setters call sim().settingsChanged() directly.
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.log(1, function, args...);
    // The script comes before the device check, so it works with no device open. The body is then
    // skipped, which leaves the caller's output variables untouched even when the scripted result
    // is RC_OK.
    if (const auto r = s.scripted(function))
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
    s.log(1, function, args...);
    if (const auto r = s.scripted(function))
        return static_cast<T>(*r);
    return body(s);
}

// Like libraryCall, but looks in textScripts: a numeric script set for a text function through
// simcam_script_result has no effect here.
template <typename Body>
const char* textCall(const char* function, int32_t arg, Body&& body)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.log(1, function, arg);
    const char* text = nullptr;
    if (s.scriptedText(function, text))
        return text;
    return body(s);
}

}  // namespace
}  // namespace simcam

using namespace simcam;

// ============================ library and enumeration ============================

extern "C" int32_t vx_initialize(int32_t pipeBytes, int32_t frameBytes)
{
    return libraryCall<int32_t>(__func__, [&](Simulation& s) {
        // Both values are checked before either is applied, so a refused call changes nothing.
        if (pipeBytes <= 0 || frameBytes <= 0)
            return int32_t{RC_BAD_PARAMETER};
        s.pipe.reset(static_cast<size_t>(pipeBytes));
        s.transferBytes = frameBytes;
        return int32_t{RC_OK};
    }, pipeBytes, frameBytes);
}

// Written out instead of using libraryCall because closeDevice has to release m while it joins the
// producer. `lifecycle` is taken first, the order used throughout. A scripted result returns
// before the close, so the open device and the old list stay.
extern "C" int32_t vx_enumdevices(void)
{
    Simulation& s = sim();
    std::lock_guard life(s.lifecycle);
    std::unique_lock lock(s.m);
    s.log(1, __func__);
    if (const auto r = s.scripted(__func__))
        return *r;
    // A rescan invalidates open handles.
    s.closeDevice(lock);
    // Only after the close: closeDevice and the producer find the open camera through `listed`,
    // and an index would point to another camera once the list is rebuilt.
    s.listed.clear();
    for (size_t i = 0; i < s.cameras.size(); ++i)
        if (s.cameras[i].present)
            s.listed.push_back(static_cast<int32_t>(i));
    return static_cast<int32_t>(s.listed.size());
}

extern "C" const char* vx_getproductname(int32_t index)
{
    return textCall(__func__, index, [&](Simulation& s) {
        const Camera* cam = s.listedCamera(index);
        return cam ? cam->info.product : "";
    });
}

extern "C" const char* vx_getserialnumber(int32_t index)
{
    return textCall(__func__, index, [&](Simulation& s) {
        const Camera* cam = s.listedCamera(index);
        return cam ? cam->info.serial : "";
    });
}

extern "C" const char* vx_getvendorname(int32_t index)
{
    return textCall(__func__, index, [&](Simulation& s) {
        const Camera* cam = s.listedCamera(index);
        return cam ? cam->info.vendor : "";
    });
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
    // Taken before libraryCall locks m. The reverse order could deadlock with a close that holds
    // `lifecycle` and relocks m after its join.
    std::lock_guard life(sim().lifecycle);
    return libraryCall<int32_t>(__func__, [&](Simulation& s) { return s.openDevice(index); }, index);
}

extern "C" int32_t vx_closedevice(void)
{
    Simulation& s = sim();
    std::lock_guard life(s.lifecycle);
    std::unique_lock lock(s.m);
    s.log(1, __func__);
    if (const auto r = s.scripted(__func__))
        return *r;
    // Tests only whether a device is open, so an unplugged camera can still be closed, while the
    // device calls answer RC_NOT_CONNECTED for it.
    if (s.current < 0)
        return RC_NO_DEVICE;
    s.closeDevice(lock);
    return RC_OK;
}

extern "C" int32_t vx_setpacketlength(int32_t frameBytes)
{
    return libraryCall<int32_t>(__func__, [&](Simulation& s) {
        // The size is fixed while a device is open; the refusal comes before the value is looked
        // at.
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

#define REQUIRE_OUT(p) \
    if (!(p))          \
        return int32_t{RC_BAD_PARAMETER};

extern "C" int32_t vx_getpacketlength(int32_t* frameBytes, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        // The macro's return leaves the lambda, and deviceCall passes the code on. As the lambda
        // runs last, a null pointer with no device open gives RC_NO_DEVICE, not RC_BAD_PARAMETER.
        REQUIRE_OUT(frameBytes);
        *frameBytes = cam.info.frameBytes;
        return int32_t{RC_OK};
    }, Out{frameBytes}, timeout);
}

extern "C" int32_t vx_getsensortype(uint16_t* sensorType, uint16_t* pixelCount, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(sensorType && pixelCount);
        *sensorType = cam.info.sensorType;
        *pixelCount = cam.info.pixelCount;
        return int32_t{RC_OK};
    }, Out{sensorType}, Out{pixelCount}, timeout);
}

extern "C" int32_t vx_getmcu2version(uint16_t* version, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(version);
        *version = cam.info.mcu2Version;
        return int32_t{RC_OK};
    }, Out{version}, timeout);
}

extern "C" int32_t vx_getmcu2sensortype(uint16_t* sensorType, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(sensorType);
        *sensorType = cam.info.mcu2SensorType;
        return int32_t{RC_OK};
    }, Out{sensorType}, timeout);
}

extern "C" int32_t vx_customfirmware(uint32_t* custom, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(custom);
        *custom = cam.info.customFirmware;
        return int32_t{RC_OK};
    }, Out{custom}, timeout);
}

extern "C" int32_t vx_getstate(uint8_t* state, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(state);
        *state = cam.state;
        return int32_t{RC_OK};
    }, Out{state}, timeout);
}

extern "C" int32_t vx_setstate(uint8_t state, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        // Keeps only the running bit, so 3 is stored as 1. The notification after it is what
        // starts an idle producer; without it the producer would sleep on.
        cam.state = state & 1;
        sim().settingsChanged();
        return int32_t{RC_OK};
    }, state, timeout);
}

extern "C" int32_t vx_getmode(uint8_t* mode, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(mode);
        *mode = cam.settings.mode;
        return int32_t{RC_OK};
    }, Out{mode}, timeout);
}

extern "C" int32_t vx_setmode(uint8_t mode, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        // As in the other setters with a range, the check precedes the store, so a refused value
        // leaves the setting and the producer alone.
        if (mode > kMaxMode)
            return int32_t{RC_BAD_PARAMETER};
        cam.settings.mode = mode;
        sim().settingsChanged();
        return int32_t{RC_OK};
    }, mode, timeout);
}

extern "C" int32_t vx_getinttime(uint32_t* microseconds, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(microseconds);
        *microseconds = cam.settings.intTime;
        return int32_t{RC_OK};
    }, Out{microseconds}, timeout);
}

extern "C" int32_t vx_setinttime(uint32_t microseconds, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        // Refuses 0 only; there is no upper limit, and long exposures simply stretch the line
        // period.
        if (microseconds < kMinIntTime)
            return int32_t{RC_BAD_PARAMETER};
        cam.settings.intTime = microseconds;
        sim().settingsChanged();
        return int32_t{RC_OK};
    }, microseconds, timeout);
}

extern "C" int32_t vx_getadcconfig(uint16_t* config, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(config);
        *config = cam.settings.adcConfig;
        return int32_t{RC_OK};
    }, Out{config}, timeout);
}

extern "C" int32_t vx_setadcconfig(uint16_t config, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        cam.settings.adcConfig = config;
        sim().settingsChanged();
        return int32_t{RC_OK};
    }, config, timeout);
}

extern "C" int32_t vx_getadcpga1(uint16_t* gain, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(gain);
        *gain = cam.settings.gain;
        return int32_t{RC_OK};
    }, Out{gain}, timeout);
}

extern "C" int32_t vx_setadcpga1(uint16_t gain, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        if (gain > kMaxGain)
            return int32_t{RC_BAD_PARAMETER};
        cam.settings.gain = gain;
        sim().settingsChanged();
        return int32_t{RC_OK};
    }, gain, timeout);
}

extern "C" int32_t vx_getadcoffset1(uint16_t* offset, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(offset);
        *offset = cam.settings.offset;
        return int32_t{RC_OK};
    }, Out{offset}, timeout);
}

extern "C" int32_t vx_setadcoffset1(uint16_t offset, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        // Allows the 8 magnitude bits and the sign bit: 0x105 is magnitude 5 with the sign bit
        // set, while 0x200 is refused.
        if (offset > kMaxOffsetWord)
            return int32_t{RC_BAD_PARAMETER};
        cam.settings.offset = offset;
        sim().settingsChanged();
        return int32_t{RC_OK};
    }, offset, timeout);
}

extern "C" int32_t vx_geti2cstat(uint8_t* i2cStatus, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(i2cStatus);
        *i2cStatus = cam.bus.status();
        return int32_t{RC_OK};
    }, Out{i2cStatus}, timeout);
}

extern "C" int32_t vx_geti2cfreq(uint8_t* freqIndex, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        REQUIRE_OUT(freqIndex);
        *freqIndex = cam.bus.freqIndex;
        return int32_t{RC_OK};
    }, Out{freqIndex}, timeout);
}

extern "C" int32_t vx_seti2cfreq(uint8_t freqIndex, uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        if (freqIndex > 1)
            return int32_t{RC_BAD_PARAMETER};
        // No settingsChanged here: the bus frequency is not part of Settings, so it neither
        // affects the lines nor gets saved by vx_savesettings.
        cam.bus.freqIndex = freqIndex;
        return int32_t{RC_OK};
    }, freqIndex, timeout);
}

extern "C" int32_t vx_savesettings(uint32_t timeout)
{
    return deviceCall(__func__, [&](Camera& cam) {
        // Runs with m held, so the settings cannot change while they are written, but device calls
        // and the producer's next pass wait for the disk. The file is read back by the next
        // openDevice.
        return int32_t{saveSettings(cam.info.serial, cam.settings) ? RC_OK : RC_STORE_FAILED};
    }, timeout);
}

extern "C" int32_t vx_readi2c(uint8_t address, uint8_t* buffer, uint16_t* length, uint8_t* i2cStatus,
                              uint32_t timeout)
{
    // Built before the call because *length is both input and output and the body overwrites it. A
    // request for 4 bytes is logged as "&4". The null test is needed here as this runs before
    // REQUIRE_OUT.
    const std::string requested = length ? "&" + std::to_string(*length) : "null";
    return deviceCall(__func__, [&](Camera& cam) {
        // `length` is tested first, so *length is read only when it is not null. A null buffer is
        // accepted for a read of zero bytes.
        REQUIRE_OUT(length && i2cStatus && (buffer || *length == 0));
        *i2cStatus = cam.bus.read(address, buffer, *length);
        // The status byte tells what went wrong on the bus, and the result code only that
        // something did. A failed read leaves a pending i2cReported for the next successful one.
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
        REQUIRE_OUT(i2cStatus && (buffer || length == 0));
        *i2cStatus = cam.bus.write(address, buffer, length);
        return int32_t{*i2cStatus == I2C_OK ? RC_OK : RC_I2C_FAILED};
    }, address, Out{buffer}, length, Out{i2cStatus}, timeout);
}

// ================================== frame pipe ===================================

namespace {
// Pipe calls skip the main lock unless a test logs or scripts them.
template <typename T, typename... Args>
std::optional<T> pipeHook(const char* function, const char* scriptKey, const Args&... args)
{
    Simulation& s = sim();
    // The usual path takes no lock. A relaxed load is enough because the flag only decides whether
    // to look: the scripts themselves are read under m.
    if (!s.pipeScripted.load(std::memory_order_relaxed) && s.logLevel < 2)
        return std::nullopt;
    std::lock_guard lock(s.m);
    s.log(2, function, args...);
    if (const auto r = s.scripted(scriptKey))
        return static_cast<T>(*r);
    return std::nullopt;
}
}  // namespace

extern "C" uint32_t vx_getfps(void)
{
    if (const auto r = pipeHook<uint32_t>(__func__, __func__))
        return *r;
    return sim().pipe.bytesPerSecond();
}

extern "C" int32_t vx_getpipe(void* buffer, int32_t bytes)
{
    // Asking for the waiting bytes has its own script key, so a test can script the query and the
    // reads separately. A script for "vx_getpipe" does not touch the query.
    if (const auto r = pipeHook<int32_t>(__func__, (!buffer && bytes == 0) ? "vx_getpipe(null,0)" : __func__,
                                           buffer ? "buf" : "null", bytes))
        return *r;
    FramePipe& pipe = sim().pipe;
    // The count is capped at INT32_MAX, as a larger one would not fit the signed result.
    if (!buffer && bytes == 0)
        return static_cast<int32_t>(std::min<size_t>(pipe.bytesWaiting(), INT32_MAX));
    if (!buffer || bytes <= 0)
        return 0;
    return pipe.pop(buffer, static_cast<size_t>(bytes));
}

extern "C" int32_t vx_waitforpipe(uint32_t milliseconds)
{
    ++sim().waitCalls;
    // A scripted result returns at once, without waiting.
    if (const auto r = pipeHook<int32_t>(__func__, __func__, milliseconds))
        return *r;
    sim().pipe.waitForFrame(std::chrono::milliseconds(milliseconds));
    // RC_OK does not tell whether a frame came or the time ran out; the caller has to look at the
    // pipe.
    return RC_OK;
}

// ============================ test-only controls ==============================

extern "C" void simcam_reset(int32_t cameras)
{
    Simulation& s = sim();
    std::lock_guard life(s.lifecycle);
    std::unique_lock lock(s.m);
    // Must come first: the producer uses the cameras and adds to linesProduced, so rebuilding or
    // zeroing before the join could leave it with a dead camera or a count that is not 0.
    s.closeDevice(lock);
    s.setUpCameras(std::clamp(cameras, 0, kMaxCameras));
    s.transferBytes = kDefaultTransferBytes;
    // This also drops the faults taken from VEXLO_SIMCAM_FAIL, which is not read again. Saved
    // settings files are left alone.
    s.scripts.clear();
    s.textScripts.clear();
    s.pipeScripted = false;
    s.i2cReported.reset();
    s.logLevel = 0;
    s.calls.clear();
    s.readoutUs = kDefaultReadoutUs;
    s.triggerHz = kDefaultTriggerHz;
    s.linesProduced = 0;
    s.waitCalls = 0;
    s.pipe.reset(kDefaultPipeBytes);
    s.pipe.resetCounters();
}

extern "C" int32_t simcam_camera_count(void)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    return static_cast<int32_t>(s.cameras.size());
}

// Here and in simcam_set_camera the index counts all cameras, unplugged ones included, and not the
// device list of the last enumeration.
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
    // Replaces the description only; settings, running state and presence stay. The version change
    // makes a running producer adopt the new pixel count and frame size on its next pass.
    s.cameras[static_cast<size_t>(index)].info = *info;
    s.settingsChanged();
    return 0;
}

extern "C" void simcam_script_result(const char* function, int32_t result, int32_t times)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (function)
        s.setScript(function, result, times);
}

extern "C" void simcam_script_result_after(const char* function, int32_t skip, int32_t result, int32_t times)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    // A negative skip counts as 0, so the script takes effect with the next call.
    if (function)
        s.setScript(function, result, times, std::max(skip, 0));
}

extern "C" void simcam_script_text(const char* function, const char* text, int32_t times)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    // A null `text` scripts a null return, whereas "" scripts an empty string.
    if (function)
        s.textScripts[function] = TextScript{text == nullptr, text ? text : "", times};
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
    s.logLevel = level;
}

extern "C" void simcam_clear_calls(void)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    s.calls.clear();
}

extern "C" int32_t simcam_call_count(void)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    return static_cast<int32_t>(s.calls.size());
}

// Returns the full length of the entry even when the copy was cut, so a caller can ask with no
// buffer first. With size 8, "vx_setmode(2,100)" yields 7 characters and the terminator, and the
// result is 17.
extern "C" int32_t simcam_call(int32_t i, char* buf, int32_t size)
{
    Simulation& s = sim();
    std::lock_guard lock(s.m);
    if (i < 0 || i >= static_cast<int32_t>(s.calls.size()))
        return -1;
    const std::string& entry = s.calls[static_cast<size_t>(i)];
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
    // Goes straight into the pipe, past the producer, so it needs no open device and is not
    // counted in linesProduced.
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
    // Takes a device index as the vx_ calls do. The camera stays open and listed, but device calls
    // now fail with RC_NOT_CONNECTED and the producer goes idle; the next vx_enumdevices leaves it
    // out.
    if (Camera* cam = s.listedCamera(index)) {
        cam->present = false;
        s.settingsChanged();
    }
}

// Writes past the range checks of the vx_ setters, so getters can be made to report values those
// refuse. Values are cut to the register's width: 256 for "mode" becomes 0. An unknown name
// returns -1 and changes nothing.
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
    return 0;
}

// Read again at the producer's next pass, without waking it; 0 counts as 1 in linePeriodUs.
extern "C" void simcam_set_readout_us(uint32_t microseconds) { sim().readoutUs = microseconds; }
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
    // The empty test guards w[0] and the size() - 1 below, which would wrap around for an empty
    // write.
    if (s.openCamera(cam) != RC_OK || cam->bus.lastWrite.empty())
        return -1;
    const auto& w = cam->bus.lastWrite;
    if (address)
        *address = w[0];
    // The first byte of lastWrite is the address, so 3 stored bytes mean 2 data bytes. The full
    // count is returned even when `size` cuts the copy.
    const int32_t data = static_cast<int32_t>(w.size() - 1);
    if (buf && size > 0)
        std::memcpy(buf, w.data() + 1, static_cast<size_t>(std::min(data, size)));
    return data;
}
