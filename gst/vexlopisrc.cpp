// vexlopisrc: the camera's lines into a GStreamer pipeline.
//
// At start (READY to PAUSED) the camera is opened as the window opens it, the settings
// given as properties are written to it, and all of them are read back into the
// properties. Each buffer is then `lines-per-buffer` lines taken one by one through the
// line reader, with its account of the lines the pipe dropped; at stop acquisition is
// stopped and the camera closed.
#include "vexlopisrc.h"

#include "camera/camerawords.h"
#include "camera/linereader.h"
#include "camera/showntext.h"
#include "unitlib.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>

GST_DEBUG_CATEGORY_STATIC(vexlopisrc_debug);
#define GST_CAT_DEFAULT vexlopisrc_debug

namespace {

using Clock = std::chrono::steady_clock;

// The pipe and the first frame size, as the window and the tool give them to vx_initialize.
constexpr int32_t kPipeBytes = SizeConst::_1M;
constexpr int32_t kFirstFrameBytes = SizeConst::_2K;
// A read that keeps failing this long ends the stream.
constexpr auto kFailingReads = std::chrono::seconds(1);
// Lost lines are reported in a warning at most this often; every buffer after a loss is
// flagged.
constexpr auto kWarningPeriod = std::chrono::seconds(1);

constexpr guint kDefaultLinesPerBuffer = 64;
constexpr guint kMaxLinesPerBuffer = 16384;
constexpr guint kDefaultExposureUs = 10000;
// The largest buffer. The longest line the pipe takes, 16384 times, would not even be
// addressable on the Pi's 32-bit system.
constexpr gsize kMaxBufferBytes = gsize{256} * 1024 * 1024;

enum Property {
    PROP_0,
    PROP_CAMERA,
    PROP_EXPOSURE_TIME,
    PROP_GAIN,
    PROP_OFFSET,
    PROP_FULL_SCALE,
    PROP_MODE,
    PROP_LINES_PER_BUFFER,
    PROP_LOST_LINES,
    N_PROPERTIES
};
GParamSpec* properties[N_PROPERTIES];

// The settings a user gave: these are written at start (and the mode always).
constexpr guint Given(Property p) { return 1u << p; }

// The library holds one open camera for the whole process.
std::atomic<bool> libraryInUse{false};

GType ModeType()
{
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {
            {kModeOneShot, "One Shot: acquisition started again for each line", kModeWords[kModeOneShot]},
            {kModeExtTrigger, "Ext. Trigger: a line for each trigger", kModeWords[kModeExtTrigger]},
            {kModeFreeRunning, "Free Running", kModeWords[kModeFreeRunning]},
            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("GstVexlopiMode", values));
    }
    return type;
}

// The ADC's range, valued in volts.
GType FullScaleType()
{
    static GType type = 0;
    if (g_once_init_enter(&type)) {
        static const GEnumValue values[] = {{kFullScaleVolts[0], "2 V range", "2"},
                                            {kFullScaleVolts[1], "4 V range", "4"},
                                            {0, nullptr, nullptr}};
        g_once_init_leave(&type, g_enum_register_static("GstVexlopiFullScale", values));
    }
    return type;
}

// The camera's settings as they are written and read back, in the properties' units.
struct Settings {
    std::string camera = "0";  // an index, or a serial number
    guint exposureUs = kDefaultExposureUs;
    gint gain = 0;           // the register, 0 to 63
    gint offset = 0;         // the position, -255 to 255
    gint fullScaleVolts = 2;
    gint mode = kModeFreeRunning;
    guint linesPerBuffer = kDefaultLinesPerBuffer;
    guint given = 0;         // Given(...) bits
};

// What lives from start to stop.
struct Stream {
    Stream(int32_t frameBytes, const Settings& s)
        : frameBytes(frameBytes), settings(s), reader(kPipeBytes, frameBytes)
    {
    }
    ~Stream()
    {
        if (caps)
            gst_caps_unref(caps);
        if (pool) {
            gst_buffer_pool_set_active(pool, FALSE);
            gst_object_unref(pool);
        }
    }

    int32_t frameBytes;
    Settings settings;  // as read back
    LineReader reader;
    GstCaps* caps = nullptr;
    GstBufferPool* pool = nullptr;
    gsize stride = 0;                             // a line's bytes in a buffer: GStreamer's rows are 4-byte aligned
    GstClockTime linePeriod = GST_CLOCK_TIME_NONE;  // known in Free Running only
    std::optional<Clock::duration> timeout;      // none in Ext. Trigger

