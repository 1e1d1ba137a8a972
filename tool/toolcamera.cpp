#include "toolcamera.h"

#include "camera/showntext.h"
#include "unitlib.h"

#include "camera/camerawords.h"

#include <charconv>
#include <variant>

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

void Message(ToolStreams io, const std::string& text)
{
    io.out.flush();
    io.err << "vexlopi-tool: " << text << "\n";
}

int Failed(ToolStreams io, const char* call, int32_t result)
{
    Message(io, std::string(call) + " failed: " + std::to_string(result) + " " + Utf8(LibText(vx_geterrorstring(result))));
    return kToolFailed;
}

int32_t EnumerateCameras()
{
    vx_initialize(kPipeBytes, kFirstFrameBytes);  // its result has no defined meaning
    return vx_enumdevices();
}

std::optional<std::chrono::steady_clock::duration> LineTimeout(uint8_t mode, std::optional<int64_t> given,
                                                               uint32_t exposureUs)
{
    if (given)
        return std::chrono::seconds(*given);
    if (mode == kModeExtTrigger)
        return std::nullopt;
    return std::chrono::seconds(3) + 2 * std::chrono::microseconds(exposureUs);
}

int NothingCame(ToolStreams io, uint8_t mode, std::chrono::steady_clock::duration timeout, const char* what)
{
    uint8_t state = 0;
    if (const int32_t rc = vx_getstate(&state, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getstate", rc);
    const auto seconds = std::chrono::duration_cast<std::chrono::duration<double>>(timeout).count();
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 1).ptr;
    Message(io, std::string("no ") + what + " for " + std::string(text, end) + " s in " + kModeNames[mode]);
    return kToolFailed;
}

namespace {

// The index of the chosen camera in a list of `count`, or a message and nothing.
std::optional<int32_t> IndexOf(ToolStreams io, const DeviceChoice& device, int32_t count)
{
    if (const auto* index = std::get_if<int32_t>(&device)) {
        if (*index < count)
            return *index;
        Message(io, "no camera " + std::to_string(*index) + ": " + std::to_string(count) + " found");
        return std::nullopt;
    }
    const std::string& serial = std::get<std::string>(device);
    for (int32_t i = 0; i < count; ++i)
        if (const char* text = vx_getserialnumber(i); text && serial == text)
            return i;
    Message(io, Refusal("no camera with this serial number", serial));
    return std::nullopt;
}

// The camera open, with its frame size adopted as the window does (the library takes a
// new one only while closed); its frame size, or the status of the failure.
std::optional<int> OpenCamera(ToolContext& context, int32_t& frameBytes)
{
    const ToolStreams io = context.io;
    const int32_t count = EnumerateCameras();
    if (count < 1) {
        Message(io, "no camera found");
        return kToolFailed;
    }
    const auto index = IndexOf(io, context.device, count);
    if (!index)
        return kToolFailed;
    if (const int32_t rc = vx_opendevicebyindex(*index); rc != RET_OK)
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
        if (const int32_t rc = vx_opendevicebyindex(*index); rc != RET_OK)
            return Failed(io, "vx_opendevicebyindex", rc);
    }
    return std::nullopt;
}

}  // namespace

int WithCamera(ToolContext& context, const std::function<int(int32_t frameBytes)>& command)
{
    int32_t frameBytes = 0;
    if (const auto failed = OpenCamera(context, frameBytes))
        return *failed;
    const int status = command(frameBytes);
    vx_closedevice();  // no defined result
    return status;
}
