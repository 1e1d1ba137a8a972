// Binding to the camera maker's library libvexlopi.so.1.
//
// Every camera operation of the program goes through these 40 C functions. What the
// maker states is said plainly; where the maker states nothing and the program (or the
// simulated library that stands in for the maker's) assumes something, it says "not
// stated; the program assumes ...".
//
// Conventions of the library:
//  - A result code is a signed 32-bit value; 0 (RET_OK) is success, any other value a
//    failure. vx_geterrorstring() turns any code into its text.
//  - The library holds one current device, opened by index with vx_opendevicebyindex();
//    all "device calls" below act on it, and fail while none is open.
//  - The last argument of a device call is its timeout in milliseconds (this program
//    always passes CALL_TIMEOUT, 1000).
//  - Texts are NUL-terminated 8-bit strings owned by the library: copy them at once. Not
//    stated: their encoding (the program assumes UTF-8), their length, and whether a text
//    function can return a null pointer; the program reads a null text as empty.
//  - Device indices are 0 to count - 1 of the last vx_enumdevices(). Not stated: what the
//    per-index functions return for another index; the program passes no other.
//  - A frame is the bytes of one line of pixels: unsigned 16-bit samples, little-endian,
//    sample i = pixel i, bytes / 2 of them (an odd last byte is no sample). The window
//    takes a frame straight into uint16_t samples, which is right on a little-endian host
//    only (every Raspberry Pi OS is one): unitmain.cpp checks that at build time. The
//    console sample and the tool put each sample together from its two bytes, on any host.
//
// Threads: vx_initialize() comes first, once, on the main thread. The frame pipe functions
// (vx_getfps, vx_getpipe, vx_waitforpipe) are called from the acquisition thread while
// the main thread makes all the other calls; the library is called from both threads at
// once, without a lock of the program's own (not stated by the maker beyond that split;
// the program relies on it).
#pragma once

#include <cstdint>

// Name the library is known by; the program links its versioned file libvexlopi.so.1.
inline constexpr const char VEXLO_LIB[] = "libvexlopi.so";

// Result code of a successful library call.
inline constexpr int32_t RET_OK = 0;
// Every device call is given this timeout in milliseconds.
inline constexpr uint32_t CALL_TIMEOUT = 1000;