    bool started = false;
    bool lineSinceStart = false;
    Clock::time_point lastLine = Clock::now();
    bool failing = false;
    Clock::time_point failingSince;
    uint64_t linesTaken = 0;
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    uint64_t lossSeen = 0;    // the reader's count at the last line
    uint64_t lossWarned = 0;  // the count the last warning gave
    Clock::time_point lastWarning;
    bool discont = false;
};

}  // namespace

struct _GstVexlopiSrc {
    GstPushSrc parent;
    Settings* settings;  // under the object lock
    guint64 lostLines;   // under the object lock
    gint flushing;       // atomic: unlock() asked the streaming thread to return
    Stream* stream;      // from start to stop; set and cleared under the object lock, which
                         // queries from other threads take
};

G_DEFINE_TYPE(GstVexlopiSrc, gst_vexlopi_src, GST_TYPE_PUSH_SRC)

namespace {

GstStaticPadTemplate srcTemplate =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS,
                            GST_STATIC_CAPS("video/x-raw, format=(string)GRAY16_LE, width=(int)[1, 32768], "
                                            "height=(int)[1, 16384], framerate=(fraction)[0/1, 2147483647/1]"));

std::string Utf8(const QString& text) { return text.toUtf8().toStdString(); }

// A failed call ends the stream: its name, the result and the library's text for it.
void PostFailure(GstVexlopiSrc* src, const char* call, int32_t result)
{
    const std::string text = Utf8(LibText(vx_geterrorstring(result)));
    GST_ELEMENT_ERROR(src, RESOURCE, FAILED, ("%s failed: %d %s", call, result, text.c_str()), (nullptr));
}

// The camera chosen by index or serial number among `count`, or a posted error.
std::optional<int32_t> CameraIndex(GstVexlopiSrc* src, const std::string& camera, int32_t count)
{
    const bool isIndex = !camera.empty() && camera.size() <= 9 &&
                         std::all_of(camera.begin(), camera.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (isIndex) {
        const int32_t index = std::stoi(camera);
        if (index < count)
            return index;
        GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No camera %d: %d found", index, count), (nullptr));
        return std::nullopt;
    }
    for (int32_t i = 0; i < count; ++i)
        if (const char* serial = vx_getserialnumber(i); serial && camera == serial)
            return i;
    const std::string quoted = Utf8(QuotedText(QString::fromStdString(camera)));
    GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No camera with the serial number \"%s\"", quoted.c_str()), (nullptr));
    return std::nullopt;
}

// The camera open with its frame size adopted, as the window does: the library takes a
// new frame size only while the camera is closed.
std::optional<int32_t> OpenCamera(GstVexlopiSrc* src, const std::string& camera)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { vx_initialize(kPipeBytes, kFirstFrameBytes); });  // no defined result
    const int32_t count = vx_enumdevices();
    if (count < 1) {
        GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No camera found"), ("vx_enumdevices: %d", count));
        return std::nullopt;
    }
    const auto index = CameraIndex(src, camera, count);
    if (!index)
        return std::nullopt;
    if (const int32_t rc = vx_opendevicebyindex(*index); rc != RET_OK) {
        PostFailure(src, "vx_opendevicebyindex", rc);
        return std::nullopt;
    }
    int32_t frameBytes = 0;
    if (const int32_t rc = vx_getpacketlength(&frameBytes, CALL_TIMEOUT); rc != RET_OK) {
        vx_closedevice();
        PostFailure(src, "vx_getpacketlength", rc);
        return std::nullopt;
    }
    if (frameBytes != kFirstFrameBytes) {
        vx_closedevice();  // no defined result: the open below tells
        vx_setpacketlength(frameBytes);
        if (const int32_t rc = vx_opendevicebyindex(*index); rc != RET_OK) {
            PostFailure(src, "vx_opendevicebyindex", rc);
            return std::nullopt;
        }
    }
    GST_INFO_OBJECT(src, "camera %d open: %s, serial %s, %d bytes a line", *index,
                    Utf8(LibText(vx_getproductname(*index))).c_str(), Utf8(LibText(vx_getserialnumber(*index))).c_str(),
                    frameBytes);
    return frameBytes;
}

