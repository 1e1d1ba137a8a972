// Test-only control interface of the simulated camera library.
//
// The simulation stands in for libvexlopi.so.1 wherever the maker's library is not
// installed. These functions let a test put it into a known state, script results,
// feed exact frames and see which library calls were made. The program itself never
// includes this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {

// Identity and geometry of one simulated camera.
struct SimCamInfo {
    char vendor[64];
    char product[64];
    char serial[64];
    uint16_t mcu1Version;
    uint16_t mcu2Version;
    uint16_t sensorType;
    uint16_t mcu2SensorType;
    uint16_t pixelCount;
    int32_t frameBytes;  // what vx_getpacketlength reports; normally 2 * pixelCount
    uint32_t customFirmware;
};

// Closes any open device, joins the producer, forgets scripts and the call log and
// sets up `cameras` default cameras with default settings. Environment faults
// (VEXLO_SIMCAM_FAIL) are not re-applied. The library itself is not started afresh: the
// frame size it was given last (vx_initialize, vx_setpacketlength) stays, as it does in
// a process that opens one camera after another.
void simcam_reset(int32_t cameras);
int32_t simcam_camera_count(void);
int32_t simcam_get_camera(int32_t index, SimCamInfo* info);
int32_t simcam_set_camera(int32_t index, const SimCamInfo* info);

// The next `times` calls of `function` (e.g. "vx_getsensortype") return `result`
// without doing anything else; times < 0 means every call until reset. For functions
// that return a count, an index or a version word, `result` is that value.
// "vx_getpipe(null,0)" scripts only the pipe-fill query of vx_getpipe.
void simcam_script_result(const char* function, int32_t result, int32_t times);
// The same, after `skip` calls that run as usual.
void simcam_script_result_after(const char* function, int32_t skip, int32_t result, int32_t times);
// The next `times` calls of a text function return `text` (a null pointer included).
void simcam_script_text(const char* function, const char* text, int32_t times);
// The next successful vx_readi2c reports `count` bytes read (it writes no more than
// the bytes requested).
void simcam_script_i2c_reported(uint16_t count);

// Call log: off by default. level 1 logs every call but the frame pipe's,
// level 2 the pipe's too. Entries read like "vx_setadcpga1(32,1000)".
void simcam_log_calls(int32_t level);
void simcam_clear_calls(void);
int32_t simcam_call_count(void);
// Copies entry i into buf (NUL-terminated, cut to size); returns its full length or -1.
int32_t simcam_call(int32_t i, char* buf, int32_t size);

// Puts exactly these bytes into the frame pipe as one frame; false when it does not fit.
int32_t simcam_feed_frame(const void* data, int32_t bytes);
// Frames taken by vx_getpipe so far, and that count as it stood when vx_waitforpipe
// was last entered (a reader that has finished with frame n waits with n taken).
uint64_t simcam_frames_taken(void);
uint64_t simcam_last_wait_frames_taken(void);
uint64_t simcam_dropped_lines(void);
// How often vx_waitforpipe has been called since reset, scripted calls included.
uint64_t simcam_waits(void);
// Lines delivered into the pipe by the producer since reset.
uint64_t simcam_lines_produced(void);

// Keeps, from now on, when each line reached the pipe; then the steady clock's time in
// nanoseconds at which line `line` (counted from the open, as the counter pattern
// counts) arrived, or -1 where it is not kept (one of the last 2,097,152 lines).
void simcam_record_arrivals(int32_t on);
int64_t simcam_line_arrival_ns(uint64_t line);
// The next vx_getpipe that takes a frame waits `microseconds` first, while the camera
// goes on sending: a reader the system set aside between asking the fill and reading.
void simcam_hold_next_read_us(uint32_t microseconds);
// The camera at `index` disappears from the bus: device calls on it fail.
void simcam_unplug(int32_t index);
// Sensor readout time per line, in microseconds (default 50: at most 20,000 lines/s).
void simcam_set_readout_us(uint32_t microseconds);
// Lines of the counter pattern (lineprofile.h) instead of a profile, from the next settings
// change or open on; VEXLO_SIMCAM_PATTERN=counter sets it for a whole process.
void simcam_set_counter_pattern(int32_t on);
// Sets a register of the open camera as the camera itself might report it, beyond what
// the setters accept: "state", "mode", "inttime", "adcconfig", "gain", "offset",
// "i2cfreq", "i2cstat". Returns 0, or -1 when no device is open or the name is unknown.
int32_t simcam_set_register(const char* name, uint32_t value);
// Line rate of the simulated external trigger in mode 1 (default 50 Hz).
void simcam_set_trigger_hz(uint32_t hertz);
// Current I2C bus register memory at slave 0x40 of the open camera.
int32_t simcam_i2c_memory(uint8_t reg, uint8_t* value);
// Bytes the last vx_writei2c put on the bus (address, then data).
int32_t simcam_last_i2c_write(uint8_t* address, uint8_t* buf, int32_t size);

}  // extern "C"

// Convenience for tests: the call log as strings.
inline std::vector<std::string> simcam_calls()
{
    std::vector<std::string> calls;
    const int32_t n = simcam_call_count();
    for (int32_t i = 0; i < n; ++i) {
        const int32_t len = simcam_call(i, nullptr, 0);
        if (len < 0)
            break;
        std::string s(static_cast<size_t>(len) + 1, '\0');
        simcam_call(i, s.data(), len + 1);
        s.resize(static_cast<size_t>(len));
        calls.push_back(std::move(s));
    }
    return calls;
}
