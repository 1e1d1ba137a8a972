#include "toolcommands.h"

#include "camera/camerawords.h"
#include "camera/hextext.h"
#include "camera/infotext.h"
#include "camera/showntext.h"
#include "unitlib.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ostream>

namespace {

// The window's pipe and first frame size.
constexpr int32_t kPipeBytes = SizeConst::_1M;
constexpr int32_t kFirstFrameBytes = SizeConst::_2K;

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// A failed call: its name and the library's text for the result, shown as the window
// shows library texts.
int Failed(ToolStreams io, const char* call, int32_t result)
{
    io.out.flush();
    io.err << call << " failed: " << result << " " << Utf8(LibText(vx_geterrorstring(result))) << "\n";
    return kToolFailed;
}

// The library initialised and the cameras listed, as the window does at start and at
// Enum. Devices; 0 or less: none.
int32_t ListTheCameras()
{
    vx_initialize(kPipeBytes, kFirstFrameBytes);  // its result has no defined meaning
    return vx_enumdevices();
}

// Camera `index` open, with its frame size adopted as the window does (the library takes
// a new one only while closed); the frame size in `frameBytes`. Status on failure.
std::optional<int> OpenCamera(ToolStreams io, int32_t index, int32_t& frameBytes)
{
    const int32_t count = ListTheCameras();
    if (count < 1) {
        io.err << "no camera found\n";
        return kToolFailed;
    }
    if (index >= count) {
        io.err << "no camera " << index << ": " << count << " found\n";
        return kToolFailed;
    }
    if (const int32_t rc = vx_opendevicebyindex(index); rc != RET_OK)
        return Failed(io, "vx_opendevicebyindex", rc);
    frameBytes = kFirstFrameBytes;
    int32_t cameraBytes = 0;
    if (const int32_t rc = vx_getpacketlength(&cameraBytes, CALL_TIMEOUT); rc != RET_OK) {
        vx_closedevice();
        return Failed(io, "vx_getpacketlength", rc);
    }
    if (cameraBytes != frameBytes) {
        frameBytes = cameraBytes;
        vx_closedevice();  // no defined result: the open below tells
        vx_setpacketlength(frameBytes);
        if (const int32_t rc = vx_opendevicebyindex(index); rc != RET_OK)
            return Failed(io, "vx_opendevicebyindex", rc);
    }
    return std::nullopt;
}

// Runs `command` on camera `index` opened, and closes it afterwards.
template <typename Command>
int WithCamera(ToolStreams io, int32_t index, Command command)
{
    int32_t frameBytes = 0;
    if (const auto failed = OpenCamera(io, index, frameBytes))
        return *failed;
    const int status = command(frameBytes);
    vx_closedevice();  // no defined result
    return status;
}

// ------------------------------------------------------------------ settings, read back

int PrintMode(ToolStreams io)
{
    uint8_t mode = 0;
    if (const int32_t rc = vx_getmode(&mode, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getmode", rc);
    const int shown = ShownModeIndex(mode);  // as the window's list shows it
    io.out << "mode: " << (shown < int(kModeNames.size()) ? kModeNames[shown] : "3 (no such mode)") << "\n";
    return kToolOk;
}

int PrintExposure(ToolStreams io)
{
    uint32_t us = 0;
    if (const int32_t rc = vx_getinttime(&us, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getinttime", rc);
    io.out << "exposure: " << us << " us\n";
    return kToolOk;
}

int PrintGain(ToolStreams io)
{
    uint16_t gain = 0;
    if (const int32_t rc = vx_getadcpga1(&gain, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getadcpga1", rc);
    io.out << "gain: " << gain << " (" << Utf8(GainText(ShownGain(gain))) << ")\n";
    return kToolOk;
}

int PrintOffset(ToolStreams io)
{
    uint16_t word = 0;
    if (const int32_t rc = vx_getadcoffset1(&word, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getadcoffset1", rc);
    const int32_t position = OffsetPosition(word);
    io.out << "offset: " << position << " (" << Utf8(OffsetText(OffsetValue(position))) << ")\n";
    return kToolOk;
}

int PrintFullScale(ToolStreams io)
{
    uint16_t config = 0;
    if (const int32_t rc = vx_getadcconfig(&config, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getadcconfig", rc);
    io.out << "full-scale: " << kFullScaleNames[FullScaleIndex(config)] << "\n";
    return kToolOk;
}

int PrintState(ToolStreams io)
{
    uint8_t state = 0;
    if (const int32_t rc = vx_getstate(&state, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getstate", rc);
    io.out << "state: " << (state != 0 ? "running" : "stopped") << "\n";
    return kToolOk;
}

// ------------------------------------------------------------------------- streaming

// A frame is bytes / 2 samples, unsigned 16-bit, little-endian.
uint32_t Sample(const std::vector<uint8_t>& frame, size_t i)
{
    return frame[2 * i] | (uint32_t{frame[2 * i + 1]} << 8);
}

void PrintSamples(std::ostream& out, const std::vector<uint8_t>& frame, int32_t bytes, std::string& line)
{
    line.clear();
    char number[8];
    const size_t samples = static_cast<size_t>(bytes) / 2;
    for (size_t i = 0; i < samples; ++i) {
        if (i > 0)
            line += ',';
        const auto end = std::to_chars(number, number + sizeof number, Sample(frame, i)).ptr;
        line.append(number, end);
    }
    line += '\n';
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
    out.flush();
}

void PrintSecond(std::ostream& out, uint32_t fps, uint32_t frames, int32_t pipeBytes, const std::vector<uint8_t>& frame,
                 int32_t bytes)
{
    out << "fps " << fps << ", frames " << frames << ", pipe " << Utf8(SizeText(pipeBytes));
    const size_t samples = static_cast<size_t>(std::max(bytes, 0)) / 2;
    if (samples > 0) {
        uint32_t least = 65535, most = 0;
        uint64_t sum = 0;
        for (size_t i = 0; i < samples; ++i) {
            const uint32_t s = Sample(frame, i);
            least = std::min(least, s);
            most = std::max(most, s);
            sum += s;
        }
        char mean[32];
        const auto end = std::to_chars(mean, mean + sizeof mean, double(sum) / double(samples), std::chars_format::fixed, 1).ptr;
        out << ", last frame min " << least << " mean " << std::string(mean, end) << " max " << most;
    }
    out << std::endl;
}

// --------------------------------------------------------------------------- parsing

// Whole decimal numbers only, as the fields of the window take them: digits, a leading
// "-" where negative values are allowed; nothing else.
std::optional<int64_t> ParseDecimal(const std::string& text, int64_t min, int64_t max)
{
    int64_t value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, ec] = std::from_chars(first, last, value);
    if (text.empty() || text.front() == '+' || ec != std::errc() || end != last || value < min || value > max)
        return std::nullopt;
    return value;
}

// Hexadecimal as in the window's I2C fields: "40" is 0x40; "0x" may stand before it.
std::optional<uint8_t> ParseHexByte(std::string text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        text = text.substr(2);
    unsigned value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value, 16);
    if (text.empty() || text.size() > 2 || ec != std::errc() || end != last)
        return std::nullopt;
    return static_cast<uint8_t>(value);
}

// A bad argument: named, and nothing sent to the camera.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

int32_t IndexArgument(const std::string& text)
{
    const auto index = ParseDecimal(text, 0, INT32_MAX);
    if (!index)
        throw UsageError("-d " + text + ": a camera index, 0 or more");
    return static_cast<int32_t>(*index);
}

uint8_t ModeArgument(const std::string& text)
{
    if (const auto mode = ModeOfWord(text))
        return *mode;
    throw UsageError("mode " + text + ": one of one-shot, ext-trigger, free-running");
}

SettingValue SettingArgument(const std::string& assignment)
{
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos)
        throw UsageError(assignment + ": NAME=VALUE expected");
    const std::string name = assignment.substr(0, eq), value = assignment.substr(eq + 1);
    const auto number = [&](int64_t min, int64_t max, const char* what) {
        const auto parsed = ParseDecimal(value, min, max);
        if (!parsed)
            throw UsageError(assignment + ": " + what);
        return *parsed;
    };
    using Name = SettingValue::Name;
    if (name == "mode")
        return {Name::Mode, ModeArgument(value)};
    if (name == "exposure")
        return {Name::Exposure, number(0, UINT32_MAX, "microseconds, 0 to 4294967295")};
    if (name == "gain")
        return {Name::Gain, number(kGainMin, kGainMax, "0 to 63")};
    if (name == "offset")
        return {Name::Offset, number(kOffsetMin, kOffsetMax, "-255 to 255")};
    if (name == "full-scale") {
        const auto range = FullScaleIndexOfVolts(static_cast<int>(number(2, 4, "2 or 4")));
        if (!range)
            throw UsageError(assignment + ": 2 or 4");
        return {Name::FullScale, *range};
    }
    throw UsageError(assignment + ": no such setting (mode, exposure, gain, offset, full-scale)");
}

}  // namespace

// ------------------------------------------------------------------------ subcommands

int ListCameras(ToolStreams io)
{
    const int32_t count = ListTheCameras();
    if (count < 1) {
        io.err << "no camera found\n";
        return kToolFailed;
    }
    // Each text on its own, as the window's list treats product and serial number.
    for (int32_t i = 0; i < count; ++i)
        io.out << i << ": " << Utf8(LibText(vx_getproductname(i))) << ", serial " << Utf8(LibText(vx_getserialnumber(i)))
               << ", vendor " << Utf8(LibText(vx_getvendorname(i))) << ", MCU1 " << Utf8(VersionText(vx_getmcu1version(i)))
               << "\n";
    return kToolOk;
}

// The information dialog's rows, in its order, with its formatting.
int ShowInfo(ToolStreams io, int32_t index)
{
    return WithCamera(io, index, [&](int32_t) {
        const auto row = [&](const char* name, const QString& value) { io.out << name << ": " << Utf8(value) << "\n"; };
        row("Vendor", LibText(vx_getvendorname(index)));
        row("Product", LibText(vx_getproductname(index)));
        row("SerialNo", LibText(vx_getserialnumber(index)));
        row("MCU1 Version", VersionText(vx_getmcu1version(index)));
        uint16_t version = 0, sensor = 0, pixels = 0;
        row("MCU2 Version", vx_getmcu2version(&version, CALL_TIMEOUT) == RET_OK ? VersionText(version) : UnknownText());
        const bool sensorRead = vx_getsensortype(&sensor, &pixels, CALL_TIMEOUT) == RET_OK;
        row("Pixel", sensorRead ? QString::number(pixels) : UnknownText());
        row("Sensor", sensorRead ? SensorText(sensor, LibText(vx_getsensorname(sensor))) : UnknownText());
        const bool mcu2SensorRead = vx_getmcu2sensortype(&sensor, CALL_TIMEOUT) == RET_OK;
        row("MCU2 Sensor", mcu2SensorRead ? SensorText(sensor, LibText(vx_getsensorname(sensor))) : UnknownText());
        int32_t packet = 0;
        row("MCU2 Packet", vx_getpacketlength(&packet, CALL_TIMEOUT) == RET_OK ? PacketText(packet) : UnknownText());
        uint32_t custom = 0;
        row("Custom", vx_customfirmware(&custom, CALL_TIMEOUT) == RET_OK ? QString::number(custom) : UnknownText());
        row("LibVersion", VersionText(vx_libversion()));
        return kToolOk;
    });
}

int ShowSettings(ToolStreams io, int32_t index)
{
    return WithCamera(io, index, [&](int32_t) {
        for (int (*print)(ToolStreams) : {PrintMode, PrintExposure, PrintGain, PrintOffset, PrintFullScale, PrintState})
            if (const int status = print(io); status != kToolOk)
                return status;
        return kToolOk;
    });
}

// Each setting written as the window's control writes it, then read back and printed.
int ApplySettings(ToolStreams io, int32_t index, const std::vector<SettingValue>& settings, bool save)
{
    return WithCamera(io, index, [&](int32_t) {
        using Name = SettingValue::Name;
        for (const SettingValue& s : settings) {
            int32_t rc = RET_OK;
            const char* call = "";
            int (*readBack)(ToolStreams) = nullptr;
            switch (s.name) {
            case Name::Mode:
                rc = vx_setmode(static_cast<uint8_t>(s.value), CALL_TIMEOUT), call = "vx_setmode", readBack = PrintMode;
                break;
            case Name::Exposure:
                rc = vx_setinttime(static_cast<uint32_t>(s.value), CALL_TIMEOUT), call = "vx_setinttime",
                readBack = PrintExposure;
                break;
            case Name::Gain:
                rc = vx_setadcpga1(static_cast<uint16_t>(s.value), CALL_TIMEOUT), call = "vx_setadcpga1", readBack = PrintGain;
                break;
            case Name::Offset:
                rc = vx_setadcoffset1(OffsetWord(static_cast<int32_t>(s.value)), CALL_TIMEOUT), call = "vx_setadcoffset1",
                readBack = PrintOffset;
                break;
            case Name::FullScale:
                rc = vx_setadcconfig(FullScaleWord(static_cast<int>(s.value)), CALL_TIMEOUT),
                call = "vx_setadcconfig", readBack = PrintFullScale;
                break;
            }
            if (rc != RET_OK)
                return Failed(io, call, rc);
            if (const int status = readBack(io); status != kToolOk)
                return status;
        }
        if (save) {
            if (const int32_t rc = vx_savesettings(CALL_TIMEOUT); rc != RET_OK)
                return Failed(io, "vx_savesettings", rc);
            io.out << "saved\n";
        }
        return kToolOk;
    });
}

int Stream(ToolStreams io, int32_t index, const StreamOptions& options, const std::atomic<bool>& stop)
{
    return WithCamera(io, index, [&](int32_t frameBytes) {
        if (frameBytes <= 0 || frameBytes > kPipeBytes) {
            io.err << "the camera reports a frame size of " << frameBytes << " bytes\n";
            return kToolFailed;
        }
        if (const int32_t rc = vx_setmode(options.mode, CALL_TIMEOUT); rc != RET_OK)
            return Failed(io, "vx_setmode", rc);
        if (options.exposureUs)
            if (const int32_t rc = vx_setinttime(*options.exposureUs, CALL_TIMEOUT); rc != RET_OK)
                return Failed(io, "vx_setinttime", rc);
        if (const int32_t rc = vx_setstate(1, CALL_TIMEOUT); rc != RET_OK)
            return Failed(io, "vx_setstate", rc);

        using Clock = std::chrono::steady_clock;
        const auto start = Clock::now();
        auto secondStart = start;
        std::vector<uint8_t> frame(static_cast<size_t>(frameBytes));
        std::string line;
        int32_t lastBytes = 0;
        uint64_t taken = 0, notTaken = 0;
        uint32_t thisSecond = 0;
        std::ostream& report = options.samples ? io.err : io.out;
        while (!stop && io.out.good()) {
            if ((options.frames && taken >= *options.frames) ||
                (options.seconds && std::chrono::duration<double>(Clock::now() - start).count() >= *options.seconds))
                break;
            const int32_t bytes = vx_getpipe(frame.data(), frameBytes);
            if (bytes > 0) {
                ++taken, ++thisSecond, lastBytes = bytes;
                if (options.samples)
                    PrintSamples(io.out, frame, bytes, line);
            } else {
                vx_waitforpipe(100);  // no defined result: the next read tells
            }
            if (Clock::now() - secondStart >= std::chrono::seconds(1)) {
                secondStart = Clock::now();
                // As the window computes it: the library's bytes per second / frame size.
                const uint32_t fps = vx_getfps() / static_cast<uint32_t>(frameBytes);
                notTaken += fps > thisSecond ? fps - thisSecond : 0;
                if (!options.samples)
                    PrintSecond(report, fps, thisSecond, vx_getpipe(nullptr, 0), frame, lastBytes);
                thisSecond = 0;
            }
        }
        const bool closed = !io.out.good();
        const int32_t rc = vx_setstate(0, CALL_TIMEOUT);
        io.err << taken << " frames taken" << (closed ? ", output closed" : "");
        if (notTaken > 0)
            io.err << "; about " << notTaken << " the tool could not take (the camera's rate against the frames read)";
        io.err << "\n";
        return rc == RET_OK ? kToolOk : Failed(io, "vx_setstate", rc);
    });
}

namespace {

void PrintI2cStatus(ToolStreams io, uint8_t status)
{
    io.out << "status: " << Utf8(LibText(vx_geti2cstring(status))) << "\n";
}

}  // namespace

int I2cWrite(ToolStreams io, int32_t index, uint8_t address, const std::vector<uint8_t>& bytes)
{
    return WithCamera(io, index, [&](int32_t) {
        uint8_t status = 0;
        const int32_t rc = vx_writei2c(address, bytes.data(), static_cast<uint16_t>(bytes.size()), &status, CALL_TIMEOUT);
        PrintI2cStatus(io, status);  // also after a failed write, as the window shows it
        return rc == RET_OK ? kToolOk : Failed(io, "vx_writei2c", rc);
    });
}

int I2cRead(ToolStreams io, int32_t index, uint8_t address, uint16_t count)
{
    return WithCamera(io, index, [&](int32_t) {
        uint8_t status = 0;
        uint16_t length = count;
        std::vector<uint8_t> buffer(std::max<size_t>(count, 1));
        const int32_t rc = vx_readi2c(address, buffer.data(), &length, &status, CALL_TIMEOUT);
        if (rc != RET_OK)
            return Failed(io, "vx_readi2c", rc);
        PrintI2cStatus(io, status);
        io.out << "data:";
        for (uint16_t i = 0; i < std::min(length, count); ++i)  // never more than was asked for
            io.out << " 0x" << Utf8(UpperHex(buffer[i], 2));
        io.out << "\n";
        return kToolOk;
    });
}

int I2cStatus(ToolStreams io, int32_t index)
{
    return WithCamera(io, index, [&](int32_t) {
        uint8_t status = 0;
        if (const int32_t rc = vx_geti2cstat(&status, CALL_TIMEOUT); rc != RET_OK)
            return Failed(io, "vx_geti2cstat", rc);
        PrintI2cStatus(io, status);
        return kToolOk;
    });
}

int I2cClock(ToolStreams io, int32_t index, std::optional<int> kilohertz)
{
    return WithCamera(io, index, [&](int32_t) {
        if (kilohertz)
            if (const int32_t rc = vx_seti2cfreq(*I2cClockIndexOfKilohertz(*kilohertz), CALL_TIMEOUT); rc != RET_OK)
                return Failed(io, "vx_seti2cfreq", rc);
        uint8_t clock = 0;
        if (const int32_t rc = vx_geti2cfreq(&clock, CALL_TIMEOUT); rc != RET_OK)
            return Failed(io, "vx_geti2cfreq", rc);
        io.out << "clock: " << (clock < kI2cClockNames.size() ? kI2cClockNames[clock] : "unknown") << "\n";
        return kToolOk;
    });
}

// ---------------------------------------------------------------------- command line

int RunTool(int argc, const char* const* argv, ToolStreams io, const std::atomic<bool>& stop)
{
    CLI::App app{"The Vexlo line-scan cameras from the command line: list, inspect, set up, stream and talk I2C.",
                 "vexlopi-tool"};
    app.set_help_all_flag("--help-all", "every subcommand's help");
    bool version = false;
    app.add_flag("--version", version, "the tool's and the camera library's version");
    app.require_subcommand(0, 1);
    std::string device = "0";
    const auto deviceOption = [&](CLI::App* command) {
        command->add_option("-d,--device", device, "the camera's index in the list (list shows it), 0 by default");
    };

    CLI::App* list = app.add_subcommand("list", "every camera: index, product, serial number, vendor, MCU1 version");
    CLI::App* info = app.add_subcommand("info", "the information dialog's rows");
    deviceOption(info);
    CLI::App* get = app.add_subcommand("get", "mode, exposure, gain, offset, full scale and state");
    deviceOption(get);
    CLI::App* set = app.add_subcommand("set", "writes settings, reads each back: mode=one-shot|ext-trigger|free-running "
                                              "exposure=MICROSECONDS gain=0..63 offset=-255..255 full-scale=2|4; save");
    deviceOption(set);
    std::vector<std::string> assignments;
    set->add_option("NAME=VALUE", assignments, "settings to write; the word save: the camera stores its settings "
                                               "afterwards (vx_savesettings)")->expected(0, -1);

    CLI::App* stream = app.add_subcommand("stream", "starts acquisition; once a second the frame rate, the frames read, "
                                                    "the pipe fill and the last frame's minimum, mean and maximum");
    deviceOption(stream);
    std::string mode = "free-running", exposure, frames, seconds;
    bool samples = false;
    stream->add_option("--mode", mode, "one-shot, ext-trigger or free-running (the default)");
    stream->add_option("--exposure", exposure, "exposure time in microseconds");
    stream->add_option("--frames", frames, "stop after this many frames")->excludes(
        stream->add_option("--seconds", seconds, "stop after this many seconds"));
    stream->add_flag("--samples", samples, "every frame to stdout as one line of comma-separated samples");

    CLI::App* i2c = app.add_subcommand("i2c", "the camera's I2C bus; addresses and bytes in hexadecimal (40 is 0x40)");
    deviceOption(i2c);
    i2c->require_subcommand(1);
    std::string address, count, clock;
    std::vector<std::string> bytes;
    CLI::App* write = i2c->add_subcommand("write", "writes BYTE... to the slave at ADDR");
    write->add_option("ADDR", address, "slave address")->required();
    write->add_option("BYTE", bytes, "bytes to write")->required();
    CLI::App* read = i2c->add_subcommand("read", "reads COUNT bytes (decimal) from the slave at ADDR");
    read->add_option("ADDR", address, "slave address")->required();
    read->add_option("COUNT", count, "bytes to read, decimal")->required();
    CLI::App* status = i2c->add_subcommand("status", "the bus's last status");
    CLI::App* clockCommand = i2c->add_subcommand("clock", "the bus clock; with 100 or 400 (kHz) sets it");
    clockCommand->add_option("KHZ", clock, "100 or 400");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e, io.out, io.err);
        return code == 0 ? kToolOk : kToolUsage;
    }
    try {
        if (version) {
            io.out << "vexlopi-tool " << VEXLO_TOOL_VERSION << ", camera library " << Utf8(VersionText(vx_libversion()))
                   << "\n";
            return kToolOk;
        }
        if (list->parsed())
            return ListCameras(io);
        const int32_t index = IndexArgument(device);
        if (info->parsed())
            return ShowInfo(io, index);
        if (get->parsed())
            return ShowSettings(io, index);
        if (set->parsed()) {
            std::vector<SettingValue> settings;
            bool save = false;
            for (const std::string& a : assignments) {
                if (a == "save")
                    save = true;
                else
                    settings.push_back(SettingArgument(a));
            }
            if (settings.empty() && !save)
                throw UsageError("set: NAME=VALUE or save expected");
            return ApplySettings(io, index, settings, save);
        }
        if (stream->parsed()) {
            StreamOptions options;
            options.mode = ModeArgument(mode);
            options.samples = samples;
            if (!exposure.empty()) {
                const auto us = ParseDecimal(exposure, 0, UINT32_MAX);
                if (!us)
                    throw UsageError("--exposure " + exposure + ": microseconds, 0 to 4294967295");
                options.exposureUs = static_cast<uint32_t>(*us);
            }
            if (!frames.empty()) {
                const auto n = ParseDecimal(frames, 1, INT64_MAX);
                if (!n)
                    throw UsageError("--frames " + frames + ": a number of frames, 1 or more");
                options.frames = static_cast<uint64_t>(*n);
            }
            if (!seconds.empty()) {
                const auto s = ParseDecimal(seconds, 1, 86400 * 365);
                if (!s)
                    throw UsageError("--seconds " + seconds + ": whole seconds, 1 or more");
                options.seconds = static_cast<double>(*s);
            }
            return Stream(io, index, options, stop);
        }
        if (i2c->parsed()) {
            if (status->parsed())
                return I2cStatus(io, index);
            if (clockCommand->parsed()) {
                if (clock.empty())
                    return I2cClock(io, index, std::nullopt);
                const auto kilohertz = ParseDecimal(clock, 100, 400);
                if (!kilohertz || !I2cClockIndexOfKilohertz(static_cast<int>(*kilohertz)))
                    throw UsageError("clock " + clock + ": 100 or 400");
                return I2cClock(io, index, static_cast<int>(*kilohertz));
            }
            const auto slave = ParseHexByte(address);
            if (!slave)
                throw UsageError("ADDR " + address + ": a hexadecimal byte, 00 to FF");
            if (write->parsed()) {
                std::vector<uint8_t> data;
                for (const std::string& b : bytes) {
                    const auto byte = ParseHexByte(b);
                    if (!byte)
                        throw UsageError("BYTE " + b + ": a hexadecimal byte, 00 to FF");
                    data.push_back(*byte);
                }
                if (data.size() > UINT16_MAX)
                    throw UsageError("BYTE...: at most 65535 bytes");
                return I2cWrite(io, index, *slave, data);
            }
            const auto n = ParseDecimal(count, 0, UINT16_MAX);
            if (!n)
                throw UsageError("COUNT " + count + ": 0 to 65535, decimal");
            return I2cRead(io, index, *slave, static_cast<uint16_t>(*n));
        }
        io.err << app.help();
        return kToolUsage;
    } catch (const UsageError& e) {
        io.err << "vexlopi-tool: " << e.what() << "\n";
        return kToolUsage;
    }
}
