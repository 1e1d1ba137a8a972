// What the window benchmarks share: the program's two forms on the platform the run
// asks for, the event loop, a line profile, the simulated camera streaming, a plain
// reader as the baseline, and order statistics of measured samples.
#pragma once

#include "simcam_control.h"
#include "unitinfo.h"
#include "unitlib.h"
#include "unitmain.h"

#include <QApplication>
#include <QEventLoop>
#include <QTemporaryFile>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Offscreen unless the run names a platform (QT_QPA_PLATFORM=xcb under xvfb-run).
inline void ChoosePlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The forms as the program entry creates them, shown at the window's design size.
inline void ShowProgramWindow()
{
    Form1 = new TForm1;
    fminfo = new Tfminfo(Form1);
    Form1->resize(750, 450);
    Form1->show();
    QCoreApplication::processEvents();
}

inline void CloseProgramWindow()
{
    Form1->StopCamThread();
    delete Form1;
    Form1 = nullptr;
    fminfo = nullptr;
}

// Runs the event loop for a while, as the program does between user events.
inline void RunEventLoop(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The window's series with `points` points, as an open camera of that many pixels leaves it.
inline void GiveTheSeriesPoints(int points)
{
    QVector<QCPGraphData> data;
    for (int i = 0; i < points; ++i)
        data.append(QCPGraphData(i, 1.0));
    Form1->Chart1LineSeries1->data()->set(data, true);
}

inline std::vector<uint16_t> Profile(int points)
{
    std::vector<uint16_t> samples(static_cast<size_t>(points));
    for (int i = 0; i < points; ++i)
        samples[size_t(i)] = uint16_t(20000 + 15000 * std::sin(i * 0.01) + (i * 7919) % 500);
    return samples;
}

// Camera `index` open and running free, one line per `periodUs` microseconds.
inline int32_t StartStreaming(int32_t index, uint32_t periodUs)
{
    simcam_reset(2);
    vx_initialize(1024000, 2048);
    vx_enumdevices();
    int32_t frameBytes = 0;
    vx_opendevicebyindex(index);
    vx_getpacketlength(&frameBytes, 1000);
    if (frameBytes != 2048) {  // the program's own re-open with the camera's frame size
        vx_closedevice();
        vx_setpacketlength(frameBytes);
        vx_opendevicebyindex(index);
    }
    simcam_set_readout_us(periodUs);
    vx_setmode(2, 1000);
    vx_setinttime(periodUs, 1000);
    vx_setstate(1, 1000);
    return frameBytes;
}

// What a user does for a live profile: enumerate, pick camera `index` (which opens it
// and starts the program's reader), Free Running, the exposure, Start. The simulated
// sensor reads a line in `periodUs` microseconds. Returns the frame size in bytes.
inline int32_t StreamThroughTheWindow(int32_t index, uint32_t periodUs)
{
    simcam_set_readout_us(periodUs);
    Form1->btn_enum->click();
    Form1->cb_devices->setCurrentIndex(index);  // a pick while a camera is open closes it
    if (vx_currentdeviceindex() != index)
        Form1->btn_open->click();
    Form1->cb_mode->setCurrentIndex(2);
    Form1->ed_exptime->setText(QString::number(periodUs));
    Form1->btn_exptime->click();
    Form1->btn_start->click();
    QCoreApplication::processEvents();
    return PacketLength;
}

// Stops the stream StreamThroughTheWindow started and closes the camera, as Close does.
inline void StopStreamingThroughTheWindow()
{
    Form1->btn_start->click();
    Form1->btn_open->click();
    QCoreApplication::processEvents();
}

// The plain reader: per frame what the program's reader asks of the library (getfps,
// getpipe, and the wait on an empty pipe), and nothing else.
class PlainReader {
public:
    explicit PlainReader(int32_t frameBytes) : buffer_(size_t(frameBytes)), thread_([this, frameBytes] {
        while (!stop_) {
            volatile uint32_t fps = vx_getfps();
            (void)fps;
            if (vx_getpipe(buffer_.data(), frameBytes) <= 0)
                vx_waitforpipe(100);
        }
    })
    {
    }
    ~PlainReader()
    {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<uint8_t> buffer_;
    std::thread thread_;
};

struct Spread {
    double median = 0, p90 = 0, max = 0;
};

inline double Quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5))];
}

inline Spread SpreadOf(const std::vector<double>& samples)
{
    return {Quantile(samples, 0.5), Quantile(samples, 0.9), Quantile(samples, 1.0)};
}

inline double Median(const std::vector<double>& v) { return Quantile(v, 0.5); }

// One figure of the README: the median over the runs of a ratio measured in each run,
// with its range and the number of runs.
inline void PrintRatioLine(const char* what, const std::vector<double>& ratios)
{
    if (ratios.empty())
        return;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("  %-52s %6.2fx  [%.2f-%.2f]  %zu runs\n", what, Median(ratios), *low, *high, ratios.size());
}

// Drags the window's bottom-right corner as a user does, through the window manager:
// xdotool holds Alt and the right button (openbox's resize binding) and moves the
// pointer 2 px for each of `perSecond` events a second, 100 events out and 100 back,
// for about `milliseconds`; the run lasts until the drag ends, the event loop running
// all the while. The window counts the resizes the window manager delivers. xdotool is
// started with posix_spawnp, which qemu's user-mode emulation runs (QProcess's start
// does not start it there).
class Dragger : public QObject {
public:
    Dragger(int perSecond, int milliseconds)
    {
        Form1->installEventFilter(this);
        const double pause = 1.0 / perSecond;
        QString script = QString("mousemove --window %1 700 400\nsleep 0.2\nkeydown alt\nmousedown 3\n").arg(Form1->winId());
        const int events = perSecond * milliseconds / 1000;
        for (int k = 0; k < events; ++k) {
            const int step = (k / 100) % 2 == 0 ? 2 : -2;
            script += QString("mousemove_relative -- %1 %1\nsleep %2\n").arg(step).arg(pause, 0, 'f', 4);
        }
        script += "mouseup 3\nkeyup alt\n";
        script_.open();
        script_.write(script.toUtf8());
        script_.flush();
        const QByteArray path = script_.fileName().toLocal8Bit();
        char* const args[] = {const_cast<char*>("xdotool"), const_cast<char*>(path.constData()), nullptr};
        if (const int error = posix_spawnp(&pid_, "xdotool", nullptr, nullptr, args, environ); error != 0) {
            std::fprintf(stderr, "xdotool could not be started: %s\n", std::strerror(error));
            std::exit(1);
        }
    }
    ~Dragger() override { Form1->removeEventFilter(this); }
    void RunUntilTheDragEnds()
    {
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "the drag failed: xdotool ended with status %d\n", status);
            std::exit(1);
        }
    }
    int resizes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Resize)
            ++resizes;
        return false;
    }

private:
    QTemporaryFile script_;
    pid_t pid_ = 0;
};

// The main of a window benchmark: the program's window on the chosen platform while
// `measure` runs, then the window closed.
template <typename Measure>
int RunWithTheProgramWindow(char** argv, Measure&& measure)
{
    ChoosePlatform();
    int qtArgc = 1;
    QApplication application(qtArgc, argv);
    simcam_reset(2);
    ShowProgramWindow();
    measure();
    CloseProgramWindow();
    return 0;
}
