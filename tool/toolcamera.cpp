#include "toolcamera.h"

#include "camera/showntext.h"
#include "unitlib.h"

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
