// The three programs that take lines through the acquisition core (the tool's stream,
// the tool's capture of raw samples, vexlopisrc) run against the simulated cameras under
// one scenario each: a reader held to a rate or paused, an unplug, failing calls. What
// each said comes back in one form, for tst_frontends and bench_loss alike.
#pragma once

#include "harnessed.h"
#include "heldreader.h"
#include "simcam_control.h"
#include "toolcommands.h"
#include "toolrun.h"
#include "unitlib.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <memory>
#include <sstream>
#include <thread>

namespace frontends {

using Clock = std::chrono::steady_clock;

enum class FrontEnd { Stream, Capture, Element };

// What a scenario does to the camera while a front-end takes its lines.
enum class Event {
    None,
    Unplug,
    FailingReads,  // every vx_getpipe that takes a frame fails
    FailingStart,  // vx_setstate fails
    FailingFill,   // vx_getpipe(nullptr, 0), the fill, fails
    EarlyWaits,    // vx_waitforpipe returns at once
    NoRate,        // vx_getfps says 0
    HeldRead,      // once lines come, one read is held 0.6 s after the fill was asked
};

struct Scenario {
    // Each scenario changes a few of these: set one by one, as a table row reads.
    Scenario& Mode(const char* m) { return mode = m, *this; }
    Scenario& Exposure(int us) { return exposureUs = us, *this; }
    Scenario& Seconds(int s) { return seconds = s, *this; }
    Scenario& Reader(double bytesPerSecond) { return readerBytesPerSecond = bytesPerSecond, *this; }
    Scenario& Pause(int atMs, int lastingMs)
    {
        pauses.push_back({std::chrono::milliseconds(atMs), std::chrono::milliseconds(lastingMs)});
        return *this;
    }
    Scenario& On(Event e) { return event = e, *this; }

