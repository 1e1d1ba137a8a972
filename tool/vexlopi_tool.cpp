// vexlopi-tool: the camera from the command line (see toolcommands.h). Ctrl-C and SIGTERM
// end a stream as its end would: acquisition stopped, the camera closed. A closed output
// (`| head`) is seen as a failed write, not as a signal that kills the tool first.
#include "toolcommands.h"

#include <csignal>
#include <iostream>

namespace {

std::atomic<bool> stopRequested{false};

void RequestStop(int) { stopRequested = true; }

}  // namespace

int main(int argc, char** argv)
{
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    return RunTool(argc, argv, {std::cout, std::cerr}, stopRequested);
}
