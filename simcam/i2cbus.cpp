#include "i2cbus.h"

#include "tables.h"

namespace simcam {

uint8_t I2cBus::write(uint8_t address, const uint8_t* data, uint16_t length)
{
    lastWrite.assign(1, address);
    lastWrite.insert(lastWrite.end(), data, data + length);
    if (address == kMemoryAddress) {
        if (length > 0)
            pointer_ = data[0];
        for (uint16_t i = 1; i < length; ++i)
            memory[pointer_++] = data[i];
        status_ = I2C_OK;
    } else if (address == kTemperatureAddress) {
        status_ = I2C_OK;  // pointer writes are accepted; the sensor is read-only
    } else {
        status_ = I2C_ADDRESS_NACK;
    }
    return status_;
}

uint8_t I2cBus::read(uint8_t address, uint8_t* data, uint16_t length)
{
    if (address == kMemoryAddress) {
        for (uint16_t i = 0; i < length; ++i)
            data[i] = memory[pointer_++];
        status_ = I2C_OK;
    } else if (address == kTemperatureAddress) {
        // 25.5 degrees in the usual two-byte format, repeated.
        for (uint16_t i = 0; i < length; ++i)
            data[i] = (i % 2 == 0) ? 25 : 0x80;
        status_ = I2C_OK;
    } else {
        status_ = I2C_ADDRESS_NACK;
    }
    return status_;
}

}  // namespace simcam
