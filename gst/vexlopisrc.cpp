// vexlopisrc: the camera's lines into a GStreamer pipeline.
//
// At start (READY to PAUSED) the camera is opened through the acquisition core, the
// settings given as properties are written to it, and all of them are read back into the
// properties. Each buffer is then `lines-per-buffer` lines taken one by one through the
// core, with its account of the lines the pipe dropped: a buffer that holds or follows a
// gap is flagged DISCONT, its OFFSET and OFFSET_END are line numbers of the stream that
// count the lines lost, and the rows that follow a gap are in its gap meta. At stop
// acquisition is stopped and the camera closed.
//
// Why the streaming thread never deadlocks with unlock, unlock_stop or an EOS: create
// holds no lock of its own while it waits; it waits only in steps of at most one pipe
// wait (100 ms) or one library call (its 1 s timeout), and looks at the flushing flag
// between steps. GstBaseSrc calls unlock_stop only once it holds the lock that create
// runs under (the live lock, or the stream lock for an EOS), that is after create has
// returned, so a flush asked for while create runs is never cleared before create has
// seen it. The properties and queries take the object lock only for copies.
#include "vexlopisrc.h"

#include "camera/camerawords.h"
#include "camera/acquisition.h"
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
#include <vector>

GST_DEBUG_CATEGORY_STATIC(vexlopisrc_debug);
#define GST_CAT_DEFAULT vexlopisrc_debug

namespace {

using Clock = std::chrono::steady_clock;

// Lost lines are reported in a warning at most this often; every buffer that holds or
// follows a gap is flagged.
constexpr auto kWarningPeriod = std::chrono::seconds(1);
// The meta that gives the rows of a buffer that follow a gap, readable from Python's gi.
constexpr const char kGapMetaName[] = "VexlopiGapMeta";

constexpr guint kDefaultLinesPerBuffer = 64;
constexpr guint kMaxLinesPerBuffer = 16384;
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
    gint64 exposureUs = 0;     // 0: not given, the camera keeps its own
    gint gain = 0;           // the register, 0 to 63
    gint offset = 0;         // the position, -255 to 255
    gint fullScaleVolts = 2;
    gint mode = kModeFreeRunning;
    guint linesPerBuffer = kDefaultLinesPerBuffer;
    guint given = 0;         // Given(...) bits
};

// What lives from start to stop.
struct Stream {
    Stream(int32_t frameBytes, const Settings& s, std::optional<std::chrono::steady_clock::duration> timeout)
        : frameBytes(frameBytes), settings(s), acquisition(frameBytes, static_cast<uint8_t>(s.mode), timeout)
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
    Acquisition acquisition;
    GstCaps* caps = nullptr;
    GstBufferPool* pool = nullptr;
    gsize stride = 0;                               // a line's bytes in a buffer: GStreamer's rows are 4-byte aligned
    GstClockTime linePeriod = GST_CLOCK_TIME_NONE;  // known in Free Running only

