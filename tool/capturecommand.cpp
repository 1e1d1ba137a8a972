// capture: line-scan images. Lines are taken at the camera's rate into memory through the
// line reader, with nothing formatted or written while they come; full images go to a
// writer thread that encodes them as 16-bit grayscale PNGs (Qt's own writer, on a file
// that is replaced whole or not at all) or writes their raw samples to standard output.
// When the writer falls behind and no image buffer is free, the lines that come are
// taken and counted as lost, never left to back up in the camera's pipe.
#include "toolcamera.h"
#include "toolsettings.h"

#include "camera/camerawords.h"
#include "camera/acquisition.h"
#include "camera/showntext.h"
#include "unitlib.h"

#include <CLI/CLI.hpp>

#include <QBuffer>
#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the library's little-endian samples are copied as they are");

namespace {

using Clock = std::chrono::steady_clock;

// The most lines in one image: the largest image Qt 6.4 reads back (128 MB) at the largest
// sensor's 2048 pixels. (PNG itself takes up to 1,000,000 rows.)
constexpr int64_t kMaxLines = 32768;
constexpr int64_t kWidestLine = 2048;
// The image buffers together stay within what a 32-bit Pi's process can hold beside Qt.
constexpr int64_t kMaxBufferBytes = sizeof(void*) >= 8 ? int64_t{2} << 30 : int64_t{1} << 30;

struct CaptureOptions {
    int64_t lines = 0;
    std::string output;  // a file, a pattern with one %d (with --images), or - for raw samples
    std::optional<int64_t> images;  // 0: until stopped
    int64_t buffers = 3;
    int pngLevel = 1;
    bool force = false;
    std::optional<int64_t> timeout;
    uint8_t mode = kModeFreeRunning;
    std::optional<uint32_t> exposureUs;
    std::optional<uint16_t> gain;
    std::optional<int32_t> offset;
    std::optional<int> fullScale;  // the range's index
};

// --- the output's names ---------------------------------------------------------------

// The pattern's one conversion, "%d" or "%0Nd" (N 1 to 9); "%%" is a "%". Checked before
// anything runs, and filled in here, never by printf: the pattern is the user's text.
struct NamePattern {
    std::string before, after;
    int width = 0;
};

NamePattern PatternOf(const std::string& pattern)
{
    NamePattern p;
    bool found = false;
    std::string* part = &p.before;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            *part += pattern[i];
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            *part += '%', ++i;
            continue;
        }
        size_t j = i + 1;
        if (j < pattern.size() && pattern[j] == '0' && j + 2 < pattern.size() && pattern[j + 1] >= '1' &&
            pattern[j + 1] <= '9' && pattern[j + 2] == 'd')
            p.width = pattern[j + 1] - '0', j += 2;
        if (found || j >= pattern.size() || pattern[j] != 'd')
            throw UsageError(Refusal("OUTPUT: with --images, a name with one %d or %0Nd for the image's number", pattern));
        found = true;
        part = &p.after;
        i = j;
    }
    if (!found)
        throw UsageError(Refusal("OUTPUT: with --images, a name with one %d or %0Nd for the image's number", pattern));
    return p;
}

std::string NameOf(const NamePattern& p, uint64_t number)
{
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < p.width)
        digits.insert(0, static_cast<size_t>(p.width) - digits.size(), '0');
    return p.before + digits + p.after;
}

// --- one image ----------------------------------------------------------------------

struct Settings {
    std::string product, serial, mode, exposure, gain, offset, fullScale;
};

struct Image {
    std::vector<uint16_t> samples;
    int64_t lines = 0;  // taken so far
    uint64_t number = 0;
    QDateTime first, last;
    uint64_t lostBefore = 0;  // lines lost between the image before and its first line
    uint64_t lostWithin = 0;  // lines lost between its first and last line
};

QString Utc(const QDateTime& time) { return time.toString(Qt::ISODateWithMs); }

