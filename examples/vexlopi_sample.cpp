// The camera library alone, in a console: lists the cameras, opens one, sets it to Free
// Running, reads frames and prints what each holds, then the frame rate.
//
// usage: vexlopi_sample [CAMERA [EXPOSURE_US [FRAMES]]]
//   CAMERA       index in the list of cameras, 0 (the first) when not given
//   EXPOSURE_US  exposure time in microseconds; the camera's own when not given
//   FRAMES       how many frames to read, 100 when not given
#include "unitlib.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The library's texts may be null, and belong to the library: printed at once.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

// Ends the program with status 1 after a message; a device left open is closed first
// (vx_closedevice has no defined result).
[[noreturn]] void Stop(const char* message, long value)
{
    std::fflush(stdout);  // what was printed before comes first
    std::fprintf(stderr, message, value);
    if (vx_currentdeviceindex() > -1)
        vx_closedevice();
    std::exit(1);
}

// A failed call: its name and the library's text for the result.
[[noreturn]] void Fail(const char* call, int32_t result)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s failed: %d %s\n", call, result, Text(vx_geterrorstring(result)));
    Stop("", 0);
}

void Check(const char* call, int32_t result)
{
    if (result != RET_OK)
        Fail(call, result);
}

// A whole decimal number of at most `max`, digits only.
bool ParseNumber(const char* text, uint32_t max, uint32_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long parsed = std::strtoull(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || parsed > max)
        return false;
    value = static_cast<uint32_t>(parsed);
    return true;
}

// A frame is bytes / 2 samples, unsigned 16-bit, little-endian: sample i is pixel i.
void PrintFrame(uint32_t number, const std::vector<uint8_t>& frame, int32_t bytes)
{
    const int32_t samples = bytes / 2;
    uint32_t least = 65535, most = 0;
    uint64_t sum = 0;
    for (int32_t i = 0; i < samples; ++i) {
        const uint32_t sample = frame[2 * i] | (uint32_t{frame[2 * i + 1]} << 8);
        least = sample < least ? sample : least;
        most = sample > most ? sample : most;
        sum += sample;
    }
    if (samples == 0)
        std::printf("frame %u: %d bytes, no whole sample\n", number, bytes);
    else
        std::printf("frame %u: min %u, mean %.1f, max %u\n", number, least, double(sum) / samples, most);
}

}  // namespace

int main(int argc, char** argv)
{
    uint32_t camera = 0, exposure = 0, frames = 100;
    if (argc > 4 || (argc > 1 && !ParseNumber(argv[1], INT32_MAX, camera)) ||
        (argc > 2 && !ParseNumber(argv[2], UINT32_MAX, exposure)) ||
        (argc > 3 && !ParseNumber(argv[3], 1000000, frames))) {
        std::fprintf(stderr, "usage: %s [CAMERA [EXPOSURE_US [FRAMES]]]\n", argv[0]);
        return 2;
    }

    // Once, before any other call: the size of the library's frame pipe and of a frame,
    // in bytes. Its result has no defined meaning.
    int32_t frameBytes = 2048;
    vx_initialize(1024000, frameBytes);

    const int32_t count = vx_enumdevices();
    if (count < 1) {
        std::fprintf(stderr, "no camera found\n");
        return 1;
    }
    for (int32_t i = 0; i < count; ++i)
        std::printf("camera %d: %s %s, %s\n", i, Text(vx_getproductname(i)), Text(vx_getserialnumber(i)),
                    Text(vx_getvendorname(i)));
    if (camera >= static_cast<uint32_t>(count)) {
        std::fprintf(stderr, "no camera %u: %d found\n", camera, count);
        return 1;
    }

    // The camera says its frame size; the library takes a new one only while no device is
    // open: close, set it, open again (neither close nor set has a defined result).
    Check("vx_opendevicebyindex", vx_opendevicebyindex(static_cast<int32_t>(camera)));
    int32_t cameraFrameBytes = 0;
    Check("vx_getpacketlength", vx_getpacketlength(&cameraFrameBytes, CALL_TIMEOUT));
    if (cameraFrameBytes <= 0 || cameraFrameBytes > 1024000)  // no frame would fit the pipe
        Stop("the camera reports a frame size of %ld bytes\n", cameraFrameBytes);
    if (cameraFrameBytes != frameBytes) {
        frameBytes = cameraFrameBytes;
        vx_closedevice();
        vx_setpacketlength(frameBytes);
        Check("vx_opendevicebyindex", vx_opendevicebyindex(static_cast<int32_t>(camera)));
    }
    uint16_t sensor = 0, pixels = 0;
    Check("vx_getsensortype", vx_getsensortype(&sensor, &pixels, CALL_TIMEOUT));
    std::printf("camera %u open: %d bytes a frame, %u pixels\n", camera, frameBytes, pixels);

    Check("vx_setmode", vx_setmode(2, CALL_TIMEOUT));  // 0 One Shot, 1 Ext. Trigger, 2 Free Running
    if (argc > 2)
        Check("vx_setinttime", vx_setinttime(exposure, CALL_TIMEOUT));
    Check("vx_getinttime", vx_getinttime(&exposure, CALL_TIMEOUT));
    std::printf("exposure %u us\n", exposure);
    Check("vx_setstate", vx_setstate(1, CALL_TIMEOUT));  // bit 0: running

    // Frames are taken out of the library's pipe; while none is waiting, the wait blocks up
    // to 100 ms (its result has no defined meaning: the next read tells). A camera that
    // sends nothing for a second and two exposure times is given up.
    using Clock = std::chrono::steady_clock;
    const auto patience = std::chrono::seconds(1) + 2 * std::chrono::microseconds(exposure);
    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    auto lastFrame = Clock::now();
    for (uint32_t read = 0; read < frames;) {
        const int32_t bytes = vx_getpipe(frame.data(), frameBytes);
        if (bytes > 0) {
            PrintFrame(++read, frame, bytes);
            lastFrame = Clock::now();
        } else if (Clock::now() - lastFrame > patience) {
            Stop("no frame came within %ld ms\n", long(patience.count() / 1000));
        } else {
            vx_waitforpipe(100);
        }
    }
    // The library counts bytes per second: as frames, divided by the frame size.
    std::printf("frame rate: %u frames/s\n", vx_getfps() / static_cast<uint32_t>(frameBytes));

    Check("vx_setstate", vx_setstate(0, CALL_TIMEOUT));
    vx_closedevice();
    return 0;
}
