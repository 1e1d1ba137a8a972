// vexlopisrc under GStreamer's own test harness, against the simulated cameras: the caps
// and buffers it gives, their timestamps, the settings written and read back, a failing
// call's error, lines lost under a stalled consumer (and none otherwise), an unplugged
// camera, and acquisition stopped and the camera closed at stop.
#include "camera/camerawords.h"
#include "harnessed.h"
#include "simcam_control.h"
#include "unitlib.h"

#include <gst/check/gstharness.h>
#include <gst/gst.h>

#include <QTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct BusMessage {
    GstMessageType type = GST_MESSAGE_UNKNOWN;
    QString text, debug;
};

// The element in a harness, its messages on a bus of its own, timed on the system clock.
class Source {
public:
    explicit Source(const char* launch, const char* sinkCaps = nullptr)
    {
        GError* error = nullptr;
        element_ = gst_parse_launch(launch, &error);
        if (!element_)
            qFatal("%s: %s", launch, error ? error->message : "not parsed");
        harness_ = gst_harness_new_with_element(element_, nullptr, "src");
        bus_ = gst_bus_new();
        gst_element_set_bus(element_, bus_);
        gst_harness_use_systemclock(harness_);
        if (sinkCaps)
            gst_harness_set_sink_caps_str(harness_, sinkCaps);
    }
    ~Source()
    {
        Stop();
        gst_harness_teardown(harness_);
        gst_object_unref(bus_);
        gst_object_unref(element_);
    }
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    GstElement* element() const { return element_; }
    GstHarness* harness() const { return harness_; }
    bool Play() { return gst_element_set_state(element_, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE; }
    void Stop() { StopDraining(harness_, element_); }

    // The next buffer, or none within the harness's minute.
    std::unique_ptr<GstBuffer, decltype(&gst_buffer_unref)> Pull()
    {
        return {gst_harness_pull(harness_), gst_buffer_unref};
    }

    // The first message of `type` within `seconds`.
    BusMessage Await(GstMessageType type, int seconds = 10)
    {
        GstMessage* m = gst_bus_timed_pop_filtered(bus_, seconds * GST_SECOND, type);
        BusMessage found;
        if (!m)
            return found;
        GError* error = nullptr;
        gchar* debug = nullptr;
        if (type == GST_MESSAGE_ERROR)
            gst_message_parse_error(m, &error, &debug);
        else if (type == GST_MESSAGE_WARNING)
            gst_message_parse_warning(m, &error, &debug);
        found.type = GST_MESSAGE_TYPE(m);
        found.text = error ? QString::fromUtf8(error->message) : QString();
        found.debug = debug ? QString::fromUtf8(debug) : QString();
        g_clear_error(&error);
        g_free(debug);
        gst_message_unref(m);
        return found;
    }

    guint64 LostLines() const
    {
        guint64 lost = 0;
        g_object_get(element_, "lost-lines", &lost, nullptr);
        return lost;
    }

private:
    GstElement* element_ = nullptr;
    GstHarness* harness_ = nullptr;
    GstBus* bus_ = nullptr;
};

GstStructure* CapsOf(GstHarness* h)
{
    GstCaps* caps = gst_pad_get_current_caps(h->sinkpad);
    if (!caps)
        return nullptr;
    GstStructure* s = gst_structure_copy(gst_caps_get_structure(caps, 0));
    gst_caps_unref(caps);
    return s;
}

uint32_t Sample(const guint8* line, int i) { return line[2 * i] | (uint32_t{line[2 * i + 1]} << 8); }

// The counter pattern's line number: samples 0 and 1.
uint64_t LineNumber(const guint8* line) { return Sample(line, 0) | (uint64_t{Sample(line, 1)} << 16); }

// The gap meta's rows and lines lost, as a consumer reads them.
std::vector<std::pair<int, guint64>> GapsOf(GstBuffer* buffer)
{
    std::vector<std::pair<int, guint64>> gaps;
    GstCustomMeta* meta = gst_buffer_get_custom_meta(buffer, "VexlopiGapMeta");
    if (!meta)
        return gaps;
    const GstStructure* s = gst_custom_meta_get_structure(meta);
    const GValue* rows = gst_structure_get_value(s, "rows");
    const GValue* lost = gst_structure_get_value(s, "lost");
    for (guint i = 0; rows && lost && i < gst_value_array_get_size(rows); ++i)
        gaps.emplace_back(g_value_get_int(gst_value_array_get_value(rows, i)),
                          g_value_get_uint64(gst_value_array_get_value(lost, i)));
    return gaps;
}

}  // namespace

