// i2c: write, read, status and clock of the camera's I2C bus; addresses and bytes in
// hexadecimal, as in the window.
#include "toolcamera.h"

#include "camera/camerawords.h"
#include "camera/hextext.h"
#include "camera/showntext.h"
#include "unitlib.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

void PrintI2cStatus(ToolStreams io, uint8_t status)
{
    io.out << "status: " << Utf8(LibText(vx_geti2cstring(status))) << "\n";
}

int I2cWrite(ToolContext& context, uint8_t address, const std::vector<uint8_t>& bytes)
{
    return WithCamera(context, [&](int32_t) {
        uint8_t status = 0;
        const int32_t rc = vx_writei2c(address, bytes.data(), static_cast<uint16_t>(bytes.size()), &status, CALL_TIMEOUT);
        PrintI2cStatus(context.io, status);  // also after a failed write, as the window shows it
        return rc == RET_OK ? kToolOk : Failed(context.io, "vx_writei2c", rc);
    });
}

int I2cRead(ToolContext& context, uint8_t address, uint16_t count)
{
    return WithCamera(context, [&](int32_t) {
        uint8_t status = 0;
        uint16_t length = count;
        std::vector<uint8_t> buffer(std::max<size_t>(count, 1));
        const int32_t rc = vx_readi2c(address, buffer.data(), &length, &status, CALL_TIMEOUT);
        if (rc != RET_OK)
            return Failed(context.io, "vx_readi2c", rc);
        PrintI2cStatus(context.io, status);
        context.io.out << "data:";
        for (uint16_t i = 0; i < std::min(length, count); ++i)  // never more than was asked for
            context.io.out << " 0x" << Utf8(UpperHex(buffer[i], 2));
        context.io.out << "\n";
        return kToolOk;
    });
}

int I2cStatus(ToolContext& context)
{
    return WithCamera(context, [&](int32_t) {
        uint8_t status = 0;
        if (const int32_t rc = vx_geti2cstat(&status, CALL_TIMEOUT); rc != RET_OK)
            return Failed(context.io, "vx_geti2cstat", rc);
        PrintI2cStatus(context.io, status);
        return kToolOk;
    });
}

// Without a frequency: the clock as the camera reports it; with one, set first.
int I2cClock(ToolContext& context, std::optional<uint8_t> clockIndex)
{
    return WithCamera(context, [&](int32_t) {
        if (clockIndex)
            if (const int32_t rc = vx_seti2cfreq(*clockIndex, CALL_TIMEOUT); rc != RET_OK)
                return Failed(context.io, "vx_seti2cfreq", rc);
        uint8_t clock = 0;
        if (const int32_t rc = vx_geti2cfreq(&clock, CALL_TIMEOUT); rc != RET_OK)
            return Failed(context.io, "vx_geti2cfreq", rc);
        context.io.out << "clock: " << (clock < kI2cClockNames.size() ? kI2cClockNames[clock] : "unknown") << "\n";
        return kToolOk;
    });
}

}  // namespace

void AddI2cCommands(CLI::App& app, std::vector<ToolCommand>& commands)
{
    struct Typed {
        std::string address, count, clock;
        std::vector<std::string> bytes;
        CLI::Option* clockOption;
    };
    auto typed = std::make_shared<Typed>();
    CLI::App* i2c = app.add_subcommand("i2c", "the camera's I2C bus; addresses and bytes in hexadecimal (40 is 0x40)");
    i2c->require_subcommand(1);

    CLI::App* write = i2c->add_subcommand("write", "writes BYTE... to the slave at ADDR");
    write->add_option("ADDR", typed->address, "slave address")->required();
    write->add_option("BYTE", typed->bytes, "bytes to write")->required();
    commands.push_back({write, [typed](ToolContext& c) {
                            const uint8_t address = HexByteArgument("ADDR", typed->address);
                            std::vector<uint8_t> data;
                            for (const std::string& b : typed->bytes)
                                data.push_back(HexByteArgument("BYTE", b));
                            if (data.size() > UINT16_MAX)
                                throw UsageError("BYTE...: at most 65535 bytes");
                            return I2cWrite(c, address, data);
                        }});

    CLI::App* read = i2c->add_subcommand("read", "reads COUNT bytes (decimal) from the slave at ADDR");
    read->add_option("ADDR", typed->address, "slave address")->required();
    read->add_option("COUNT", typed->count, "bytes to read, decimal")->required();
    commands.push_back({read, [typed](ToolContext& c) {
                            const uint8_t address = HexByteArgument("ADDR", typed->address);
                            const auto count = NumberArgument("COUNT", typed->count, 0, UINT16_MAX, "0 to 65535, decimal");
                            return I2cRead(c, address, static_cast<uint16_t>(count));
                        }});

    CLI::App* status = i2c->add_subcommand("status", "the bus's last status");
    commands.push_back({status, [](ToolContext& c) { return I2cStatus(c); }});

    CLI::App* clock = i2c->add_subcommand("clock", "the bus clock; with 100 or 400 (kHz) sets it");
    typed->clockOption = clock->add_option("KHZ", typed->clock, "100 or 400");
    commands.push_back({clock, [typed](ToolContext& c) {
                            if (typed->clockOption->count() == 0)
                                return I2cClock(c, std::nullopt);
                            const auto khz = ParseDecimal(typed->clock, 100, 400);
                            const auto index = khz ? I2cClockIndexOfKilohertz(static_cast<int>(*khz)) : std::nullopt;
                            if (!index)
                                throw UsageError(Refusal("clock: 100 or 400 (kHz)", typed->clock));
                            return I2cClock(c, index);
                        }});
}
