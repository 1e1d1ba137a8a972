#include "tables.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace simcam {

namespace {

struct CodeText {
    int32_t code;
    const char* text;
};

constexpr std::array kErrorTexts{
    CodeText{RC_OK, "OK"},
    CodeText{RC_NO_DEVICE, "No device open"},
    CodeText{RC_BAD_INDEX, "Invalid device index"},
    CodeText{RC_ALREADY_OPEN, "A device is already open"},
    CodeText{RC_TIMEOUT, "Timeout"},
    CodeText{RC_BAD_PARAMETER, "Invalid parameter"},
    CodeText{RC_NOT_CONNECTED, "Device not connected"},
    CodeText{RC_I2C_FAILED, "I2C transfer failed"},
    CodeText{RC_STORE_FAILED, "Settings could not be stored"},
    CodeText{RC_BUSY, "Device busy"},
    CodeText{RC_UNSAFE_RUNTIME_DIR, "Runtime folder refused: another user owns it or can change it"},
};

constexpr std::array kI2cTexts{
    CodeText{I2C_OK, "I2C OK"},
    CodeText{I2C_BUSY, "I2C BUS BUSY"},
    CodeText{I2C_ADDRESS_NACK, "I2C ADDRESS NACK"},
    CodeText{I2C_DATA_NACK, "I2C DATA NACK"},
};

constexpr std::array kSensorNames{
    CodeText{0x0000, "No sensor"},
    CodeText{0x0010, "SIM-CMOS 1024"},
    CodeText{0x0020, "SIM-CMOS 2048"},
    CodeText{0x00FF, "SIM-TEST"},
};

template <size_t N>
const char* lookup(const std::array<CodeText, N>& table, int32_t code, const char* unknownFormat)
{
    for (const CodeText& entry : table)
        if (entry.code == code)
            return entry.text;
    thread_local char text[64];
    std::snprintf(text, sizeof text, unknownFormat, code);
    return text;
}

void copyText(char (&dst)[64], const char* src)
{
    std::snprintf(dst, sizeof dst, "%s", src);
}

}  // namespace

const char* errorText(int32_t code) { return lookup(kErrorTexts, code, "Unknown result code %d"); }

const char* i2cStatusText(uint8_t status)
{
    return lookup(kI2cTexts, status, "I2C status 0x%02X");
}

const char* sensorName(uint16_t sensorType)
{
    return lookup(kSensorNames, sensorType, "Unknown sensor 0x%04X");
}

SimCamInfo defaultCamera(int32_t i)
{
    const bool wide = (i % 2) == 1;
    SimCamInfo info{};
    copyText(info.vendor, "Vexlo");
    copyText(info.product, wide ? "VLC-2048 (sim)" : "VLC-1024 (sim)");
    char serial[64];
    std::snprintf(serial, sizeof serial, "SIM%05d", i + 1);
    copyText(info.serial, serial);
    info.mcu1Version = static_cast<uint16_t>(0x0103 + i);
    info.mcu2Version = static_cast<uint16_t>(0x0201 + i);
    info.sensorType = wide ? 0x0020 : 0x0010;
    info.mcu2SensorType = info.sensorType;
    info.pixelCount = wide ? 2048 : 1024;
    info.frameBytes = 2 * info.pixelCount;
    info.customFirmware = static_cast<uint32_t>(i);
    return info;
}

}  // namespace simcam