class TstVexlopiSrc : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const std::string failed = LoadPlugin(VEXLO_GST_PLUGIN);
        QVERIFY2(failed.empty(), failed.c_str());
    }

    void init() { simcam_reset(2); }

    void caps_data()
    {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rateN");
        QTest::addColumn<int>("rateD");
        // 1,000,000 us / (exposure * lines), reduced.
        QTest::newRow("free running, defaults") << "" << 1024 << 64 << 25 << 16;
        QTest::newRow("free running, 100 us, 256 lines") << "exposure-time=100 lines-per-buffer=256" << 1024 << 256
                                                         << 625 << 16;
        QTest::newRow("2048 pixels, 50 us, 1 line") << "exposure-time=50 lines-per-buffer=1" << 2048 << 1 << 20000 << 1;
        QTest::newRow("one shot: no rate") << "mode=one-shot lines-per-buffer=2" << 1024 << 2 << 0 << 1;
    }
    void caps()
    {
        QFETCH(QString, properties);
        QFETCH(int, pixels);
        QFETCH(int, height);
        QFETCH(int, rateN);
        QFETCH(int, rateD);
        SimCamInfo info{};
        simcam_get_camera(0, &info);
        info.pixelCount = static_cast<uint16_t>(pixels);
        info.frameBytes = 2 * pixels;
        simcam_set_camera(0, &info);
        Source src(("vexlopisrc " + properties).toUtf8().constData());
        QVERIFY(src.Play());
        const auto buffer = src.Pull();
        QVERIFY(buffer);
        QCOMPARE(gst_buffer_get_size(buffer.get()), gsize(2 * pixels) * gsize(height));
        GstStructure* s = CapsOf(src.harness());
        QVERIFY(s);
        int width = 0, h = 0, n = -1, d = -1;
        QCOMPARE(QString(gst_structure_get_string(s, "format")), QString("GRAY16_LE"));
        QVERIFY(gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &h));
        QVERIFY(gst_structure_get_fraction(s, "framerate", &n, &d));
        gst_structure_free(s);
        QCOMPARE(width, pixels);
        QCOMPARE(h, height);
        QCOMPARE(n, rateN);
        QCOMPARE(d, rateD);
    }

    // In Ext. Trigger no line comes without a trigger; the caps go out before any line.
    void capsWithoutALine()
    {
        Source src("vexlopisrc mode=ext-trigger lines-per-buffer=8");
        QVERIFY(src.Play());
        QVERIFY(QTest::qWaitFor([&] { return gst_pad_has_current_caps(src.harness()->sinkpad); }, 10000));
        GstStructure* s = CapsOf(src.harness());
        int n = -1, d = -1;
        QVERIFY(gst_structure_get_fraction(s, "framerate", &n, &d));
        gst_structure_free(s);
        QCOMPARE(n, 0);
        QCOMPARE(d, 1);
    }

    // A line of an odd number of pixels is padded to GStreamer's 4-byte rows; every sample
    // is the camera's, in order, and the padding is zero.
    void linesInOrderAndPadded()
    {
        SimCamInfo info{};
        simcam_get_camera(0, &info);
        info.pixelCount = 1023;
        info.frameBytes = 2 * 1023;
        simcam_set_camera(0, &info);
        simcam_set_counter_pattern(1);
        Source src("vexlopisrc exposure-time=200 lines-per-buffer=16");
        QVERIFY(src.Play());
        uint64_t expected = 0;
        for (int b = 0; b < 3; ++b) {
            const auto buffer = src.Pull();
            QVERIFY(buffer);
            QCOMPARE(GST_BUFFER_OFFSET(buffer.get()), guint64(16 * b));
            GstMapInfo map;
            QVERIFY(gst_buffer_map(buffer.get(), &map, GST_MAP_READ));
            QCOMPARE(map.size, gsize(2048 * 16));
            for (int i = 0; i < 16; ++i, ++expected) {
                const guint8* line = map.data + 2048 * i;
                const uint64_t k = Sample(line, 0) | (uint64_t{Sample(line, 1)} << 16);
                QCOMPARE(k, expected);
                QCOMPARE(Sample(line, 1000), uint32_t((k + 1000) & 0xFFFF));
                QCOMPARE(Sample(line, 1023), 0u);  // padding
            }
            gst_buffer_unmap(buffer.get(), &map);
        }
    }

    // Two runs in one process, with cameras of two widths: each delivers its lines one
    // after the other, as the camera sent them.
    void camerasOfTwoWidthsInOneProcess()
    {
        simcam_set_counter_pattern(1);
        for (const int camera : {1, 0, 1}) {
            Source src(qPrintable(QString("vexlopisrc camera=%1 exposure-time=500 lines-per-buffer=16").arg(camera)));
            QVERIFY(src.Play());
            const int pixels = camera == 1 ? 2048 : 1024;
            uint64_t expected = 0;
            for (int b = 0; b < 3; ++b) {
                const auto buffer = src.Pull();
                QVERIFY(buffer);
                GstMapInfo map;
                QVERIFY(gst_buffer_map(buffer.get(), &map, GST_MAP_READ));
                QCOMPARE(map.size, gsize(2 * pixels * 16));
                for (int i = 0; i < 16; ++i, ++expected) {
                    const guint8* line = map.data + 2 * pixels * i;
                    QCOMPARE(LineNumber(line), expected);
                    QCOMPARE(Sample(line, pixels - 1), uint32_t((expected + pixels - 1) & 0xFFFF));
                }
                gst_buffer_unmap(buffer.get(), &map);
            }
            QCOMPARE(src.LostLines(), guint64(0));
        }
    }

    // A consumer slower than the camera: every buffer that holds or follows a gap is
    // flagged and its gaps' rows are in its meta, OFFSET and OFFSET_END count the lines
    // lost, lost-lines comes near the camera's own count of dropped lines, and a buffer's
    // time stays within the pipe's time of when its first line came.
    void everyGapIsPlaced_data()
    {
        QTest::addColumn<int>("consumerMs");  // a buffer
        QTest::addColumn<int>("buffers");
        QTest::newRow("5 ms a buffer") << 5 << 150;
        QTest::newRow("20 ms a buffer") << 20 << 60;
        QTest::newRow("200 ms a buffer") << 200 << 16;
    }
    void everyGapIsPlaced()
    {
        if (!qEnvironmentVariableIsEmpty("VEXLO_EMULATOR"))
            QSKIP("under emulation the reader itself falls behind 20,000 lines/s");
        QFETCH(int, consumerMs);
        QFETCH(int, buffers);
        simcam_set_counter_pattern(1);
        simcam_record_arrivals(1);
        // 1024 pixels at 20,000 lines/s: the pipe holds 500 lines, 25 ms.
        constexpr int kLines = 64, kPixels = 1024;
        constexpr qint64 kPipeLines = 500, kPipeNs = 25'000'000;
        Source src("vexlopisrc exposure-time=50 lines-per-buffer=64");
        gst_harness_set_blocking_push_mode(src.harness());
        QVERIFY(src.Play());
        const GstClockTime base = gst_element_get_base_time(src.element());
        const auto started = Clock::now();
        uint64_t last = ~uint64_t{0};  // the line number before the buffer's first
        int gapsSeen = 0;
        for (int b = 0; b < buffers; ++b) {
            const auto buffer = src.Pull();
            QVERIFY(buffer);
            GstMapInfo map;
            QVERIFY(gst_buffer_map(buffer.get(), &map, GST_MAP_READ));
            bool gap = false;
            uint64_t first = 0;
            for (int i = 0; i < kLines; ++i) {
                const uint64_t k = LineNumber(map.data + 2 * kPixels * i);
                if (i == 0)
                    first = k;
                gap = gap || (last != ~uint64_t{0} && k != last + 1);
                last = k;
            }
            gst_buffer_unmap(buffer.get(), &map);
            GstBuffer* buf = buffer.get();
            const auto gaps = GapsOf(buf);
            guint64 lostWithin = 0;
            for (const auto& [row, lost] : gaps)
                lostWithin += row > 0 ? lost : 0;
            const QString where = QString("buffer %1, lines %2 to %3, offset %4 to %5")
                                      .arg(b).arg(first).arg(last).arg(GST_BUFFER_OFFSET(buf)).arg(GST_BUFFER_OFFSET_END(buf));
            QCOMPARE(GST_BUFFER_OFFSET_END(buf) - GST_BUFFER_OFFSET(buf), kLines + lostWithin);
            gapsSeen += gap ? 1 : 0;
            if (gap && !kSanitized) {  // where its gaps lie is not asserted there (harnessed.h)
                QVERIFY2(GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DISCONT), qPrintable(where));
                QVERIFY2(!gaps.empty(), qPrintable(where));
                // The stream's line numbers follow the camera's, within the account's margin
                // (wider in the first second, before the library's rate covers the stream,
                // where the reckoning takes the rate seen before the pipe first filled).
                // A simulated camera that stalled on a busy machine is followed less closely.
                const qint64 dropped = qint64(simcam_dropped_lines());
                const bool firstSecond = Clock::now() - started < std::chrono::milliseconds(1200);
                const bool stalled = LongestGapMs(last) > 2.5;
                const QString stallText = QString(", the camera's longest gap %1 ms").arg(LongestGapMs(last));
                QVERIFY2(qAbs(qint64(GST_BUFFER_OFFSET(buf)) - qint64(first)) <=
                             qMax(dropped / (firstSecond || stalled ? 4 : 10), kPipeLines),
                         qPrintable(where + stallText));
                const qint64 arrived = simcam_line_arrival_ns(first);
                const qint64 pts = qint64(GST_BUFFER_PTS(buf) + base);
                QVERIFY2(arrived > 0 && qAbs(pts - arrived) <= (stalled ? 4 : 1) * kPipeNs,
                         qPrintable(where + QString(": PTS %1 ms from the line's arrival").arg((pts - arrived) / 1e6) +
                                    stallText));
            }
            QTest::qSleep(consumerMs);
        }
        QVERIFY(gapsSeen > 0);
        src.Stop();
        const qint64 dropped = qint64(simcam_dropped_lines()), lost = qint64(src.LostLines());
        const double stall = LongestGapMs(simcam_lines_produced());
        QVERIFY2(kSanitized || qAbs(lost - dropped) <= qMax(dropped / (stall > 2.5 ? 4 : 10), kPipeLines),
                 qPrintable(QString("lost-lines %1, %2 dropped, the camera's longest gap %3 ms")
                                .arg(lost).arg(dropped).arg(stall)));
        QVERIFY(lost > 0);
        simcam_record_arrivals(0);
    }

    // The element set aside between asking the pipe's fill and taking a frame, while the
    // pipe filled: the read leaves room for one more line, yet the gap is found, flagged
    // and placed. (A line that comes between that read and the next look fills the pipe
    // again, and the gap is then placed one line late: which of the two came first, no
    // reader can tell.)
    void aGapWhileAReadWasHeldIsPlaced()
    {
        simcam_set_counter_pattern(1);
        // 1024 pixels at 1,000 lines/s: the pipe holds 500 lines, 0.5 s.
        constexpr int kLines = 16, kPixels = 1024;
        Source src("vexlopisrc exposure-time=1000 lines-per-buffer=16");
        QVERIFY(src.Play());
        uint64_t expected = 0;
        bool held = false;
        for (int b = 0; b < 80; ++b) {
            if (b == 4) {
                simcam_hold_next_read_us(800'000);
                held = true;
            }
            const auto buffer = src.Pull();
            QVERIFY(buffer);
            GstMapInfo map;
            QVERIFY(gst_buffer_map(buffer.get(), &map, GST_MAP_READ));
            int gapRow = -1;
            for (int i = 0; i < kLines; ++i, ++expected) {
                const uint64_t k = LineNumber(map.data + 2 * kPixels * i);
                if (k != expected && gapRow < 0)
                    gapRow = i;
                expected = k;
            }
            gst_buffer_unmap(buffer.get(), &map);
            const auto gaps = GapsOf(buffer.get());
            if (gapRow < 0) {
                QVERIFY2(gaps.empty(), qPrintable(QString("buffer %1").arg(b)));
                continue;
            }
            QVERIFY(held);
            QVERIFY(GST_BUFFER_FLAG_IS_SET(buffer.get(), GST_BUFFER_FLAG_DISCONT));
            // The loss may be placed in two parts (the held read, and the next look that
            // finds the pipe full again): one of them marks the gap's row.
            QStringList rows;
            bool marked = false;
            for (const auto& [row, lost] : gaps) {
                rows << QString::number(row);
                marked = marked || ((row == gapRow || row == gapRow + 1) && lost > 0);
            }
            QVERIFY2(marked, qPrintable(QString("the gap at row %1, the meta's rows: %2").arg(gapRow).arg(rows.join(' '))));
            src.Stop();
            QVERIFY(src.LostLines() > 0);
            return;
        }
        QFAIL("no gap came");
    }

    // An exposure beyond the range is refused by GLib when set, before it can reach the
    // camera, which keeps its own; the property's range says what is taken.
    void exposureOutOfRangeIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("-1") << "-1";
        QTest::newRow("4294967295") << "4294967295";
        QTest::newRow("10000001") << "10000001";
    }
    void exposureOutOfRangeIsRefused()
    {
        QFETCH(QString, typed);
        GstElement* element = gst_element_factory_make("vexlopisrc", nullptr);
        QVERIFY(element);
        // The range's ends are taken, and nothing beyond them.
        gint64 exposure = -5;
        g_object_set(element, "exposure-time", gint64(kExposureMaxUs), nullptr);
        g_object_get(element, "exposure-time", &exposure, nullptr);
        QCOMPARE(exposure, gint64(kExposureMaxUs));
        g_object_set(element, "exposure-time", gint64(0), nullptr);
        gst_util_set_object_arg(G_OBJECT(element), "exposure-time", qPrintable(typed));
        g_object_get(element, "exposure-time", &exposure, nullptr);
        QCOMPARE(exposure, gint64(0));  // not set: the camera's own
        gst_object_unref(element);

        Source src(qPrintable("vexlopisrc lines-per-buffer=1 exposure-time=" + typed));
        simcam_log_calls(1);
        QVERIFY(src.Play());
        QVERIFY(src.Pull());
        for (const std::string& call : simcam_calls())
            QVERIFY2(call.rfind("vx_setinttime", 0) != 0, call.c_str());
        g_object_get(src.element(), "exposure-time", &exposure, nullptr);
        QCOMPARE(exposure, gint64(10000));  // the simulated camera's own
    }

    void timestampsGrow()
    {
        Source src("vexlopisrc exposure-time=500 lines-per-buffer=20");
        QVERIFY(src.Play());
        GstClockTime last = GST_CLOCK_TIME_NONE;
        for (int b = 0; b < 10; ++b) {
            const auto buffer = src.Pull();
            QVERIFY(buffer);
            const GstClockTime pts = GST_BUFFER_PTS(buffer.get());
            QVERIFY(GST_CLOCK_TIME_IS_VALID(pts));
            QCOMPARE(GST_BUFFER_DURATION(buffer.get()), GstClockTime(20 * 500 * GST_USECOND));
            if (GST_CLOCK_TIME_IS_VALID(last))
                QVERIFY2(pts > last, qPrintable(QString("%1 after %2").arg(pts).arg(last)));
            last = pts;
        }
    }

    // Given settings are written; all are read back, the camera's own where none was given.
    void settingsReadBack()
    {
        {
            Source src("vexlopisrc exposure-time=2500 gain=10 offset=-5 full-scale=4 mode=one-shot lines-per-buffer=1");
            QVERIFY(src.Play());
            QVERIFY(src.Pull());
            gint64 exposure = 0;
            gint gain = -1, offset = 0, fullScale = 0, mode = -1;
            g_object_get(src.element(), "exposure-time", &exposure, "gain", &gain, "offset", &offset, "full-scale",
                         &fullScale, "mode", &mode, nullptr);
            QCOMPARE(exposure, gint64(2500));
            QCOMPARE(gain, 10);
            QCOMPARE(offset, -5);
            QCOMPARE(fullScale, 4);
            QCOMPARE(mode, int(kModeOneShot));
        }
        // The camera keeps what it was left with (the simulation stores its settings).
        Source src("vexlopisrc lines-per-buffer=1 mode=free-running");
        QVERIFY(src.Play());
        QVERIFY(src.Pull());
        gint64 exposure = 0;
        gint gain = -1, offset = 0, fullScale = 0;
        g_object_get(src.element(), "exposure-time", &exposure, "gain", &gain, "offset", &offset, "full-scale",
                     &fullScale, nullptr);
        QCOMPARE(exposure, gint64(2500));
        QCOMPARE(gain, 10);
        QCOMPARE(offset, -5);
        QCOMPARE(fullScale, 4);
    }

    void cameraBySerial()
    {
        SimCamInfo second{};
        simcam_get_camera(1, &second);
        Source src((std::string("vexlopisrc lines-per-buffer=1 camera=") + second.serial).c_str());
        QVERIFY(src.Play());
        QVERIFY(src.Pull());
        QCOMPARE(vx_currentdeviceindex(), 1);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("properties");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("message");
        QTest::newRow("open") << "" << "vx_opendevicebyindex" << "vx_opendevicebyindex failed: -6 Device not connected";
        QTest::newRow("frame size") << "" << "vx_getpacketlength" << "vx_getpacketlength failed: -6 Device not connected";
        QTest::newRow("exposure written") << "exposure-time=300" << "vx_setinttime"
                                          << "vx_setinttime failed: -6 Device not connected";
        QTest::newRow("gain read back") << "" << "vx_getadcpga1" << "vx_getadcpga1 failed: -6 Device not connected";
        QTest::newRow("start") << "" << "vx_setstate" << "vx_setstate failed: -6 Device not connected";
        QTest::newRow("reads keep failing") << "" << "vx_getpipe" << "vx_getpipe failed: -6 Device not connected";
        QTest::newRow("no camera") << "camera=7" << "" << "No camera 7: 2 found";
        QTest::newRow("no such serial") << "camera=NOPE" << "" << "No camera with this serial number (\"NOPE\")";
    }
    void failures()
    {
        QFETCH(QString, properties);
        QFETCH(QString, function);
        QFETCH(QString, message);
        if (!function.isEmpty())
            simcam_script_result(function.toUtf8().constData(), -6, -1);
        Source src(("vexlopisrc lines-per-buffer=4 " + properties).toUtf8().constData());
        src.Play();
        const BusMessage error = src.Await(GST_MESSAGE_ERROR);
        QCOMPARE(error.text, message);
        src.Stop();
        QCOMPARE(vx_currentdeviceindex(), -1);
    }

    // A buffer too large to allocate (or, on a 32-bit system, to address) is refused at start.
    void bufferTooLarge()
    {
        SimCamInfo info{};
        simcam_get_camera(0, &info);
        info.frameBytes = 1000000;
        simcam_set_camera(0, &info);
        Source src("vexlopisrc lines-per-buffer=16384");
        QVERIFY(!src.Play());
        QCOMPARE(src.Await(GST_MESSAGE_ERROR).text,
                 QString("16384 lines of 1000000 bytes make a buffer larger than 256 MiB: set lines-per-buffer lower"));
        QCOMPARE(vx_currentdeviceindex(), -1);
    }

    void refusedCaps()
    {
        Source src("vexlopisrc lines-per-buffer=4", "video/x-raw,format=GRAY8");
        src.Play();
        const BusMessage error = src.Await(GST_MESSAGE_ERROR);
        QVERIFY2(error.text.startsWith("Downstream takes none of the camera's frames: video/x-raw, format=(string)GRAY16_LE, "
                                       "width=(int)1024, height=(int)4"),
                 qPrintable(error.text));
    }

    void oneSourceAProcess()
    {
        Source first("vexlopisrc lines-per-buffer=1");
        QVERIFY(first.Play());
        QVERIFY(first.Pull());
        Source second("vexlopisrc lines-per-buffer=1");
        QVERIFY(!second.Play());
        QCOMPARE(second.Await(GST_MESSAGE_ERROR).text,
                 QString("The camera library holds one camera a process: another vexlopisrc has it"));
        QVERIFY(first.Pull());
    }

    // A consumer that stops taking buffers: the pipe overflows, the next buffer is
    // flagged, a warning gives the count and lost-lines holds it.
    void lossUnderAStalledConsumer()
    {
        Source src("vexlopisrc exposure-time=100 lines-per-buffer=50");
        gst_harness_set_blocking_push_mode(src.harness());
        QVERIFY(src.Play());
        QVERIFY(src.Pull());  // the first: flagged as every stream's first is
        QVERIFY(QTest::qWaitFor([] { return simcam_dropped_lines() > 2000; }, 20000));
        bool flagged = false;
        for (int b = 0; b < 30 && !flagged; ++b) {
            const auto buffer = src.Pull();
            QVERIFY(buffer);
            flagged = GST_BUFFER_FLAG_IS_SET(buffer.get(), GST_BUFFER_FLAG_DISCONT);
        }
        QVERIFY(flagged);
        const BusMessage warning = src.Await(GST_MESSAGE_WARNING);
        QVERIFY2(warning.text.startsWith("Lines lost: about "), qPrintable(warning.text));
        const double lost = double(src.LostLines()), dropped = double(simcam_dropped_lines());
        QVERIFY2(lost > 0.5 * dropped && lost < 1.5 * dropped, qPrintable(QString("%1 of %2").arg(lost).arg(dropped)));
    }

    void noLossWhileKeptUp()
    {
        Source src("vexlopisrc exposure-time=1000 lines-per-buffer=20");
        QVERIFY(src.Play());
        QVERIFY(src.Pull());
        for (int b = 0; b < 50; ++b) {
            const auto buffer = src.Pull();
            QVERIFY(buffer);
            QVERIFY(!GST_BUFFER_FLAG_IS_SET(buffer.get(), GST_BUFFER_FLAG_DISCONT));
        }
        QCOMPARE(src.LostLines(), guint64(0));
        QCOMPARE(simcam_dropped_lines(), uint64_t(0));
        QCOMPARE(src.Await(GST_MESSAGE_WARNING, 0).type, GST_MESSAGE_UNKNOWN);
    }

    // Unplugged, the camera sends nothing: the stream ends with the failing call's error.
    void unplugged()
    {
        Source src("vexlopisrc exposure-time=100 lines-per-buffer=10");
        QVERIFY(src.Play());
        QVERIFY(src.Pull());
        simcam_unplug(0);
        const BusMessage error = src.Await(GST_MESSAGE_ERROR, 30);
        QVERIFY2(error.text.startsWith("vx_getstate failed: "), qPrintable(error.text));
    }

    void stopClosesTheCamera()
    {
        Source src("vexlopisrc exposure-time=100 lines-per-buffer=10");
        QVERIFY(src.Play());
        QVERIFY(src.Pull());
        QCOMPARE(vx_currentdeviceindex(), 0);
        simcam_log_calls(1);
        src.Stop();
        const auto calls = simcam_calls();
        QCOMPARE(calls.size(), size_t(2));
        QVERIFY2(calls[0].rfind("vx_setstate(0,", 0) == 0, calls[0].c_str());
        QCOMPARE(calls[1], std::string("vx_closedevice()"));
        QCOMPARE(vx_currentdeviceindex(), -1);
        // Started again, it opens the camera again.
        QVERIFY(src.Play());
        QVERIFY(src.Pull());
    }
};

QTEST_GUILESS_MAIN(TstVexlopiSrc)
#include "tst_vexlopisrc.moc"
