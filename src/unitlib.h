// Binding to the camera maker's library libvexlopi.so.1.
//
// Every camera operation of the program goes through these 40 C functions.
// Conventions of the library:
//  - A result code is a signed 32-bit value; 0 (RET_OK) is success,
//    vx_geterrorstring() turns any code into its text.
//  - The library holds one current device, opened by index with
//    vx_opendevicebyindex(); all "device calls" below act on it.
//  - The last argument of a device call is its timeout in milliseconds
//    (this program always passes CALL_TIMEOUT, 1000).
//  - Texts are NUL-terminated 8-bit strings owned by the library: copy them at once.
//  - The frame pipe functions (vx_getfps, vx_getpipe, vx_waitforpipe) are called
//    from the acquisition thread while the main thread makes all the other calls.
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
// Once at start: size of the frame pipe and of one frame (transfer size), in bytes.
int32_t vx_initialize(int32_t pipeBytes, int32_t frameBytes);
// Number of attached cameras; below 1 means none.
int32_t vx_enumdevices(void);
const char* vx_getproductname(int32_t index);
const char* vx_getserialnumber(int32_t index);
const char* vx_getvendorname(int32_t index);
uint16_t vx_getmcu1version(int32_t index);
// Index of the open device, -1 when none is open.
int32_t vx_currentdeviceindex(void);
int32_t vx_opendevicebyindex(int32_t index);
int32_t vx_closedevice(void);
// Transfer size of one frame in bytes; only honoured while no device is open.
int32_t vx_setpacketlength(int32_t frameBytes);
uint16_t vx_libversion(void);
const char* vx_geterrorstring(int32_t result);
const char* vx_getsensorname(uint16_t sensorType);
const char* vx_geti2cstring(uint8_t i2cStatus);

// --- device calls: result code, outputs through pointers, timeout last -----------
int32_t vx_getpacketlength(int32_t* frameBytes, uint32_t timeout);
int32_t vx_getsensortype(uint16_t* sensorType, uint16_t* pixelCount, uint32_t timeout);
int32_t vx_getmcu2version(uint16_t* version, uint32_t timeout);
int32_t vx_getmcu2sensortype(uint16_t* sensorType, uint32_t timeout);
int32_t vx_customfirmware(uint32_t* custom, uint32_t timeout);
// Acquisition state: bit 0 = running.
int32_t vx_getstate(uint8_t* state, uint32_t timeout);
int32_t vx_setstate(uint8_t state, uint32_t timeout);
// Mode: 0 One Shot, 1 Ext. Trigger, 2 Free Running.
int32_t vx_getmode(uint8_t* mode, uint32_t timeout);
int32_t vx_setmode(uint8_t mode, uint32_t timeout);
// Exposure (integration) time in microseconds.
int32_t vx_getinttime(uint32_t* microseconds, uint32_t timeout);
int32_t vx_setinttime(uint32_t microseconds, uint32_t timeout);
// ADC configuration word: bit 7 = full-scale range (0 = 2 V, 1 = 4 V).
int32_t vx_getadcconfig(uint16_t* config, uint32_t timeout);
int32_t vx_setadcconfig(uint16_t config, uint32_t timeout);
// ADC gain register (0..63).
int32_t vx_getadcpga1(uint16_t* gain, uint32_t timeout);
int32_t vx_setadcpga1(uint16_t gain, uint32_t timeout);
// ADC offset word: bits 0-7 magnitude, bit 8 sign (1 = negative).
int32_t vx_getadcoffset1(uint16_t* offset, uint32_t timeout);
int32_t vx_setadcoffset1(uint16_t offset, uint32_t timeout);
int32_t vx_geti2cstat(uint8_t* i2cStatus, uint32_t timeout);
// I2C clock: 0 = 100 kHz, 1 = 400 kHz.
int32_t vx_geti2cfreq(uint8_t* freqIndex, uint32_t timeout);
int32_t vx_seti2cfreq(uint8_t freqIndex, uint32_t timeout);
// The camera stores its current settings.
int32_t vx_savesettings(uint32_t timeout);
// length: in = bytes requested (the buffer holds that many), out = bytes read.
int32_t vx_readi2c(uint8_t address, uint8_t* buffer, uint16_t* length, uint8_t* i2cStatus,
                   uint32_t timeout);
int32_t vx_writei2c(uint8_t address, const uint8_t* buffer, uint16_t length, uint8_t* i2cStatus,
                    uint32_t timeout);

// --- frame pipe (acquisition thread) ---------------------------------------------
// Bytes per second that arrived over the last second.
uint32_t vx_getfps(void);
// Takes one frame (at most `bytes`) into buffer and returns the bytes copied, 0 or less
// when none is waiting. With a null buffer and 0 bytes: the bytes waiting in the pipe.
int32_t vx_getpipe(void* buffer, int32_t bytes);
// Blocks for up to `milliseconds` until a frame is waiting.
int32_t vx_waitforpipe(uint32_t milliseconds);

}  // extern "C"
