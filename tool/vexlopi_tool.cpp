// vexlopi-tool's main: the signals, standard output, and the exit status (toolcommands.h).
//
// SIGINT, SIGTERM and SIGHUP (a dropped SSH session) only ask the running command to end:
// a stream stops acquisition and closes the camera first. Then the tool ends by that
// signal, with its default action, so that the shell sees 128 + N and a loop stops. A
// reader that goes away (`| head -1`) is a failed write (SIGPIPE is ignored meanwhile):
// the stream ends the same way and the tool then ends by SIGPIPE, quietly, as `seq`
// does. Any other failed write ends with status 1 and the system's reason.
#include "toolcommands.h"

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <streambuf>
#include <unistd.h>

namespace {

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;

void RequestStop(int signal)
{
    stopSignal = signal;
    stopRequested = true;
}

// Standard output written with write(2), every write checked; the first failure's errno
// is kept, and nothing is written after it.
class CheckedOutput : public std::streambuf {
public:
    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
        if (pptr() == epptr() && sync() != 0)
            return traits_type::eof();
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
        return c;
    }
    int sync() override
    {
        const char* data = pbase();
        size_t left = static_cast<size_t>(pptr() - pbase());
        while (left > 0 && error_ == 0) {
            const ssize_t n = ::write(STDOUT_FILENO, data, left);
            if (n < 0 && errno == EINTR && !stopRequested)
                continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : EIO;
                break;
            }
            data += n;
            left -= static_cast<size_t>(n);
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0 ? 0 : -1;
    }

private:
    char buffer_[65536];
    int error_ = 0;

public:
    CheckedOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
};

// Qt's own warnings (the PNG writer's, say) are messages of the tool's too: one line each,
// with its prefix.
void QtMessage(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::cerr << "vexlopi-tool: " << QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')).toStdString() << "\n";
}

[[noreturn]] void EndBy(int signal)
{
    std::signal(signal, SIG_DFL);
    std::raise(signal);
    std::_Exit(128 + signal);  // not reached: the default action ends the process
}

}  // namespace

int main(int argc, char** argv)
{
    struct sigaction stop {};
    stop.sa_handler = RequestStop;
    sigemptyset(&stop.sa_mask);  // no SA_RESTART: a write blocked on a stalled reader returns
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &stop, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    qInstallMessageHandler(QtMessage);

    CheckedOutput output;
    std::ostream out(&output);
    int status = RunTool(argc, argv, {out, std::cerr, ::isatty(STDERR_FILENO) == 1}, stopRequested);
    out.flush();
    if (stopSignal != 0)
        EndBy(stopSignal);
    if (output.Error() == EPIPE)
        EndBy(SIGPIPE);
    if (output.Error() != 0) {
        std::cerr << "vexlopi-tool: standard output: " << std::strerror(output.Error()) << "\n";
        if (status != kToolLinesLost)
            status = kToolFailed;
    }
    return status;
}