// The mode always (Free Running unless given, as the tool's stream), the other settings
// where given, in the order of the window's controls; false after a posted error.
bool WriteGivenSettings(GstVexlopiSrc* src, const Settings& s)
{
    const auto write = [src](const char* call, int32_t rc) {
        if (rc != RET_OK)
            PostFailure(src, call, rc);
        return rc == RET_OK;
    };
    if (!write("vx_setmode", vx_setmode(static_cast<uint8_t>(s.mode), CALL_TIMEOUT)))
        return false;
    if ((s.given & Given(PROP_EXPOSURE_TIME)) && !write("vx_setinttime", vx_setinttime(s.exposureUs, CALL_TIMEOUT)))
        return false;
    if ((s.given & Given(PROP_GAIN)) && !write("vx_setadcpga1", vx_setadcpga1(static_cast<uint16_t>(s.gain), CALL_TIMEOUT)))
        return false;
    if ((s.given & Given(PROP_OFFSET)) &&
        !write("vx_setadcoffset1", vx_setadcoffset1(OffsetWord(s.offset), CALL_TIMEOUT)))
        return false;
    if (s.given & Given(PROP_FULL_SCALE)) {
        const int index = FullScaleIndexOfVolts(s.fullScaleVolts).value_or(0);
        if (!write("vx_setadcconfig", vx_setadcconfig(FullScaleWord(index), CALL_TIMEOUT)))
            return false;
    }
    return true;
}

// Every setting read back as the camera holds it; false after a posted error.
bool ReadSettingsBack(GstVexlopiSrc* src, Settings& s)
{
    uint8_t mode = 0;
    uint32_t exposureUs = 0;
    uint16_t gain = 0, offset = 0, config = 0;
    const std::pair<const char*, int32_t> reads[] = {
        {"vx_getmode", vx_getmode(&mode, CALL_TIMEOUT)},
        {"vx_getinttime", vx_getinttime(&exposureUs, CALL_TIMEOUT)},
        {"vx_getadcpga1", vx_getadcpga1(&gain, CALL_TIMEOUT)},
        {"vx_getadcoffset1", vx_getadcoffset1(&offset, CALL_TIMEOUT)},
        {"vx_getadcconfig", vx_getadcconfig(&config, CALL_TIMEOUT)}};
    for (const auto& [call, rc] : reads)
        if (rc != RET_OK) {
            PostFailure(src, call, rc);
            return false;
        }
    if (ShownModeIndex(mode) > kModeFreeRunning) {
        GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("The camera reports mode %u, which names no mode", mode), (nullptr));
        return false;
    }
    s.mode = ShownModeIndex(mode);
    s.exposureUs = exposureUs;
    s.gain = std::clamp<gint>(gain, kGainMin, kGainMax);
    s.offset = OffsetPosition(offset);
    s.fullScaleVolts = kFullScaleVolts[static_cast<size_t>(FullScaleIndex(config))];
    return true;
}

// One frame of the caps is `linesPerBuffer` lines; in Free Running the lines come one an
// exposure time, in the other modes when started or triggered (a rate of 0/1).
GstCaps* CapsOf(const Stream& s)
{
    gint rateN = 0, rateD = 1;
    if (s.settings.mode == kModeFreeRunning && s.settings.exposureUs > 0) {
        const gint64 n = 1000000, d = gint64{s.settings.exposureUs} * s.settings.linesPerBuffer;
        const gint64 common = std::gcd(n, d);
        if (d / common <= G_MAXINT)
            rateN = static_cast<gint>(n / common), rateD = static_cast<gint>(d / common);
        else
            gst_util_double_to_fraction(static_cast<double>(n) / static_cast<double>(d), &rateN, &rateD);
    }
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "GRAY16_LE", "width", G_TYPE_INT,
                               s.frameBytes / 2, "height", G_TYPE_INT, static_cast<gint>(s.settings.linesPerBuffer),
                               "framerate", GST_TYPE_FRACTION, rateN, rateD, nullptr);
}

// The lines lost since the last warning, and since start, in a warning on the bus.
void WarnOfLoss(GstVexlopiSrc* src, Stream& s)
{
    const LineReader::Loss& lost = s.reader.LostLines();
    GST_ELEMENT_WARNING(src, RESOURCE, READ,
                        ("Lines lost: about %" G_GUINT64_FORMAT " since the last report, %" G_GUINT64_FORMAT
                         " since the start",
                         lost.about - s.lossWarned, lost.about),
                        ("the camera's pipe was found full %" G_GUINT64_FORMAT " times; at least %" G_GUINT64_FORMAT
                         " lines lost",
                         lost.times, lost.atLeast));
    s.lossWarned = lost.about;
    s.lastWarning = Clock::now();
}

