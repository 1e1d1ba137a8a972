// The stand-in's fixed tables: result codes, I2C status bytes, sensor names and the
// default cameras. Each kind of text lives in exactly one table.
#pragma once

#include "simcam_control.h"

#include <cstdint>
#include <string>

namespace simcam {

enum ResultCode : int32_t {
    RC_OK = 0,
    RC_NO_DEVICE = -1,
    RC_BAD_INDEX = -2,
    RC_ALREADY_OPEN = -3,
    RC_TIMEOUT = -4,
    RC_BAD_PARAMETER = -5,
    RC_NOT_CONNECTED = -6,
    RC_I2C_FAILED = -7,
    RC_STORE_FAILED = -8,
    RC_BUSY = -9,  // another program has the camera open
    RC_UNSAFE_RUNTIME_DIR = -10,  // the runtime folder, where the camera's lock lives, is not the user's own
};

enum I2cStatus : uint8_t {
    I2C_OK = 0x00,
    I2C_BUSY = 0x01,
    I2C_ADDRESS_NACK = 0x02,
    I2C_DATA_NACK = 0x03,
};

inline constexpr uint16_t kLibVersion = 0x0105;

// Texts for codes outside the tables are built per call; the pointer stays valid until
// the same thread asks for another such text.
const char* errorText(int32_t code);
const char* i2cStatusText(uint8_t status);
const char* sensorName(uint16_t sensorType);

// Default camera number `i` (0-based): even numbers are 1024-pixel cameras with
// 2048-byte frames, odd numbers 2048-pixel cameras with 4096-byte frames.
SimCamInfo defaultCamera(int32_t i);

}  // namespace simcam