double LineRate(const Image& image)
{
    const double seconds = static_cast<double>(image.first.msecsTo(image.last)) / 1000.0;
    return image.lines > 1 && seconds > 0 ? static_cast<double>(image.lines - 1) / seconds : 0.0;
}

// "0", or the lines lost within it ("N (about: the image is distorted there)") and, where
// any were, those lost before its first line ("; M before its first line").
QString LostText(const Image& image)
{
    QString text = QString::number(image.lostWithin);
    if (image.lostWithin > 0)
        text += QStringLiteral(" (about: the image is distorted there)");
    if (image.lostBefore > 0)
        text += QStringLiteral("; %1 before its first line").arg(image.lostBefore);
    return text;
}

// What an image says of itself: in its PNG text, and in its line on standard error.
std::vector<std::pair<QString, QString>> Description(const Image& image, const Settings& s, int32_t pixels)
{
    return {{"Software", QStringLiteral("vexlopi-tool " VEXLO_TOOL_VERSION)},
            {"Camera", QString::fromStdString(s.product)},
            {"Serial", QString::fromStdString(s.serial)},
            {"Mode", QString::fromStdString(s.mode)},
            {"Exposure", QString::fromStdString(s.exposure)},
            {"Gain", QString::fromStdString(s.gain)},
            {"Offset", QString::fromStdString(s.offset)},
            {"FullScale", QString::fromStdString(s.fullScale)},
            {"Geometry", QStringLiteral("%1 lines of %2 pixels").arg(image.lines).arg(pixels)},
            {"LineRate", QString::number(LineRate(image), 'f', 1) + QStringLiteral(" lines/s")},
            {"FirstLine", Utc(image.first)},
            {"LastLine", Utc(image.last)},
            {"LinesLost", LostText(image)}};
}

// The image as a 16-bit grayscale PNG, replaced whole or not at all: a failure leaves
// no partial file and gives the system's reason. The PNG is encoded into memory first
// and then written: a write that fails inside Qt's PNG writer says only "Write Error"
// (libpng's, on standard error) and leaves the writer's row buffer behind.
std::optional<std::string> WritePng(const std::string& name, Image& image, const Settings& s, int32_t pixels, int level)
{
    // On the buffer itself, writable, so that the text is added without a copy of the pixels.
    QImage described(reinterpret_cast<uchar*>(image.samples.data()), pixels, static_cast<int>(image.lines),
                     static_cast<qsizetype>(pixels) * 2, QImage::Format_Grayscale16);
    for (const auto& [key, value] : Description(image, s, pixels))
        described.setText(key, value);
    QBuffer encoded;
    encoded.open(QIODevice::WriteOnly);
    QImageWriter writer(&encoded, "png");
    // Qt's PNG writer takes zlib's level from the quality: (100 - quality) * 9 / 91.
    writer.setQuality(100 - (level * 91 + 8) / 9);
    if (!writer.write(described))
        return Utf8(writer.errorString());
    QSaveFile file(QString::fromStdString(name));
    if (!file.open(QIODevice::WriteOnly))
        return Utf8(file.errorString());
    // A full disk takes part of a write without a word: the write of the rest then
    // fails with the system's reason. Flushed before the commit, which would report a
    // failed flush as "Unknown error".
    const QByteArray& bytes = encoded.data();
    for (qsizetype written = 0; written < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const std::string why = Utf8(file.errorString());
            file.cancelWriting();
            return why;
        }
        written += n;
    }
    if (!file.flush()) {
        const std::string why = Utf8(file.errorString());
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return Utf8(file.errorString());
    return std::nullopt;
}

// --- the ring of images and the writer --------------------------------------------------