    int camera = 1;
    QString mode = "free-running";
    int exposureUs = 50;
    int seconds = 2;
    double readerBytesPerSecond = 0;  // 0: as fast as it can
    std::vector<HeldReader::Pause> pauses;
    Event event = Event::None;
};

// How a run ended, as the front-end said it.
struct Outcome {
    bool failed = false;  // it named a failure (a call, or why no line came)
    QString failure;      // that line, without a program's prefix
    bool lost = false;    // it said lines were lost
    qint64 about = 0;     // of the camera's pipe
    qint64 droppedHere = 0;  // by the front-end itself, counted exactly
    double seconds = 0;   // from start to its end
};

inline void Prepare(const Scenario& s)
{
    simcam_reset(2);
    if (s.event == Event::FailingReads)
        simcam_script_result("vx_getpipe", -4, -1);
    if (s.event == Event::FailingStart)
        simcam_script_result("vx_setstate", -6, -1);
    if (s.event == Event::FailingFill)
        simcam_script_result("vx_getpipe(null,0)", -4, -1);
    if (s.event == Event::EarlyWaits)
        simcam_script_result("vx_waitforpipe", 0, -1);
    if (s.event == Event::NoRate)
        simcam_script_result("vx_getfps", 0, -1);
}

// The scenario's event, once lines come (after the first 50).
inline std::thread EventThread(const Scenario& s, int camera)
{
    if (s.event != Event::Unplug && s.event != Event::HeldRead)
        return {};
    return std::thread([camera, event = s.event] {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (simcam_frames_taken() < 50 && Clock::now() < until)
            std::this_thread::yield();
        if (event == Event::Unplug)
            simcam_unplug(camera);
        else
            simcam_hold_next_read_us(600'000);
    });
}

// --- the tool ------------------------------------------------------------------------

inline Outcome FromTool(int status, const QString& err, double seconds)
{
    Outcome o;
    o.seconds = seconds;
    o.lost = status == 3;
    const QRegularExpressionMatch about = QRegularExpression("lines lost: about (\\d+)").match(err);
    o.about = about.hasMatch() ? about.captured(1).toLongLong() : 0;
    // capture counts apart the lines it dropped itself, exactly, while no image buffer was free.
    const QRegularExpressionMatch own = QRegularExpression(", (\\d+) while no image buffer was free").match(err);
    o.droppedHere = own.hasMatch() ? own.captured(1).toLongLong() : 0;
    // The failure: the line that is neither the count nor the summary nor a description.
    for (const QString& line : err.split('\n', Qt::SkipEmptyParts)) {
        const QString text = line.mid(QString("vexlopi-tool: ").size());
        if (text.contains(" failed: ") || text.startsWith("no line for ") || text.startsWith("no frame for ")) {
            o.failed = true;
            o.failure = QString(text).replace("no frame for ", "no line for ");
            break;
        }
    }
    return o;
}

inline Outcome RunTool(const Scenario& s, FrontEnd f)
{
    QStringList args{"-d", QString::number(s.camera)};
    if (f == FrontEnd::Stream)
        args << "stream" << "--samples" << "--seconds" << QString::number(s.seconds);
    else  // images of 200 lines until stopped, when the time is up
        args << "capture" << "--lines" << "200" << "--images" << "0" << "-";
    args << "--mode" << s.mode << "--exposure" << QString::number(s.exposureUs);
    HeldReader reader(s.readerBytesPerSecond, s.pauses);
    std::ostream out(&reader);
    std::ostringstream err;
    std::atomic<bool> stop{false};
    std::thread event = EventThread(s, s.camera);
    const auto start = Clock::now();
    std::thread timer;
    if (f == FrontEnd::Capture)
        timer = std::thread([&] {
            while (!stop && Clock::now() - start < std::chrono::seconds(s.seconds))
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            stop = true;
        });
    const int status = RunToolWith(args, {out, err}, stop);
    stop = true;
    if (timer.joinable())
        timer.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (event.joinable())
        event.join();
    Outcome o = FromTool(status, QString::fromStdString(err.str()), seconds);
    if (!o.failed && status == 1)
        o.failed = true, o.failure = QString::fromStdString(err.str());
    return o;
}

// --- the element ---------------------------------------------------------------------

inline QString ErrorOf(GstBus* bus)
{
    GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    if (!m)
        return {};
    GError* error = nullptr;
    gst_message_parse_error(m, &error, nullptr);
    QString text = QString::fromUtf8(error->message);
    g_clear_error(&error);
    gst_message_unref(m);
    return text;
}

inline Outcome RunElement(const Scenario& s)
{
    const QString launch = QString("vexlopisrc camera=%1 mode=%2 exposure-time=%3 lines-per-buffer=64")
                               .arg(s.camera).arg(s.mode).arg(s.exposureUs);
    GstElement* element = gst_parse_launch(qPrintable(launch), nullptr);
    GstHarness* h = gst_harness_new_with_element(element, nullptr, "src");
    GstBus* bus = gst_bus_new();
    gst_element_set_bus(element, bus);
    gst_harness_use_systemclock(h);
    gst_harness_set_blocking_push_mode(h);
    std::thread event = EventThread(s, s.camera);
    const auto start = Clock::now();
    Outcome o;
    const bool played = gst_element_set_state(element, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    // Buffers taken as the reader takes bytes: held to its rate, paused where it pauses.
    size_t pause = 0;
    double taken = 0;
    while (played && Clock::now() - start < std::chrono::seconds(s.seconds)) {
        if ((o.failure = ErrorOf(bus)), !o.failure.isEmpty())
            break;
        GstBuffer* buffer = gst_harness_try_pull(h);
        if (!buffer) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        taken += double(gst_buffer_get_size(buffer));
        gst_buffer_unref(buffer);
        const auto now = Clock::now();
        while (pause < s.pauses.size() && now - start >= s.pauses[pause].at)
            std::this_thread::sleep_for(s.pauses[pause++].lasting);
        if (s.readerBytesPerSecond > 0)
            std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                                      std::chrono::duration<double>(taken / s.readerBytesPerSecond)));
    }
    StopDraining(h, element);
    o.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (o.failure.isEmpty())
        o.failure = ErrorOf(bus);
    if (!played && o.failure.isEmpty())
        o.failure = "did not start";
    o.failed = !o.failure.isEmpty();
    guint64 lost = 0;
    g_object_get(element, "lost-lines", &lost, nullptr);
    o.about = qint64(lost);
    o.lost = lost > 0;
    if (event.joinable())
        event.join();
    gst_harness_teardown(h);
    gst_object_unref(bus);
    gst_object_unref(element);
    return o;
}

inline const char* NameOf(FrontEnd f)
{
    return f == FrontEnd::Stream ? "stream" : f == FrontEnd::Capture ? "capture" : "vexlopisrc";
}

inline Outcome Run(const Scenario& s, FrontEnd f) { return f == FrontEnd::Element ? RunElement(s) : RunTool(s, f); }

}  // namespace frontends