// Buffers are taken from a pool and come back to it when downstream is done with them: a
// buffer of lines can be a megabyte, which the C library would map and unmap anew for
// each buffer (on the Pi's 32-bit system, every buffer above 512 KiB).
GstBufferPool* BufferPool(gsize bufferBytes)
{
    GstBufferPool* pool = gst_buffer_pool_new();
    GstStructure* config = gst_buffer_pool_get_config(pool);
    gst_buffer_pool_config_set_params(config, nullptr, static_cast<guint>(bufferBytes), 2, 0);
    if (!gst_buffer_pool_set_config(pool, config) || !gst_buffer_pool_set_active(pool, TRUE)) {
        gst_object_unref(pool);
        return nullptr;
    }
    return pool;
}

void CloseCamera(GstVexlopiSrc* src)
{
    GST_OBJECT_LOCK(src);
    Stream* s = src->stream;
    src->stream = nullptr;
    GST_OBJECT_UNLOCK(src);
    if (s) {
        if (s->started)
            if (const int32_t rc = vx_setstate(0, CALL_TIMEOUT); rc != RET_OK) {
                const std::string text = Utf8(LibText(vx_geterrorstring(rc)));
                GST_ELEMENT_WARNING(src, RESOURCE, CLOSE, ("vx_setstate failed: %d %s", rc, text.c_str()), (nullptr));
            }
        // A loss not yet reported (the warnings come at most once a second) is reported now.
        if (s->reader.LostLines().about > s->lossWarned)
            WarnOfLoss(src, *s);
        delete s;
    }
    vx_closedevice();  // no defined result
    libraryInUse = false;
    GST_INFO_OBJECT(src, "acquisition stopped, camera closed");
}

// The settings read back, in the properties.
void ShowReadBack(GstVexlopiSrc* src, const Settings& read)
{
    GST_OBJECT_LOCK(src);
    src->settings->mode = read.mode;
    src->settings->exposureUs = read.exposureUs;
    src->settings->gain = read.gain;
    src->settings->offset = read.offset;
    src->settings->fullScaleVolts = read.fullScaleVolts;
    GST_OBJECT_UNLOCK(src);
    for (Property p : {PROP_MODE, PROP_EXPOSURE_TIME, PROP_GAIN, PROP_OFFSET, PROP_FULL_SCALE})
        g_object_notify_by_pspec(G_OBJECT(src), properties[p]);
}

// What the stream needs from start to stop, for the camera's frame size and the settings
// read back; nothing after a posted error.
Stream* NewStream(GstVexlopiSrc* src, int32_t frameBytes, const Settings& settings)
{
    const gsize stride = (static_cast<gsize>(frameBytes) + 3) & ~gsize{3};
    if (stride > kMaxBufferBytes / settings.linesPerBuffer) {
        GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS,
                          ("%u lines of %d bytes make a buffer larger than %" G_GSIZE_FORMAT
                           " MiB: set lines-per-buffer lower",
                           settings.linesPerBuffer, frameBytes, kMaxBufferBytes / (1024 * 1024)),
                          (nullptr));
        return nullptr;
    }
    auto* s = new Stream(frameBytes, settings);
    s->stride = stride;
    s->pool = BufferPool(stride * settings.linesPerBuffer);
    if (!s->pool) {
        GST_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, ("No buffers of %u lines", settings.linesPerBuffer), (nullptr));
        delete s;
        return nullptr;
    }
    if (settings.mode == kModeFreeRunning)
        s->linePeriod = gst_util_uint64_scale(settings.exposureUs, GST_USECOND, 1);
    if (settings.mode != kModeExtTrigger)  // a trigger may not come for minutes
        s->timeout = std::chrono::seconds(3) + 2 * std::chrono::microseconds(settings.exposureUs);
    s->caps = CapsOf(*s);
    return s;
}