class ImageRing {
public:
    ImageRing(size_t buffers, size_t samplesPerImage)
    {
        for (size_t i = 0; i < buffers; ++i) {
            auto image = std::make_unique<Image>();
            image->samples.resize(samplesPerImage);
            free_.push_back(std::move(image));
        }
    }
    // A free image, or none (never waits).
    std::unique_ptr<Image> TakeFree()
    {
        std::lock_guard lock(m_);
        if (free_.empty())
            return nullptr;
        auto image = std::move(free_.front());
        free_.pop_front();
        return image;
    }
    void Full(std::unique_ptr<Image> image)
    {
        {
            std::lock_guard lock(m_);
            full_.push_back(std::move(image));
        }
        cv_.notify_all();
    }
    // The next full image for the writer; none once the taking has ended and all are written.
    std::unique_ptr<Image> NextFull()
    {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !full_.empty() || ended_; });
        if (full_.empty())
            return nullptr;
        auto image = std::move(full_.front());
        full_.pop_front();
        return image;
    }
    void Free(std::unique_ptr<Image> image)
    {
        std::lock_guard lock(m_);
        image->lines = 0;
        image->lostBefore = image->lostWithin = 0;
        free_.push_back(std::move(image));
    }
    void End()
    {
        {
            std::lock_guard lock(m_);
            ended_ = true;
        }
        cv_.notify_all();
    }
    // The first failure ends the capture; its message, where the writer has one to give
    // (a failed standard output is named by the caller).
    void Fail(std::string why)
    {
        std::lock_guard lock(m_);
        if (!failed_)
            failed_ = true, failure_ = std::move(why);
    }
    bool Failed()
    {
        std::lock_guard lock(m_);
        return failed_;
    }
    std::string Failure()
    {
        std::lock_guard lock(m_);
        return failure_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<Image>> free_, full_;
    bool ended_ = false;
    bool failed_ = false;
    std::string failure_;
};

// --- the camera set up --------------------------------------------------------------

// Each setting given written as `set` writes it, the mode always, then all read back.
int SetUpCamera(ToolStreams io, const CaptureOptions& o, Settings& s, int32_t& pixels, uint32_t& exposureUs)
{
    const int32_t index = vx_currentdeviceindex();
    s.product = Utf8(LibText(vx_getproductname(index)));
    s.serial = Utf8(LibText(vx_getserialnumber(index)));
    uint16_t sensor = 0, width = 0;
    if (const int32_t rc = vx_getsensortype(&sensor, &width, CALL_TIMEOUT); rc != RET_OK)
        return Failed(io, "vx_getsensortype", rc);
    pixels = width;
    if (const auto failed = WriteSettings({o.mode, o.exposureUs, o.gain, o.offset, o.fullScale}))
        return Failed(io, *failed);
    ReadBack mode, exposure, gain, offset, fullScale;
    for (auto [setting, read] : {std::pair{Setting::Mode, &mode}, {Setting::Exposure, &exposure}, {Setting::Gain, &gain},
                                 {Setting::Offset, &offset}, {Setting::FullScale, &fullScale}})
        if (const int status = ReadSetting(io, setting, *read); status != kToolOk)
            return status;
    const auto text = [](const ReadBack& read, const char* key) { return Utf8(read.json[QLatin1String(key)].toString()); };
    const std::string modeName = text(mode, "modeName");
    s.mode = modeName == "no such mode" ? mode.value : modeName;
    exposureUs = static_cast<uint32_t>(exposure.json[QLatin1String("exposure")].toDouble());
    s.exposure = exposure.value + " us";
    s.gain = gain.value + " (" + text(gain, "gainText") + ")";
    s.offset = offset.value + " (" + text(offset, "offsetText") + ")";
    s.fullScale = text(fullScale, "fullScaleText");
    return kToolOk;
}

std::string SizeOf(int64_t bytes)
{
    return bytes > 1000 * 1000 ? std::to_string((bytes + 500000) / 1000000) + " MB" : std::to_string(bytes) + " bytes";
}

// --- the capture --------------------------------------------------------------------

class Capture {
public:
    Capture(ToolContext& context, const CaptureOptions& options) : context_(context), io_(context.io), o_(options) {}

