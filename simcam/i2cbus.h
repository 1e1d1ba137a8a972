// The simulated I2C bus behind a camera: a register memory at 0x40 (write: register
// pointer, then data; read: from the pointer, auto-incrementing) and a temperature
// sensor at 0x48. Every other address answers with an address NACK.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace simcam {

class I2cBus {
public:
    static constexpr uint8_t kMemoryAddress = 0x40;
    static constexpr uint8_t kTemperatureAddress = 0x48;

    // Both return the status byte; `length` bytes of `buffer` are read or written.
    uint8_t write(uint8_t address, const uint8_t* data, uint16_t length);
    uint8_t read(uint8_t address, uint8_t* data, uint16_t length);

    uint8_t status() const { return status_; }
    void setStatus(uint8_t status) { status_ = status; }
    uint8_t pointer() const { return pointer_; }
    void setPointer(uint8_t pointer) { pointer_ = pointer; }
    uint8_t freqIndex = 0;  // 0 = 100 kHz, 1 = 400 kHz
    std::array<uint8_t, 256> memory{};
    std::vector<uint8_t> lastWrite;  // address, then data

private:
    uint8_t pointer_ = 0;
    uint8_t status_ = 0;
};

}  // namespace simcam