gboolean Start(GstBaseSrc* base)
{
    auto* src = GST_VEXLOPI_SRC(base);
    if (libraryInUse.exchange(true)) {
        GST_ELEMENT_ERROR(src, RESOURCE, BUSY,
                          ("The camera library holds one camera a process: another vexlopisrc has it"), (nullptr));
        return FALSE;
    }
    GST_OBJECT_LOCK(src);
    Settings settings = *src->settings;
    src->lostLines = 0;
    GST_OBJECT_UNLOCK(src);

    const auto frameBytes = OpenCamera(src, settings.camera);
    if (!frameBytes) {
        libraryInUse = false;
        return FALSE;
    }
    if (*frameBytes <= 0 || *frameBytes % 2 != 0 || *frameBytes > kPipeBytes) {
        GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS,
                          ("The camera reports a line of %d bytes, not of 16-bit samples that fit its pipe", *frameBytes),
                          (nullptr));
        CloseCamera(src);
        return FALSE;
    }
    if (!WriteGivenSettings(src, settings) || !ReadSettingsBack(src, settings)) {
        CloseCamera(src);
        return FALSE;
    }
    ShowReadBack(src, settings);

    Stream* s = NewStream(src, *frameBytes, settings);
    if (!s) {
        CloseCamera(src);
        return FALSE;
    }
    GST_OBJECT_LOCK(src);
    src->stream = s;
    GST_OBJECT_UNLOCK(src);
    GST_INFO_OBJECT(src, "mode %s, exposure %u us, gain %d, offset %d, %d V range; %" GST_PTR_FORMAT,
                    kModeNames[static_cast<size_t>(settings.mode)], settings.exposureUs, settings.gain, settings.offset,
                    settings.fullScaleVolts, s->caps);
    return TRUE;
}

gboolean Stop(GstBaseSrc* base)
{
    auto* src = GST_VEXLOPI_SRC(base);
    if (src->stream)
        CloseCamera(src);
    return TRUE;
}