    int Run()
    {
        return WithCamera(context_, [&](int32_t frameBytes) {
            uint32_t exposureUs = 0;
            if (const int status = SetUpCamera(io_, o_, settings_, pixels_, exposureUs); status != kToolOk)
                return status;
            pixels_ = std::min<int32_t>(pixels_, frameBytes / 2);
            if (pixels_ <= 0) {
                Message(io_, "the camera reports no pixels");
                return kToolFailed;
            }
            const auto buffers = o_.images ? o_.buffers : 1;
            Message(io_, std::to_string(buffers) + (buffers == 1 ? " image" : " images") + " of " +
                             std::to_string(o_.lines) + " lines of " + std::to_string(pixels_) + " pixels in memory: " +
                             SizeOf(buffers * o_.lines * pixels_ * 2));
            ImageRing ring(static_cast<size_t>(buffers), static_cast<size_t>(o_.lines * pixels_));
            std::thread writer([&] { WriteImages(ring); });
            Acquisition acquisition(frameBytes, o_.mode, LineTimeout(o_.mode, o_.timeout, exposureUs));
            int taking = TakeLines(ring, acquisition);
            if (const auto failed = acquisition.Stop(); failed && taking == kToolOk)
                taking = Failed(io_, *failed);
            lost_ = acquisition.Reader().LostLines();
            ring.End();
            writer.join();
            return Outcome(taking, ring);
        });
    }

private:
    // Lines into the ring's images until the options, a signal, a failure or the core's
    // rules say. Each image keeps the lines lost before its first line and within it: the
    // core's account where the pipe dropped them, and the lines taken while no image
    // buffer was free, which are dropped here and counted exactly.
    int TakeLines(ImageRing& ring, Acquisition& acquisition)
    {
        std::vector<uint8_t> frame(static_cast<size_t>(acquisition.FrameBytes()));
        std::unique_ptr<Image> image;
        uint64_t taken = 0;  // images
        uint64_t lostSinceLastImage = 0;
        auto progressShown = Clock::time_point();
        while (!context_.stop && !ring.Failed()) {
            if (o_.images && *o_.images > 0 && taken >= static_cast<uint64_t>(*o_.images))
                break;
            if (!o_.images && taken >= 1)
                break;
            if (!image && (image = ring.TakeFree()))
                image->number = taken;
            const Acquisition::Step step = acquisition.Take(frame.data());
            if (step == Acquisition::Step::Ended)
                return Failed(io_, acquisition.Ending());
            if (step == Acquisition::Step::Nothing)
                continue;
            const uint64_t lostBefore = acquisition.Reader().LostBeforeLastFrame();
            if (!image) {
                ++droppedByTheTool_;  // the writer is behind: the line is lost, and counted
                lostSinceLastImage += lostBefore + 1;
                continue;
            }
            if (image->lines == 0) {
                image->first = QDateTime::currentDateTimeUtc();
                image->lostBefore = lostSinceLastImage + lostBefore;
                lostSinceLastImage = 0;
            } else {
                image->lostWithin += lostBefore;
            }
            std::memcpy(image->samples.data() + image->lines * pixels_, frame.data(), static_cast<size_t>(pixels_) * 2);
            if (++image->lines == o_.lines) {
                image->last = QDateTime::currentDateTimeUtc();
                ring.Full(std::move(image));
                ++taken;
            }
            ShowProgress(taken, image ? image->lines : 0, progressShown);
        }
        if (image && image->lines > 0 && image->lines < o_.lines)
            partialDropped_ = true;  // stopped while it was taken: not written
        return kToolOk;
    }

    // Standard error shows how far the taking is, at most ten times a second, and only
    // where it is a terminal.
    void ShowProgress(uint64_t images, int64_t lines, Clock::time_point& shown)
    {
        if (!io_.errIsTerminal || Clock::now() - shown < std::chrono::milliseconds(100))
            return;
        shown = Clock::now();
        std::lock_guard lock(messages_);  // the writer thread says what it wrote meanwhile
        io_.err << "\r" << images << " images, " << lines << " of " << o_.lines << " lines" << std::flush;
    }

