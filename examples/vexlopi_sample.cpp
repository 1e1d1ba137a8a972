// The camera library alone, in a console: lists the cameras, opens one, writes two bytes
// to its I2C register memory and reads them back, sets it to Free Running, reads frames
// and prints what each holds, then the frame rate.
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

// The library's frame pipe, and the frame size it starts with, in bytes.
constexpr int32_t kPipeBytes = 1024000;
constexpr int32_t kFirstFrameBytes = 2048;
// The I2C slave the sample talks to: a register memory, written as a register pointer
// followed by data, read from the pointer on.
constexpr uint8_t kI2cMemory = 0x40;

// The library's texts may be null, and belong to the library: printed at once.
const char* Text(const char* text) { return text != nullptr ? text : ""; }

// A failed call: its name and the library's text for the result; the program's status 1.
int Failed(const char* call, int32_t result)
{
    std::fflush(stdout);  // what was printed before comes first
    std::fprintf(stderr, "%s failed: %d %s\n", call, result, Text(vx_geterrorstring(result)));
    return 1;
}

int Refused(const char* message)
{
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message);
    return 1;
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

// The camera open with its frame size in `frameBytes`: the library takes a new frame
// size only while no device is open, so close, set it, open again (neither close nor
// set has a defined result; the second open tells).
int Open(int32_t camera, int32_t& frameBytes)
{
    if (const int32_t rc = vx_opendevicebyindex(camera); rc != RET_OK)
        return Failed("vx_opendevicebyindex", rc);
    int32_t cameraFrameBytes = 0;
    if (const int32_t rc = vx_getpacketlength(&cameraFrameBytes, CALL_TIMEOUT); rc != RET_OK)
        return Failed("vx_getpacketlength", rc);
    if (cameraFrameBytes <= 0 || cameraFrameBytes > kPipeBytes)
        return Refused("the camera reports a frame size that no pipe read can take");
    if (cameraFrameBytes != frameBytes) {
        frameBytes = cameraFrameBytes;
        vx_closedevice();
        vx_setpacketlength(frameBytes);
        if (const int32_t rc = vx_opendevicebyindex(camera); rc != RET_OK)
            return Failed("vx_opendevicebyindex", rc);
    }
    return 0;
}

// Two bytes written at register 0 of the memory, the pointer set back, and read again.
// The status byte of each transfer is shown as the library's text.
int I2cRoundTrip()
{
    uint8_t status = 0;
    if (const int32_t rc = vx_geti2cstat(&status, CALL_TIMEOUT); rc != RET_OK)
        return Failed("vx_geti2cstat", rc);
    std::printf("I2C bus: %s\n", Text(vx_geti2cstring(status)));
    const uint8_t write[] = {0x00, 0x12, 0x34};  // register pointer 0, then the data
    if (const int32_t rc = vx_writei2c(kI2cMemory, write, sizeof write, &status, CALL_TIMEOUT); rc != RET_OK)
        return Failed("vx_writei2c", rc);
    const uint8_t pointer[] = {0x00};
    if (const int32_t rc = vx_writei2c(kI2cMemory, pointer, sizeof pointer, &status, CALL_TIMEOUT); rc != RET_OK)
        return Failed("vx_writei2c", rc);
    uint8_t read[2] = {};
    uint16_t length = sizeof read;  // in: bytes asked for; out: bytes read
    if (const int32_t rc = vx_readi2c(kI2cMemory, read, &length, &status, CALL_TIMEOUT); rc != RET_OK)
        return Failed("vx_readi2c", rc);
    std::printf("I2C 0x%02X: wrote 0x12 0x34, read", kI2cMemory);
    for (uint16_t i = 0; i < length && i < sizeof read; ++i)
        std::printf(" 0x%02X", read[i]);
    std::printf(" (%s)\n", Text(vx_geti2cstring(status)));
    return 0;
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

// Frames taken out of the library's pipe; while none is waiting, the wait blocks up to
// 100 ms (its result has no defined meaning: the next read tells). A camera that sends
// nothing for a second and two exposure times is given up.
int ReadFrames(int32_t frameBytes, uint32_t exposure, uint32_t frames)
{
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
            return Refused("no frame came within a second and two exposure times");
        } else {
            vx_waitforpipe(100);
        }
    }
    // The library counts bytes per second: as frames, divided by the frame size.
    std::printf("frame rate: %u frames/s\n", vx_getfps() / static_cast<uint32_t>(frameBytes));
    return 0;
}

// Everything the sample does with the open camera; its status.
int UseCamera(int32_t camera, bool exposureGiven, uint32_t exposure, uint32_t frames)
{
    int32_t frameBytes = kFirstFrameBytes;
    if (const int status = Open(camera, frameBytes); status != 0)
        return status;
    uint16_t sensor = 0, pixels = 0;
    if (const int32_t rc = vx_getsensortype(&sensor, &pixels, CALL_TIMEOUT); rc != RET_OK)
        return Failed("vx_getsensortype", rc);
    std::printf("camera %d open: %d bytes a frame, %u pixels\n", camera, frameBytes, pixels);
    if (const int status = I2cRoundTrip(); status != 0)
        return status;

    if (const int32_t rc = vx_setmode(2, CALL_TIMEOUT); rc != RET_OK)  // 0 One Shot, 1 Ext. Trigger, 2 Free Running
        return Failed("vx_setmode", rc);
    if (exposureGiven)
        if (const int32_t rc = vx_setinttime(exposure, CALL_TIMEOUT); rc != RET_OK)
            return Failed("vx_setinttime", rc);
    if (const int32_t rc = vx_getinttime(&exposure, CALL_TIMEOUT); rc != RET_OK)
        return Failed("vx_getinttime", rc);
    std::printf("exposure %u us\n", exposure);
    if (const int32_t rc = vx_setstate(1, CALL_TIMEOUT); rc != RET_OK)  // bit 0: running
        return Failed("vx_setstate", rc);
    return ReadFrames(frameBytes, exposure, frames);
}

// The one way out once a camera may be open, after success and failure alike:
// acquisition stopped, then the camera closed (vx_closedevice has no defined result). A
// stop that fails is reported only where nothing failed before it.
int StopAndClose(int status)
{
    if (vx_currentdeviceindex() < 0)
        return status;
    if (const int32_t rc = vx_setstate(0, CALL_TIMEOUT); rc != RET_OK && status == 0)
        status = Failed("vx_setstate", rc);
    vx_closedevice();
    return status;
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
    vx_initialize(kPipeBytes, kFirstFrameBytes);

    const int32_t count = vx_enumdevices();
    if (count < 1)
        return Refused("no camera found");
    for (int32_t i = 0; i < count; ++i)
        std::printf("camera %d: %s %s, %s\n", i, Text(vx_getproductname(i)), Text(vx_getserialnumber(i)),
                    Text(vx_getvendorname(i)));
    if (camera >= static_cast<uint32_t>(count)) {
        std::fprintf(stderr, "no camera %u: %d found\n", camera, count);
        return 1;
    }
    return StopAndClose(UseCamera(static_cast<int32_t>(camera), argc > 2, exposure, frames));
}
