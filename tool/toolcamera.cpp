/*
 * Brackets a subcommand's camera work between opening and closing the camera, and turns failures
 * into a message on the error stream and status 1.
 */
#include "toolcamera.h"

#include "camera/showntext.h"
#include "unitlib.h"

void Message(ToolStreams io, const std::string& text)
{
    io.out.flush();
    io.err << "vexlopi-tool: " << text << "\n";
}

int Failed(ToolStreams io, const CallFailure& failure)
{
    Message(io, FailureText(failure));
    return kToolFailed;
}

int Failed(ToolStreams io, const char* call, int32_t result) { return Failed(io, CallFailure{call, result}); }

int Failed(ToolStreams io, const Refused& why)
{
    Message(io, why.message);
    return kToolFailed;
}

int32_t EnumerateCameras()
{
    // Each command is a program of its own: the library is started for it.
    InitialiseLibrary();
    return vx_enumdevices();
}

int WithCamera(ToolContext& context, const std::function<int(int32_t frameBytes)>& command)
{
    InitialiseLibrary();
    const auto opened = OpenCamera(context.device);
    if (const auto* why = std::get_if<Refused>(&opened))
        return Failed(context.io, *why);
    // A refusal has already returned, so the variant holds an OpenedCamera here and the close only
    // follows a successful open. The command's status is kept across the close and returned
    // unchanged.
    const int status = command(std::get<OpenedCamera>(opened).frameBytes);
    CloseCamera();  // no defined result
    return status;
}