    void WriteImages(ImageRing& ring)
    {
        const bool raw = o_.output == "-";
        const NamePattern pattern = o_.images && !raw ? PatternOf(o_.output) : NamePattern{o_.output, "", -1};
        while (auto image = ring.NextFull()) {
            if (!ring.Failed()) {
                const std::string name = pattern.width < 0 ? o_.output : NameOf(pattern, image->number);
                if (raw) {
                    io_.out.write(reinterpret_cast<const char*>(image->samples.data()),
                                  static_cast<std::streamsize>(image->lines * pixels_ * 2));
                    if (!io_.out.flush().good())
                        ring.Fail("");  // the output's failure is the caller's to name
                } else if (!o_.force && QFileInfo::exists(QString::fromStdString(name))) {
                    ring.Fail(Refusal("not written over without --force", name));
                } else if (const auto why = WritePng(name, *image, settings_, pixels_, o_.pngLevel)) {
                    ring.Fail(Refusal(*why, name));
                }
                if (!ring.Failed())
                    Describe(raw ? std::string("-") : name, *image);
            }
            ring.Free(std::move(image));
        }
    }

    void Describe(const std::string& name, const Image& image)
    {
        std::string line = (name == "-" ? std::string("raw, little-endian uint16") : name) + ":";
        const auto description = Description(image, settings_, pixels_);
        for (size_t i = 1; i < description.size(); ++i)
            line += (i == 1 ? " " : "; ") + Utf8(description[i].first) + " " + Utf8(description[i].second);
        std::lock_guard lock(messages_);
        if (io_.errIsTerminal)
            io_.err << "\r";
        Message(io_, line);
    }

    int Outcome(int taking, ImageRing& ring)
    {
        if (io_.errIsTerminal)
            io_.err << "\r";
        int status = taking;
        if (!io_.out.good())
            return kToolFailed;  // the caller names it, or ends quietly for a reader gone
        if (ring.Failed()) {
            Message(io_, ring.Failure());
            status = kToolFailed;
        }
        if (partialDropped_)
            Message(io_, "stopped while an image was taken: that image is not written; those taken before are");
        if (droppedByTheTool_ > 0 || lost_.about > 0) {
            Message(io_, "lines lost: about " + std::to_string(lost_.about) + " in the camera's pipe, " +
                             std::to_string(droppedByTheTool_) + " while no image buffer was free" +
                             (lost_.atLeast > 0 ? "; at least " + std::to_string(lost_.atLeast) + " in the pipe" : ""));
            status = kToolLinesLost;
        }
        if (o_.output == "-")
            Message(io_, "raw samples: little-endian uint16, " + std::to_string(pixels_) +
                             " a line; numpy.frombuffer(data, '<u2').reshape(-1, " + std::to_string(pixels_) + ")");
        return status;
    }

    ToolContext& context_;
    ToolStreams io_;
    const CaptureOptions& o_;
    Settings settings_;
    int32_t pixels_ = 0;
    uint64_t droppedByTheTool_ = 0;
    bool partialDropped_ = false;
    LineReader::Loss lost_;
    std::mutex messages_;
};

}  // namespace