GstCaps* GetCaps(GstBaseSrc* base, GstCaps* filter)
{
    auto* src = GST_VEXLOPI_SRC(base);
    GST_OBJECT_LOCK(src);
    GstCaps* caps = src->stream ? gst_caps_ref(src->stream->caps) : nullptr;
    GST_OBJECT_UNLOCK(src);
    if (!caps)
        caps = gst_pad_get_pad_template_caps(GST_BASE_SRC_PAD(base));
    if (filter) {
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// The camera's lines come in one form only: a downstream that takes no such frame gets
// a message that says which frames these are.
gboolean Negotiate(GstBaseSrc* base)
{
    auto* src = GST_VEXLOPI_SRC(base);
    if (!src->stream)
        return FALSE;
    GstCaps* ours = src->stream->caps;
    GstCaps* taken = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(base), ours);
    const bool refused = taken && gst_caps_is_empty(taken);
    if (taken)
        gst_caps_unref(taken);
    if (refused || !gst_base_src_set_caps(base, ours)) {
        gchar* text = gst_caps_to_string(ours);
        GST_ELEMENT_ERROR(src, STREAM, FORMAT,
                          ("Downstream takes none of the camera's frames: %s", text),
                          ("the camera's line width and lines-per-buffer fix the frame; put videoconvert or "
                           "videoscale after vexlopisrc, or set lines-per-buffer to the height wanted"));
        g_free(text);
        return FALSE;
    }
    return TRUE;
}

gboolean Query(GstBaseSrc* base, GstQuery* query)
{
    auto* src = GST_VEXLOPI_SRC(base);
    if (GST_QUERY_TYPE(query) == GST_QUERY_LATENCY) {
        // A buffer leaves when its last line has come.
        GST_OBJECT_LOCK(src);
        const Stream* s = src->stream;
        const bool started = s != nullptr;
        const GstClockTime min =
            s && GST_CLOCK_TIME_IS_VALID(s->linePeriod) ? s->linePeriod * s->settings.linesPerBuffer : 0;
        GST_OBJECT_UNLOCK(src);
        if (!started)
            return FALSE;
        gst_query_set_latency(query, TRUE, min, GST_CLOCK_TIME_NONE);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(gst_vexlopi_src_parent_class)->query(base, query);
}

gboolean Unlock(GstBaseSrc* base)
{
    g_atomic_int_set(&GST_VEXLOPI_SRC(base)->flushing, 1);
    return TRUE;
}

gboolean UnlockStop(GstBaseSrc* base)
{
    g_atomic_int_set(&GST_VEXLOPI_SRC(base)->flushing, 0);
    return TRUE;
}

// Lines the pipe dropped since the last line: the next buffer is flagged, the count kept
// in lost-lines and, at most once a second, posted in a warning.
void AccountForLoss(GstVexlopiSrc* src, Stream& s)
{
    const uint64_t about = s.reader.LostLines().about;
    if (about == s.lossSeen)
        return;
    s.lossSeen = about;
    GST_OBJECT_LOCK(src);
    src->lostLines = about;
    GST_OBJECT_UNLOCK(src);
    s.discont = true;
    g_object_notify_by_pspec(G_OBJECT(src), properties[PROP_LOST_LINES]);
    if (s.lossWarned == 0 || Clock::now() - s.lastWarning >= kWarningPeriod)
        WarnOfLoss(src, s);
}

// No line for the timeout: a camera that was unplugged fails its next call; one that is
// still there sent nothing.
GstFlowReturn NothingCame(GstVexlopiSrc* src, const Stream& s)
{
    uint8_t state = 0;
    if (const int32_t rc = vx_getstate(&state, CALL_TIMEOUT); rc != RET_OK) {
        PostFailure(src, "vx_getstate", rc);
        return GST_FLOW_ERROR;
    }
    const double seconds = std::chrono::duration<double>(*s.timeout).count();
    GST_ELEMENT_ERROR(src, RESOURCE, READ,
                      ("No line for %.1f s in %s", seconds, kModeNames[static_cast<size_t>(s.settings.mode)]), (nullptr));
    return GST_FLOW_ERROR;
}

// One line into `line`, as the tool's stream takes it; One Shot is started again for each.
GstFlowReturn TakeLine(GstVexlopiSrc* src, Stream& s, uint8_t* line)
{
    const bool oneShot = s.settings.mode == kModeOneShot;
    while (!g_atomic_int_get(&src->flushing)) {
        if (!s.started || (oneShot && s.lineSinceStart)) {
            if (const int32_t rc = vx_setstate(1, CALL_TIMEOUT); rc != RET_OK) {
                PostFailure(src, "vx_setstate", rc);
                return GST_FLOW_ERROR;
            }
            s.started = true;
            s.lineSinceStart = false;
        }
        const int32_t bytes = s.reader.Take(line);
        const auto now = Clock::now();
        if (bytes > 0) {
            if (bytes < s.frameBytes)
                std::memset(line + bytes, 0, static_cast<size_t>(s.frameBytes - bytes));
            s.lastLine = now;
            s.failing = false;
            s.lineSinceStart = true;
            ++s.linesTaken;
            AccountForLoss(src, s);
            return GST_FLOW_OK;
        }
        if (bytes < 0) {
            if (!s.failing)
                s.failing = true, s.failingSince = now;
            if (now - s.failingSince >= kFailingReads) {
                PostFailure(src, "vx_getpipe", bytes);
                return GST_FLOW_ERROR;
            }
        }
        if (s.timeout && now - s.lastLine >= *s.timeout)
            return NothingCame(src, s);
    }
    return GST_FLOW_FLUSHING;
}

// The running time of the buffer's first line, just taken. The library gives no time
// for a line: it is the time of the read, less the lines that waited in the pipe before
// this one at the line rate (Free Running only; else the time of the read).
GstClockTime TimeOfFirstLine(GstVexlopiSrc* src, const Stream& s)
{
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(src));
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(src));
    GstClockTime running = now > base ? now - base : 0;
    const int32_t waitedBefore = s.reader.FillAtLastFrame() / s.frameBytes - 1;
    if (GST_CLOCK_TIME_IS_VALID(s.linePeriod) && waitedBefore > 0) {
        const GstClockTime back = s.linePeriod * static_cast<guint64>(waitedBefore);
        running = running > back ? running - back : 0;
    }
    return running;
}

void Stamp(Stream& s, GstBuffer* buffer, GstClockTime firstLine)
{
    const guint lines = s.settings.linesPerBuffer;
    GST_BUFFER_OFFSET(buffer) = s.linesTaken - lines;
    GST_BUFFER_OFFSET_END(buffer) = s.linesTaken;
    if (GST_CLOCK_TIME_IS_VALID(firstLine)) {
        // Later buffers never stand before earlier ones, whatever the pipe's fill said.
        if (GST_CLOCK_TIME_IS_VALID(s.lastPts) && firstLine <= s.lastPts)
            firstLine = s.lastPts + 1;
        GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = s.lastPts = firstLine;
    }
    if (GST_CLOCK_TIME_IS_VALID(s.linePeriod))
        GST_BUFFER_DURATION(buffer) = s.linePeriod * lines;
    if (s.discont) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        s.discont = false;
    }
}

