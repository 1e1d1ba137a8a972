// A reader in a process of its own: opens camera 0, starts Free Running at 1000 us
// exposure and takes frames for one second, as an application's acquisition loop does.
// Prints what it saw; exits non-zero when the frames are not whole or far off the rate.
// With the argument "leave-open" it exits with the camera streaming: the library must
// end its producer by itself. With "texts" it prints the library's texts and exits. With
// "hold" it opens camera 0, says "holding" and keeps it open until its input ends.
#include "unitlib.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {
const char* shown(const char* text) { return text ? text : "(null)"; }
}  // namespace

int main(int argc, char* argv[])
{
    vx_initialize(1024000, 2048);
    if (argc > 1 && std::string_view(argv[1]) == "texts") {
        vx_enumdevices();
        std::printf("product %s, serial %s, vendor %s, error %s, sensor %s, i2c %s\n", shown(vx_getproductname(0)),
                    shown(vx_getserialnumber(0)), shown(vx_getvendorname(0)), shown(vx_geterrorstring(0)),
                    shown(vx_getsensorname(0x10)), shown(vx_geti2cstring(0)));
        return 0;
    }
    if (vx_enumdevices() < 1) {
        std::puts("no cameras");
        return 0;
    }
    if (const int32_t rc = vx_opendevicebyindex(0); rc != 0) {
        std::printf("open failed: %d %s\n", rc, vx_geterrorstring(rc));
        return 0;
    }
    if (argc > 1 && std::string_view(argv[1]) == "hold") {
        std::puts("holding");
        std::fflush(stdout);
        while (std::getchar() != EOF) {
        }
        vx_closedevice();
        return 0;
    }
    int32_t frameBytes = 0;
    if (vx_getpacketlength(&frameBytes, 1000) != 0 || frameBytes != 2048) {
        std::printf("unexpected frame size %d\n", frameBytes);
        return 1;
    }
    vx_setmode(2, 1000);
    vx_setinttime(1000, 1000);
    vx_setstate(1, 1000);

    std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
    int frames = 0, partial = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end) {
        const int32_t n = vx_getpipe(frame.data(), frameBytes);
        if (n == frameBytes)
            ++frames;
        else if (n > 0)
            ++partial;
        else
            vx_waitforpipe(100);
    }
    const uint32_t rate = vx_getfps();
    if (argc > 1 && std::string_view(argv[1]) == "leave-open") {
        std::printf("exiting with the device open, %d frames\n", frames);
        return 0;
    }
    vx_setstate(0, 1000);
    vx_closedevice();
    std::printf("frames %d, partial %d, byte rate %u\n", frames, partial, rate);
    // 1000 lines per second expected; wide bounds, this is no timing test.
    return (partial == 0 && frames >= 300 && frames <= 3000) ? 0 : 1;
}