void AddCaptureCommand(CLI::App& app, std::vector<ToolCommand>& commands)
{
    struct Typed {
        std::string lines, output, images, buffers, level = "1", timeout, mode = "free-running", exposure, gain, offset,
            fullScale;
        bool force = false;
        CLI::Option *imagesOption, *timeoutOption, *exposureOption, *gainOption, *offsetOption, *fullScaleOption;
        CLI::Option *buffersOption;
    };
    auto t = std::make_shared<Typed>();
    CLI::App* capture = app.add_subcommand(
        "capture", "takes --lines N lines into memory at the camera's rate and writes them as a 16-bit grayscale PNG "
                   "(width the camera's pixels, the first line at the top), or as raw little-endian samples to "
                   "standard output with OUTPUT -; status 3 when lines were lost (the image is still written)");
    capture->add_option("--lines", t->lines, "lines in each image, 1 to 32768")->required();
    capture->add_option("OUTPUT", t->output, "the PNG file, a name with %d or %0Nd for --images, or - for raw "
                                             "samples on standard output")
        ->required();
    t->imagesOption = capture->add_option("--images", t->images, "continuous capture: this many images, 0 until "
                                                                 "stopped; a writer thread encodes them meanwhile");
    t->buffersOption = capture->add_option("--buffers", t->buffers, "image buffers for --images, 1 to 64 (3)");
    capture->add_option("--png-level", t->level, "zlib's level, 0 (fastest, largest) to 9 (1)");
    capture->add_flag("--force", t->force, "write over files that exist");
    t->timeoutOption = capture->add_option("--timeout", t->timeout, "end with status 1 after this many seconds "
                                                                    "without a line (as stream)");
    capture->add_option("--mode", t->mode, "one-shot (started again for each line), ext-trigger or free-running");
    t->exposureOption = capture->add_option("--exposure", t->exposure, "exposure time in microseconds");
    t->gainOption = capture->add_option("--gain", t->gain, "gain register, 0 to 63");
    t->offsetOption = capture->add_option("--offset", t->offset, "offset, -255 to 255");
    t->fullScaleOption = capture->add_option("--full-scale", t->fullScale, "2 or 4 (volts)");
    commands.push_back({capture, [t](ToolContext& c) {
                            CaptureOptions o;
                            o.lines = NumberArgument("--lines", t->lines, 1, kMaxLines,
                                                     "1 to 32768 lines (the largest image Qt reads back at 2048 pixels)");
                            if (t->output.empty())
                                throw UsageError(Refusal("OUTPUT: a file name, or - for raw samples", t->output));
                            o.output = t->output;
                            if (t->imagesOption->count() > 0)
                                o.images = NumberArgument("--images", t->images, 0, INT64_MAX, "0 (until stopped) or more");
                            if (t->buffersOption->count() > 0)
                                o.buffers = NumberArgument("--buffers", t->buffers, 1, 64, "1 to 64");
                            if (o.buffers * o.lines * kWidestLine * 2 > kMaxBufferBytes)
                                throw UsageError(Refusal("--buffers: the images would need more than " +
                                                             SizeOf(kMaxBufferBytes) + " at 2048 pixels",
                                                         t->buffers.empty() ? "3" : t->buffers));
                            o.pngLevel = static_cast<int>(NumberArgument("--png-level", t->level, 0, 9, "0 to 9"));
                            o.force = t->force;
                            if (t->timeoutOption->count() > 0)
                                o.timeout = NumberArgument("--timeout", t->timeout, 1, 86400 * 365, "whole seconds, 1 or more");
                            const auto mode = ModeOfWord(t->mode);
                            if (!mode)
                                throw UsageError(Refusal("--mode: one of one-shot, ext-trigger, free-running", t->mode));
                            o.mode = *mode;
                            if (t->exposureOption->count() > 0)
                                o.exposureUs = static_cast<uint32_t>(NumberArgument(
                                    "--exposure", t->exposure, kExposureMinUs, kExposureMaxUs, kExposureRangeText));
                            if (t->gainOption->count() > 0)
                                o.gain = static_cast<uint16_t>(NumberArgument("--gain", t->gain, kGainMin, kGainMax, "0 to 63"));
                            if (t->offsetOption->count() > 0)
                                o.offset = static_cast<int32_t>(
                                    NumberArgument("--offset", t->offset, kOffsetMin, kOffsetMax, "-255 to 255"));
                            if (t->fullScaleOption->count() > 0) {
                                const auto volts = ParseDecimal(t->fullScale, 2, 4);
                                const auto range = volts ? FullScaleIndexOfVolts(static_cast<int>(*volts)) : std::nullopt;
                                if (!range)
                                    throw UsageError(Refusal("--full-scale: 2 or 4 (volts)", t->fullScale));
                                o.fullScale = *range;
                            }
                            if (o.images && o.output != "-")
                                PatternOf(o.output);  // refused now, before the camera
                            if (!o.images && o.output != "-" && !o.force &&
                                QFileInfo::exists(QString::fromStdString(o.output)))
                                throw UsageError(Refusal("OUTPUT exists: give --force to write over it", o.output));
                            return Capture(c, o).Run();
                        }});
}