GstFlowReturn Create(GstPushSrc* push, GstBuffer** out)
{
    auto* src = GST_VEXLOPI_SRC(push);
    if (!src->stream)
        return GST_FLOW_FLUSHING;
    Stream& s = *src->stream;
    const guint lines = s.settings.linesPerBuffer;
    GstBuffer* buffer = nullptr;
    gst_buffer_pool_acquire_buffer(s.pool, &buffer, nullptr);
    GstMapInfo map;
    if (!buffer || !gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        GST_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, ("No memory for a buffer of %u lines", lines), (nullptr));
        if (buffer)
            gst_buffer_unref(buffer);
        return GST_FLOW_ERROR;
    }
    GstFlowReturn flow = GST_FLOW_OK;
    GstClockTime firstLine = GST_CLOCK_TIME_NONE;
    for (guint i = 0; i < lines && flow == GST_FLOW_OK; ++i) {
        uint8_t* line = map.data + i * s.stride;
        flow = TakeLine(src, s, line);
        std::memset(line + s.frameBytes, 0, s.stride - static_cast<gsize>(s.frameBytes));
        if (i == 0 && flow == GST_FLOW_OK)
            firstLine = TimeOfFirstLine(src, s);
    }
    gst_buffer_unmap(buffer, &map);
    if (flow != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return flow;
    }
    Stamp(s, buffer, firstLine);
    *out = buffer;
    return GST_FLOW_OK;
}

void SetProperty(GObject* object, guint id, const GValue* value, GParamSpec* pspec)
{
    auto* src = GST_VEXLOPI_SRC(object);
    GST_OBJECT_LOCK(src);
    Settings& s = *src->settings;
    switch (id) {
    case PROP_CAMERA: {
        const gchar* camera = g_value_get_string(value);
        s.camera = camera ? camera : "0";
        break;
    }
    case PROP_EXPOSURE_TIME: s.exposureUs = g_value_get_uint(value); break;
    case PROP_GAIN: s.gain = g_value_get_int(value); break;
    case PROP_OFFSET: s.offset = g_value_get_int(value); break;
    case PROP_FULL_SCALE: s.fullScaleVolts = g_value_get_enum(value); break;
    case PROP_MODE: s.mode = g_value_get_enum(value); break;
    case PROP_LINES_PER_BUFFER: s.linesPerBuffer = g_value_get_uint(value); break;
    default:
        GST_OBJECT_UNLOCK(src);
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        return;
    }
    s.given |= Given(static_cast<Property>(id));
    GST_OBJECT_UNLOCK(src);
}