    uint64_t nextLine = 0;    // the stream's number for the next line, the lines lost counted
    GstClockTime lastPts = GST_CLOCK_TIME_NONE;
    uint64_t lossSeen = 0;    // the account at the last line
    uint64_t lossWarned = 0;  // the account the last warning gave
    Clock::time_point lastWarning;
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

// The core's reason for refusing or ending, posted as the stream's error: a failed call
// by its name, any other reason with an upper-case first letter, as GStreamer's messages.
void PostError(GstVexlopiSrc* src, const Refused& why, GstResourceError kind = GST_RESOURCE_ERROR_FAILED)
{
    std::string text = why.message;
    if (!why.failed && !text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    gst_element_message_full(GST_ELEMENT(src), GST_MESSAGE_ERROR, GST_RESOURCE_ERROR, kind, g_strdup(text.c_str()),
                             nullptr, __FILE__, GST_FUNCTION, __LINE__);
}

void PostFailure(GstVexlopiSrc* src, const CallFailure& failure) { PostError(src, RefusedBy(failure)); }

// The camera property: all digits an index, else a serial number.
DeviceChoice ChoiceOf(const std::string& camera)
{
    const bool isIndex = !camera.empty() && camera.size() <= 9 &&
                         std::all_of(camera.begin(), camera.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (isIndex)
        return static_cast<int32_t>(std::stoi(camera));
    return camera;
}

// The mode always (Free Running unless given, as the tool's stream), the other settings
// where given, in the order of the window's controls; false after a posted error.
bool WriteGivenSettings(GstVexlopiSrc* src, const Settings& s)
{
    const auto given = [&](Property p, int64_t value) {
        return s.given & Given(p) ? std::optional<int64_t>(value) : std::nullopt;
    };
    SettingsGiven written{static_cast<uint8_t>(s.mode),
                          s.exposureUs > 0 ? given(PROP_EXPOSURE_TIME, s.exposureUs) : std::nullopt,
                          given(PROP_GAIN, s.gain), given(PROP_OFFSET, s.offset),
                          given(PROP_FULL_SCALE, FullScaleIndexOfVolts(s.fullScaleVolts).value_or(0))};
    if (const auto failed = WriteSettings(written)) {
        PostFailure(src, *failed);
        return false;
    }
    return true;
}

// Every setting read back as the camera holds it; false after a posted error.
bool ReadSettingsBack(GstVexlopiSrc* src, Settings& s)
{
    int64_t mode = 0, exposureUs = 0, gain = 0, offset = 0, fullScale = 0;
    const std::pair<Setting, int64_t*> reads[] = {{Setting::Mode, &mode},
                                                  {Setting::Exposure, &exposureUs},
                                                  {Setting::Gain, &gain},
                                                  {Setting::Offset, &offset},
                                                  {Setting::FullScale, &fullScale}};
    for (const auto& [setting, value] : reads)
        if (const auto failed = ReadSetting(setting, *value)) {
            PostFailure(src, *failed);
            return false;
        }
    if (ShownModeIndex(static_cast<uint8_t>(mode)) > kModeFreeRunning) {
        GST_ELEMENT_ERROR(src, RESOURCE, SETTINGS, ("The camera reports mode %u, which names no mode", unsigned(mode)),
                          (nullptr));
        return false;
    }
    s.mode = ShownModeIndex(static_cast<uint8_t>(mode));
    s.exposureUs = exposureUs;
    s.gain = std::clamp<gint>(static_cast<gint>(gain), kGainMin, kGainMax);
    s.offset = static_cast<gint>(offset);
    s.fullScaleVolts = kFullScaleVolts[static_cast<size_t>(fullScale)];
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
    const LineReader::Loss& lost = s.acquisition.Reader().LostLines();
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
        if (const auto failed = s->acquisition.Stop()) {
            const std::string text = FailureText(*failed);
            GST_ELEMENT_WARNING(src, RESOURCE, CLOSE, ("%s", text.c_str()), (nullptr));
        }
        // A loss not yet reported (the warnings come at most once a second), the time
        // since the last line among it, is reported now.
        GST_OBJECT_LOCK(src);
        src->lostLines = s->acquisition.Reader().LostLines().about;
        GST_OBJECT_UNLOCK(src);
        if (s->acquisition.Reader().LostLines().about > s->lossWarned)
            WarnOfLoss(src, *s);
        delete s;
    }
    ::CloseCamera();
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
    const auto exposure = static_cast<uint32_t>(settings.exposureUs);
    auto* s = new Stream(frameBytes, settings, LineTimeout(static_cast<uint8_t>(settings.mode), std::nullopt, exposure));
    s->stride = stride;
    s->pool = BufferPool(stride * settings.linesPerBuffer);
    if (!s->pool) {
        GST_ELEMENT_ERROR(src, RESOURCE, NO_SPACE_LEFT, ("No buffers of %u lines", settings.linesPerBuffer), (nullptr));
        delete s;
        return nullptr;
    }
    if (settings.mode == kModeFreeRunning)
        s->linePeriod = gst_util_uint64_scale(exposure, GST_USECOND, 1);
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

    InitialiseLibraryOnce();
    const auto opened = OpenCamera(ChoiceOf(settings.camera));
    if (const auto* why = std::get_if<Refused>(&opened)) {
        PostError(src, *why, why->failed ? GST_RESOURCE_ERROR_FAILED : GST_RESOURCE_ERROR_NOT_FOUND);
        libraryInUse = false;
        return FALSE;
    }
    const OpenedCamera camera = std::get<OpenedCamera>(opened);
    GST_INFO_OBJECT(src, "camera %d open: %s, serial %s, %d bytes a line", camera.index,
                    Utf8(LibText(vx_getproductname(camera.index))).c_str(),
                    Utf8(LibText(vx_getserialnumber(camera.index))).c_str(), camera.frameBytes);
    if (!WriteGivenSettings(src, settings) || !ReadSettingsBack(src, settings)) {
        CloseCamera(src);
        return FALSE;
    }
    ShowReadBack(src, settings);

    Stream* s = NewStream(src, camera.frameBytes, settings);
    if (!s) {
        CloseCamera(src);
        return FALSE;
    }
    GST_OBJECT_LOCK(src);
    src->stream = s;
    GST_OBJECT_UNLOCK(src);
    GST_INFO_OBJECT(src, "mode %s, exposure %" G_GINT64_FORMAT " us, gain %d, offset %d, %d V range; %" GST_PTR_FORMAT,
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
        // A buffer leaves when its last line has come; the lines can wait no longer than
        // the camera's pipe holds them, beyond that they are lost. Without a line period
        // (a line a trigger or a start) neither is known.
        GST_OBJECT_LOCK(src);
        const Stream* s = src->stream;
        const bool started = s != nullptr;
        GstClockTime min = 0, max = GST_CLOCK_TIME_NONE;
        if (s && GST_CLOCK_TIME_IS_VALID(s->linePeriod)) {
            min = s->linePeriod * s->settings.linesPerBuffer;
            max = min + s->linePeriod * static_cast<guint64>(kPipeBytes / s->frameBytes);
        }
        GST_OBJECT_UNLOCK(src);
        if (!started)
            return FALSE;
        gst_query_set_latency(query, TRUE, min, max);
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

// Lines the pipe dropped: the count kept in lost-lines and, at most once a second,
// posted in a warning.
void AccountForLoss(GstVexlopiSrc* src, Stream& s)
{
    const uint64_t about = s.acquisition.Reader().LostLines().about;
    if (about == s.lossSeen)
        return;
    s.lossSeen = about;
    GST_OBJECT_LOCK(src);
    src->lostLines = about;
    GST_OBJECT_UNLOCK(src);
    g_object_notify_by_pspec(G_OBJECT(src), properties[PROP_LOST_LINES]);
    if (s.lossWarned == 0 || Clock::now() - s.lastWarning >= kWarningPeriod)
        WarnOfLoss(src, s);
}

// One line into `line` through the core, with the lines lost just before it.
GstFlowReturn TakeLine(GstVexlopiSrc* src, Stream& s, uint8_t* line, uint64_t& lostBefore)
{
    while (!g_atomic_int_get(&src->flushing)) {
        switch (s.acquisition.Take(line)) {
        case Acquisition::Step::Line:
            lostBefore = s.acquisition.Reader().LostBeforeLastFrame();
            AccountForLoss(src, s);
            return GST_FLOW_OK;
        case Acquisition::Step::Nothing:
            break;
        case Acquisition::Step::Ended:
            PostError(src, s.acquisition.Ending(), GST_RESOURCE_ERROR_READ);
            return GST_FLOW_ERROR;
        }
    }
    return GST_FLOW_FLUSHING;
}

// The running time at which the line just taken arrived: the library gives no time for
// a line, the core reckons it from the lines that waited behind it (and, after a loss,
// from when the pipe filled).
GstClockTime ArrivalOfLastLine(GstVexlopiSrc* src, const Stream& s)
{
    GstClock* clock = gst_element_get_clock(GST_ELEMENT(src));
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    const auto ago = Clock::now() - s.acquisition.Reader().ArrivalOfLastFrame();
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(src));
    const GstClockTime running = now > base ? now - base : 0;
    const auto agoNs = static_cast<GstClockTime>(std::max<int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(ago).count(), 0));
    return running > agoNs ? running - agoNs : 0;
}

// Where a buffer's lines sit in the stream: its first and one past its last line number
// (the lines lost counted), and the rows that follow a gap with the lines lost there.
struct Placement {
    uint64_t first = 0, end = 0;
    std::vector<gint> gapRows;
    std::vector<guint64> gapLines;
};

// The rows that follow a gap, in a meta that Python's gi reads as
// buffer.get_custom_meta("VexlopiGapMeta").get_structure().get_array("rows").
void AddGapMeta(GstBuffer* buffer, const Placement& p)
{
    GstCustomMeta* meta = gst_buffer_add_custom_meta(buffer, kGapMetaName);
    if (!meta)
        return;
    GstStructure* gaps = gst_custom_meta_get_structure(meta);
    GValue rows = G_VALUE_INIT, lost = G_VALUE_INIT, item = G_VALUE_INIT;
    gst_value_array_init(&rows, p.gapRows.size());
    gst_value_array_init(&lost, p.gapLines.size());
    for (size_t i = 0; i < p.gapRows.size(); ++i) {
        g_value_init(&item, G_TYPE_INT);
        g_value_set_int(&item, p.gapRows[i]);
        gst_value_array_append_and_take_value(&rows, &item);
        item = G_VALUE_INIT;
        g_value_init(&item, G_TYPE_UINT64);
        g_value_set_uint64(&item, p.gapLines[i]);
        gst_value_array_append_and_take_value(&lost, &item);
        item = G_VALUE_INIT;
    }
    gst_structure_take_value(gaps, "rows", &rows);
    gst_structure_take_value(gaps, "lost", &lost);
}

void Stamp(Stream& s, GstBuffer* buffer, GstClockTime firstLine, const Placement& p)
{
    GST_BUFFER_OFFSET(buffer) = p.first;
    GST_BUFFER_OFFSET_END(buffer) = p.end;
    if (GST_CLOCK_TIME_IS_VALID(firstLine)) {
        // Later buffers never stand before earlier ones, whatever the reckoning said.
        if (GST_CLOCK_TIME_IS_VALID(s.lastPts) && firstLine <= s.lastPts)
            firstLine = s.lastPts + 1;
        GST_BUFFER_PTS(buffer) = GST_BUFFER_DTS(buffer) = s.lastPts = firstLine;
    }
    if (GST_CLOCK_TIME_IS_VALID(s.linePeriod))
        GST_BUFFER_DURATION(buffer) = s.linePeriod * (p.end - p.first);
    if (!p.gapRows.empty()) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        AddGapMeta(buffer, p);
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
    Placement placement;
    for (guint i = 0; i < lines && flow == GST_FLOW_OK; ++i) {
        uint8_t* line = map.data + i * s.stride;
        uint64_t lostBefore = 0;
        flow = TakeLine(src, s, line, lostBefore);
        std::memset(line + s.frameBytes, 0, s.stride - static_cast<gsize>(s.frameBytes));
        if (flow != GST_FLOW_OK)
            break;
        s.nextLine += lostBefore;
        if (lostBefore > 0) {
            placement.gapRows.push_back(static_cast<gint>(i));
            placement.gapLines.push_back(lostBefore);
        }
        if (i == 0) {
            placement.first = s.nextLine;
            firstLine = ArrivalOfLastLine(src, s);
        }
        placement.end = ++s.nextLine;
    }
    gst_buffer_unmap(buffer, &map);
    if (flow != GST_FLOW_OK) {
        gst_buffer_unref(buffer);
        return flow;
    }
    Stamp(s, buffer, firstLine, placement);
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
    case PROP_EXPOSURE_TIME: s.exposureUs = g_value_get_int64(value); break;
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
    case PROP_EXPOSURE_TIME: g_value_set_int64(value, s.exposureUs); break;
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
    properties[PROP_EXPOSURE_TIME] = g_param_spec_int64(
        "exposure-time", "Exposure time",
        "Exposure time of a line in microseconds, 1 to 10000000; in Free Running a line comes every exposure time. "
        "Written to the camera at start when set; 0 (the default) leaves the camera's own. Read back from the camera "
        "at start",
        0, kExposureMaxUs, 0, setting);
    properties[PROP_GAIN] = g_param_spec_int(
        "gain", "Gain",
        "The ADC's gain register: 0 (1 V/V) to 63 (6 V/V), 6 / (1 + 5 * (63 - gain) / 63) V/V. Written to the camera at "
        "start when set (unset, the camera keeps its own: the default shown is not written), read back from it at start",
        kGainMin, kGainMax, 0, setting);
    properties[PROP_OFFSET] = g_param_spec_int(
        "offset", "Offset",
        "The ADC's offset position: -255 to 255 in steps of 1.2 mV. Written to the camera at start when set (unset, the "
        "camera keeps its own: the default shown is not written), read back from it at start",
        kOffsetMin, kOffsetMax, 0, setting);
    properties[PROP_FULL_SCALE] = g_param_spec_enum(
        "full-scale", "Full scale",
        "The ADC's input range in volts. Written to the camera at start when set (unset, the camera keeps its own: the "
        "default shown is not written), read back from it at start",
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
    static gsize gapMeta = 0;
    if (g_once_init_enter(&gapMeta))
    {
        static const gchar* tags[] = {nullptr};
        g_once_init_leave(&gapMeta, reinterpret_cast<gsize>(
                                        gst_meta_register_custom(kGapMetaName, tags, nullptr, nullptr, nullptr)));
    }
    return gst_element_register(plugin, "vexlopisrc", GST_RANK_NONE, GST_TYPE_VEXLOPI_SRC);
}