extern "C" {

// --- library and enumeration ------------------------------------------------
// Once at start, before any other call: size of the frame pipe and of one frame
// (transfer size), in bytes; the program passes 1,024,000 and 2048. No result the
// program relies on.
int32_t vx_initialize(int32_t pipeBytes, int32_t frameBytes);
// Number of attached cameras; below 1 means none. Not stated: whether it closes an open
// device; the program stops its reader first.
int32_t vx_enumdevices(void);
// The camera at `index`: product name, serial number, vendor; texts as above.
const char* vx_getproductname(int32_t index);
const char* vx_getserialnumber(int32_t index);
const char* vx_getvendorname(int32_t index);
// Firmware version of the camera's first microcontroller: high byte major, low byte minor.
uint16_t vx_getmcu1version(int32_t index);
// Index of the open device, -1 when none is open: the one word on whether a device is open.
int32_t vx_currentdeviceindex(void);
// Result code: RET_OK when the device at `index` is now the open one.
int32_t vx_opendevicebyindex(int32_t index);
// No result the program relies on: it asks vx_currentdeviceindex() whether the device
// really closed.
int32_t vx_closedevice(void);
// Transfer size of one frame in bytes; only honoured while no device is open. No result
// the program relies on: vx_getpacketlength() after the next open tells.
int32_t vx_setpacketlength(int32_t frameBytes);
// The library's version: high byte major, low byte minor.
uint16_t vx_libversion(void);
// The text of any result code.
const char* vx_geterrorstring(int32_t result);
// The name of a sensor type (from vx_getsensortype or vx_getmcu2sensortype).
const char* vx_getsensorname(uint16_t sensorType);
// The text of an I2C status byte (from vx_readi2c, vx_writei2c or vx_geti2cstat). Not
// stated: which status byte means success; the programs decide nothing on the byte and
// show it as this text (the simulated camera's 0 is "I2C OK", others name a busy bus or
// the NACK of the address or of the data).
const char* vx_geti2cstring(uint8_t i2cStatus);

// --- device calls: result code, outputs through pointers, timeout last -----------
// Every one returns a result code; its outputs are written only on RET_OK (not stated;
// the program uses an output only after RET_OK, except the I2C status of a failed write).
// Bytes of one frame as the camera sends it; the program adopts it for its reads. Not
// stated: a range; the program takes any size up to the pipe's (a larger frame could
// never be read).
int32_t vx_getpacketlength(int32_t* frameBytes, uint32_t timeout);
// Sensor type (for vx_getsensorname) and pixels per line.
int32_t vx_getsensortype(uint16_t* sensorType, uint16_t* pixelCount, uint32_t timeout);
// Firmware version of the second microcontroller, and the sensor type it reports.
int32_t vx_getmcu2version(uint16_t* version, uint32_t timeout);
int32_t vx_getmcu2sensortype(uint16_t* sensorType, uint32_t timeout);
// Number of the camera's custom firmware, shown as an unsigned number.
int32_t vx_customfirmware(uint32_t* custom, uint32_t timeout);
// Acquisition state: bit 0 = running; the program writes the other bits 0. Not stated:
// what the library does when the camera is unplugged; the programs assume that device
// calls then fail (the acquisition core asks vx_getstate once a second while no line
// comes, in every mode, to tell an unplugged camera from one that sends nothing) and that
// the pipe stays empty.
int32_t vx_getstate(uint8_t* state, uint32_t timeout);
int32_t vx_setstate(uint8_t state, uint32_t timeout);
// Mode: 0 One Shot, 1 Ext. Trigger, 2 Free Running. Not stated: whether One Shot clears
// the running bit after its line; the simulated camera does, and the program shows
// "Start" while One Shot is chosen.
int32_t vx_getmode(uint8_t* mode, uint32_t timeout);
int32_t vx_setmode(uint8_t mode, uint32_t timeout);
// Exposure (integration) time in microseconds. Not stated: its range; the window sends
// any 32-bit value typed (10000 where the text is no number) and shows what the camera
// reads back; the tool, the GStreamer element and the Python module take 1 to 10,000,000
// (kExposureMaxUs, camera/camerawords.h); the simulated camera takes 1 to 4294967295.
int32_t vx_getinttime(uint32_t* microseconds, uint32_t timeout);
int32_t vx_setinttime(uint32_t microseconds, uint32_t timeout);
// ADC configuration word: bit 7 = full-scale range (0 = 2 V, 1 = 4 V); the program writes
// the other bits 0 and ignores them when reading.
int32_t vx_getadcconfig(uint16_t* config, uint32_t timeout);
int32_t vx_setadcconfig(uint16_t config, uint32_t timeout);
// ADC gain register, 0 to 63. Not stated: what it means in volts per volt; the program
// assumes 6 / (1 + 5 * (63 - register) / 63) V/V, 1 V/V at 0 and 6 V/V at 63
// (camera/camerawords.h).
int32_t vx_getadcpga1(uint16_t* gain, uint32_t timeout);
int32_t vx_setadcpga1(uint16_t gain, uint32_t timeout);
// ADC offset word, sign and magnitude: bits 0-7 the magnitude (0 to 255), bit 8 the sign
// (1 = negative); offsets -255 to 255. Not stated: its unit; the program assumes 1.2 mV a
// step, held to -300 to 300 mV (camera/camerawords.h).
int32_t vx_getadcoffset1(uint16_t* offset, uint32_t timeout);
int32_t vx_setadcoffset1(uint16_t offset, uint32_t timeout);
// The I2C bus's last status byte.
int32_t vx_geti2cstat(uint8_t* i2cStatus, uint32_t timeout);
// I2C clock: 0 = 100 kHz, 1 = 400 kHz.
int32_t vx_geti2cfreq(uint8_t* freqIndex, uint32_t timeout);
int32_t vx_seti2cfreq(uint8_t freqIndex, uint32_t timeout);
// The camera stores its current settings (the simulated camera restores them at the next
// open).
int32_t vx_savesettings(uint32_t timeout);
// I2C transfers with the slave at `address`, an 8-bit value passed as is (not stated
// whether it is the 7-bit address or its 8-bit bus form; the simulated camera has a
// register memory at 0x40 and a temperature sensor at 0x48). `i2cStatus` receives the
// bus status byte (for vx_geti2cstring).
// Read: `length` in = bytes requested, 0 to 65535 (the buffer holds that many), out =
// bytes read (not stated that it is never more than requested; the program never uses
// more than it asked for).
int32_t vx_readi2c(uint8_t address, uint8_t* buffer, uint16_t* length, uint8_t* i2cStatus,
                   uint32_t timeout);
// Write: `length` bytes of `buffer`, 1 to 65535 (the program sends no empty write).
int32_t vx_writei2c(uint8_t address, const uint8_t* buffer, uint16_t length, uint8_t* i2cStatus,
                    uint32_t timeout);

// --- frame pipe (acquisition thread) ---------------------------------------------
// Bytes per second that arrived over the last second; divided by the frame size, the
// frame rate. Not stated: whether frames the pipe had no room for count; the simulated
// library counts them, as they did arrive, and the account of lost lines
// (camera/linereader.h) assumes so: where the maker's library does not count them, the
// account reads the rate of the lines kept and says too few were lost.
uint32_t vx_getfps(void);
// Takes one frame (at most `bytes`) into buffer and returns the bytes copied, 0 or less
// when none is waiting. With a null buffer and 0 bytes: the bytes waiting in the pipe.
// Lost lines: the library counts none. A full pipe drops new frames (not stated which,
// the simulated one drops the newest, and the account assumes so when it says where a
// gap lies: behind the frames waiting when the pipe was found full). What a reader can
// know is the fill against the pipe's size (no room for one more frame: lines are being
// lost) and the byte rate (vx_getfps) over the time the pipe stood full;
// camera/linereader.h keeps that account.
int32_t vx_getpipe(void* buffer, int32_t bytes);
// Blocks for up to `milliseconds` until a frame is waiting. No result the program relies
// on (the next vx_getpipe tells), nor that it blocks at all: the program pauses 2 ms
// after a wait that returned early.
int32_t vx_waitforpipe(uint32_t milliseconds);

}  // extern "C"