void GetProperty(GObject* object, guint id, GValue* value, GParamSpec* pspec)
{
    auto* src = GST_VEXLOPI_SRC(object);
    GST_OBJECT_LOCK(src);
    const Settings& s = *src->settings;
    switch (id) {
    case PROP_CAMERA: g_value_set_string(value, s.camera.c_str()); break;
    case PROP_EXPOSURE_TIME: g_value_set_uint(value, s.exposureUs); break;
    case PROP_GAIN: g_value_set_int(value, s.gain); break;
    case PROP_OFFSET: g_value_set_int(value, s.offset); break;
    case PROP_FULL_SCALE: g_value_set_enum(value, s.fullScaleVolts); break;
    case PROP_MODE: g_value_set_enum(value, s.mode); break;
    case PROP_LINES_PER_BUFFER: g_value_set_uint(value, s.linesPerBuffer); break;
    case PROP_LOST_LINES: g_value_set_uint64(value, src->lostLines); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(src);
}

void Finalize(GObject* object)
{
    auto* src = GST_VEXLOPI_SRC(object);
    delete src->settings;
    G_OBJECT_CLASS(gst_vexlopi_src_parent_class)->finalize(object);
}

void InstallProperties(GObjectClass* object_class)
{
    // Written at start only where set; at start every setting is read back from the camera.
    constexpr auto setting =
        static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_READY);
    properties[PROP_CAMERA] = g_param_spec_string(
        "camera", "Camera", "The camera: its index in the list of cameras found (0 is the first) or its serial number",
        "0", setting);
    properties[PROP_EXPOSURE_TIME] = g_param_spec_uint(
        "exposure-time", "Exposure time",
        "Exposure time of a line in microseconds; in Free Running a line comes every exposure time. Written to the "
        "camera at start when set, read back from it at start",
        1, G_MAXUINT32, kDefaultExposureUs, setting);
    properties[PROP_GAIN] = g_param_spec_int(
        "gain", "Gain",
        "The ADC's gain register: 0 (1 V/V) to 63 (6 V/V), 6 / (1 + 5 * (63 - gain) / 63) V/V. Written to the camera at "
        "start when set, read back from it at start",
        kGainMin, kGainMax, 0, setting);
    properties[PROP_OFFSET] = g_param_spec_int(
        "offset", "Offset",
        "The ADC's offset position: -255 to 255 in steps of 1.2 mV. Written to the camera at start when set, read back "
        "from it at start",
        kOffsetMin, kOffsetMax, 0, setting);
    properties[PROP_FULL_SCALE] = g_param_spec_enum(
        "full-scale", "Full scale",
        "The ADC's input range in volts. Written to the camera at start when set, read back from it at start",
        FullScaleType(), kFullScaleVolts[0], setting);
    properties[PROP_MODE] = g_param_spec_enum(
        "mode", "Mode",
        "How lines come: free-running (one every exposure time), ext-trigger (one for each trigger: the frame rate is "
        "0/1 and no line is waited for too long) or one-shot (acquisition started again for each line). Always written to "
        "the camera at start, read back from it at start",
        ModeType(), kModeFreeRunning, setting);
    properties[PROP_LINES_PER_BUFFER] = g_param_spec_uint(
        "lines-per-buffer", "Lines per buffer",
        "Consecutive lines in each buffer: the height of its GRAY16_LE frame", 1, kMaxLinesPerBuffer,
        kDefaultLinesPerBuffer, setting);
    properties[PROP_LOST_LINES] = g_param_spec_uint64(
        "lost-lines", "Lost lines",
        "Lines the camera's pipe dropped since start, about: the library counts none, so they are reckoned from the "
        "pipe found full and the line rate. A buffer after a loss is flagged DISCONT",
        0, G_MAXUINT64, 0, static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
    g_object_class_install_properties(object_class, N_PROPERTIES, properties);
}

}  // namespace

static void gst_vexlopi_src_class_init(GstVexlopiSrcClass* klass)
{
    auto* object_class = G_OBJECT_CLASS(klass);
    auto* element_class = GST_ELEMENT_CLASS(klass);
    auto* base_class = GST_BASE_SRC_CLASS(klass);
    auto* push_class = GST_PUSH_SRC_CLASS(klass);

    object_class->set_property = SetProperty;
    object_class->get_property = GetProperty;
    object_class->finalize = Finalize;
    InstallProperties(object_class);
    gst_type_mark_as_plugin_api(ModeType(), static_cast<GstPluginAPIFlags>(0));
    gst_type_mark_as_plugin_api(FullScaleType(), static_cast<GstPluginAPIFlags>(0));

    gst_element_class_set_static_metadata(
        element_class, "Vexlo line-scan camera source", "Source/Video/Hardware",
        "Lines of a Vexlo USB line-scan camera, lines-per-buffer to a GRAY16_LE frame", "Vexlo <support@vexlo.invalid>");
    gst_element_class_add_static_pad_template(element_class, &srcTemplate);

    base_class->start = Start;
    base_class->stop = Stop;
    base_class->get_caps = GetCaps;
    base_class->negotiate = Negotiate;
    base_class->query = Query;
    base_class->unlock = Unlock;
    base_class->unlock_stop = UnlockStop;
    push_class->create = Create;
}

static void gst_vexlopi_src_init(GstVexlopiSrc* src)
{
    src->settings = new Settings;
    gst_base_src_set_live(GST_BASE_SRC(src), TRUE);
    gst_base_src_set_format(GST_BASE_SRC(src), GST_FORMAT_TIME);
}

gboolean vexlopi_register_elements(GstPlugin* plugin)
{
    GST_DEBUG_CATEGORY_INIT(vexlopisrc_debug, "vexlopisrc", 0, "Vexlo line-scan camera source");
    return gst_element_register(plugin, "vexlopisrc", GST_RANK_NONE, GST_TYPE_VEXLOPI_SRC);
}
