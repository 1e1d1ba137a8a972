// The main window and the acquisition thread: how the program uses libvexlopi.so.1.
// Read from the top: the globals and the window's start (the library initialised once),
// the handlers of the device bar, the settings panel and the I2C page, each next to the
// library calls it makes, then the reader thread that takes the frames out of the
// library's pipe, and the formatters of what the window shows. How the window looks
// (fonts, screens, tab chain, status panels, accessible names) is in
// unitmain_presentation.cpp, the chart in support/lineprofilechart.*.
#include "unitmain.h"

#include "support/defaulterror.h"
#include "camera/hextext.h"
#include "camera/intconv_qstring.h"
#include "camera/showntext.h"
#include "support/usecclock.h"
#include "unitinfo.h"
#include "unitlib.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QSignalBlocker>
#include <qcustomplot.h>

#include <algorithm>
#include <bit>
#include <exception>
#include <stdexcept>

using namespace SizeConst;

// The reader takes each frame straight into uint16_t samples: the library's little-endian
// samples are read right only on a little-endian host.
static_assert(std::endian::native == std::endian::little, "frames are read as little-endian samples");

TForm1* Form1 = nullptr;
TThCamReader* CamThread = nullptr;
int32_t PipeSize = 0;
int32_t PacketLength = 0;
uint16_t wPixelCount = 0;
uint16_t wSensorType = 0;

namespace {

// Binds a control's signal to a handler method; every handler runs through the default
// error handler.
template <typename Sender, typename Signal>
void Bind(TForm1* form, Sender* sender, Signal signal, void (TForm1::*handler)(QObject*))
{
    QObject::connect(sender, signal, form, [form, sender, handler] { Guarded([&] { (form->*handler)(sender); }); });
}

// Sets a list's selection from code, without raising its change event, and only to an
// entry the list holds (Qt would clear the selection for any other index).
void SelectFromCode(QComboBox* list, int index)
{
    const QSignalBlocker detached(list);
    if (0 <= index && index < list->count())
        list->setCurrentIndex(index);
}

// A list of the camera's values, each entry named in the camera's words.
template <size_t N>
void FillList(QComboBox* list, const std::array<const char*, N>& names)
{
    for (const char* name : names)
        list->addItem(QString::fromUtf8(name));
}

}  // namespace

// ==================================== main window ====================================

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    setupUi(this);
    FillTheCameraLists();
    SetUpPresentation();
    // The chart builds its axes and its series itself; the form fills the series.
    Chart1LineSeries1 = Chart1->Series();
    Chart1LineSeries1->setObjectName(QStringLiteral("Chart1LineSeries1"));
    Chart1LineSeries1->setName(QStringLiteral("Chart1LineSeries1"));
    BindEvents();
    FormCreate(this);
}

// Entry i of each list is the value i the library takes: the mode, the full-scale range
// and the I2C clock.
void TForm1::FillTheCameraLists()
{
    FillList(cb_mode, kModeNames);
    FillList(cb_fullscale, kFullScaleNames);
    FillList(cb_i2cfreq, kI2cClockNames);
}

void TForm1::FormCreate(QObject* /*Sender*/)
{
    PipeSize = _1M;
    wPixelCount = _1K;
    PacketLength = wPixelCount * 2;
    wSensorType = 0;
    // Once per run, before any other library call; its result is not examined.
    vx_initialize(PipeSize, PacketLength);
    CamThread = nullptr;
    FillSeries(wPixelCount);
}

// One point per pixel: X = pixel index, Y = 1.0 until the first frame is shown.
void TForm1::FillSeries(uint16_t pixels)
{
    QVector<QCPGraphData> points;
    points.reserve(pixels);
    const int32_t count = pixels;
    for (int32_t i = 0; i < count; ++i)
        points.append(QCPGraphData(i, 1.0));
    Chart1LineSeries1->data()->set(points, true);
    Chart1->replot(QCustomPlot::rpQueuedReplot);
    FramesShown = 0;
    DescribeTheProfile(true);
}

// The status line is each action's outcome: a screen reader speaks it as it comes.
void TForm1::To_StatusBar(const QString& sTxt)
{
    StatusPanels[0]->setText(sTxt);
    SayToScreenReader(sTxt);
}

// The I2C status result, spoken when it changes.
void TForm1::ShowI2cStatus(const QString& text)
{
    if (text != lb_i2cstat->text())
        SayToScreenReader(QStringLiteral("I2C status ") + text);
    lb_i2cstat->setText(text);
}

QString TForm1::ErrorText(int32_t result) const { return LibText(vx_geterrorstring(result)); }

void TForm1::ShowMessage(const QString& text)
{
    ShowPlainMessage(QMessageBox::Information, text, this);
}

void TForm1::BindEvents()
{
    Bind(this, btn_enum, &QPushButton::clicked, &TForm1::btn_enumClick);
    Bind(this, cb_devices, &QComboBox::currentIndexChanged, &TForm1::cb_devicesChange);
    Bind(this, btn_open, &QPushButton::clicked, &TForm1::cb_devicesChange);
    Bind(this, btn_info, &QPushButton::clicked, &TForm1::btn_infoClick);

    Bind(this, btn_start, &QPushButton::clicked, &TForm1::btn_startClick);
    Bind(this, cb_mode, &QComboBox::currentIndexChanged, &TForm1::cb_modeChange);
    Bind(this, btn_exptime, &QPushButton::clicked, &TForm1::btn_exptimeClick);
    Bind(this, tb_gain, &QSlider::valueChanged, &TForm1::tb_gainChange);
    Bind(this, tb_offset, &QSlider::valueChanged, &TForm1::tb_offsetChange);
    Bind(this, cb_fullscale, &QComboBox::currentIndexChanged, &TForm1::cb_fullscaleChange);
    Bind(this, btn_savesettings, &QPushButton::clicked, &TForm1::btn_savesettingsClick);

    Bind(this, btn_i2cwrite, &QPushButton::clicked, &TForm1::btn_i2cwriteClick);
    Bind(this, btn_i2cread, &QPushButton::clicked, &TForm1::btn_i2creadClick);
    Bind(this, btn_geti2cstat, &QPushButton::clicked, &TForm1::btn_geti2cstatClick);
    Bind(this, btn_setscl, &QPushButton::clicked, &TForm1::btn_setsclClick);
    Bind(this, btn_getscl, &QPushButton::clicked, &TForm1::btn_getsclClick);
    Bind(this, btn_clear, &QPushButton::clicked, &TForm1::btn_clearClick);
}


// ============================ enumeration and open/close =============================

void TForm1::btn_enumClick(QObject* /*Sender*/)
{
    {
        const QSignalBlocker detached(cb_devices);
        cb_devices->clear();
    }
    StopCamThread();
    btn_open->setText(QStringLiteral("Open"));
    const int32_t cnt = vx_enumdevices();
    if (cnt < 1) {
        To_StatusBar(QStringLiteral("No DEVICES FOUND"));
        return;
    }
    To_StatusBar(QString::number(cnt) + QStringLiteral(" DEVICE(S) FOUND"));
    {
        // Entries are filled and entry 0 selected from code: that is no user's choice,
        // and the toggle below must run once only.
        const QSignalBlocker detached(cb_devices);
        for (int32_t i = 0; i < cnt; ++i) {
            const QString product = LibText(vx_getproductname(i));  // asked first, as listed
            const QString serial = LibText(vx_getserialnumber(i));
            cb_devices->addItem(product + QStringLiteral(" ") + serial);
        }
    }
    SelectFromCode(cb_devices, 0);
    Open_Device();
}

void TForm1::cb_devicesChange(QObject* /*Sender*/) { Open_Device(); }

void TForm1::Open_Device()
{
    int32_t tmp_packetlength = 0;
    uint16_t tmp_pixel = 0;
    uint16_t tmp_sensor = 0;
    if (cb_devices->count() == 0)
        return;

    // Whether a device is open is the library's to say, never the caption's.
    if (vx_currentdeviceindex() > -1) {
        StopCamThread();
        vx_closedevice();  // its result has no defined meaning: ask what is open instead
        if (vx_currentdeviceindex() > -1) {
            btn_open->setText(QStringLiteral("Close"));  // the next click tries again
            To_StatusBar(QStringLiteral("CLOSE DEVICE: device still open"));
            return;
        }
        btn_open->setText(QStringLiteral("Open"));
        To_StatusBar(QStringLiteral("USB DEVICE CLOSED"));
        return;
    }

    int32_t iErr = vx_opendevicebyindex(cb_devices->currentIndex());
    if (iErr == RET_OK) {
        // Adopt the camera's frame size; the library takes a new one only while closed.
        iErr = vx_getpacketlength(&tmp_packetlength, CALL_TIMEOUT);
        if (iErr == RET_OK && tmp_packetlength != PacketLength) {
            PacketLength = tmp_packetlength;
            vx_closedevice();
            vx_setpacketlength(PacketLength);
            iErr = vx_opendevicebyindex(cb_devices->currentIndex());
            if (iErr != RET_OK) {
                To_StatusBar(QStringLiteral("OPEN DEVICE: ") + ErrorText(iErr));
                return;
            }
        } else if (iErr != RET_OK) {
            To_StatusBar(QStringLiteral("GET PACKELENGTH: ") + ErrorText(iErr));
            ShowMessage(QStringLiteral("Unable to read Packetlength; value of (") + QString::number(PacketLength) +
                        QStringLiteral(") Bytes will be used!"));
        }

        // Adopt the sensor geometry; the plot gets one point per pixel.
        iErr = vx_getsensortype(&tmp_sensor, &tmp_pixel, CALL_TIMEOUT);
        if (iErr == RET_OK) {
            wSensorType = tmp_sensor;
            if (tmp_pixel != wPixelCount) {
                wPixelCount = tmp_pixel;
                FillSeries(wPixelCount);
            }
        } else {
            To_StatusBar(QStringLiteral("GET SENSORTYPE: ") + ErrorText(iErr));
            ShowMessage(QStringLiteral("Unable to read PixelCount; Value of (") + QString::number(wPixelCount) +
                        QStringLiteral(") Pixel will be used!"));
        }

        ReadSettings();
        StartCamThread(static_cast<uint32_t>(PacketLength));
        btn_open->setText(QStringLiteral("Close"));
    }
    To_StatusBar(QStringLiteral("OPEN DEVICE: ") + ErrorText(iErr));
}

void TForm1::btn_infoClick(QObject* /*Sender*/)
{
    fminfo->DevCount = cb_devices->count();
    fminfo->DevIndex = cb_devices->currentIndex();
    fminfo->exec();
}

// =================================== settings panel ==================================

// The Start button's caption has four writers (the toggle, a switch to "One Shot", the
// settings read-back and the display update): "Stop" while the camera runs, "Start"
// otherwise.
void TForm1::ShowStartCaption(bool running)
{
    const QString caption = running ? QStringLiteral("Stop") : QStringLiteral("Start");
    if (caption == btn_start->text())
        return;
    btn_start->setText(caption);
    SayToScreenReader(caption);
}

void TForm1::btn_startClick(QObject* /*Sender*/)
{
    uint8_t state = 0;
    int32_t iErr = vx_getstate(&state, CALL_TIMEOUT);
    if (iErr != RET_OK) {
        To_StatusBar(QStringLiteral("GET STATE: ") + ErrorText(iErr));
        return;
    }
    const uint8_t newState = (state ^ 1) & 1;
    iErr = vx_setstate(newState, CALL_TIMEOUT);
    if (iErr == RET_OK) {
        ShowStartCaption(newState == 1);
        return;
    }
    To_StatusBar(QStringLiteral("SET STATE: ") + ErrorText(iErr));
}

void TForm1::cb_modeChange(QObject* /*Sender*/)
{
    const int32_t iErr = vx_setmode(static_cast<uint8_t>(cb_mode->currentIndex()), CALL_TIMEOUT);
    if (iErr == RET_OK && cb_mode->currentIndex() == kModeOneShot)
        ShowStartCaption(false);
    To_StatusBar(QStringLiteral("SET MODE: ") + ErrorText(iErr));
}

void TForm1::btn_exptimeClick(QObject* /*Sender*/)
{
    // Text that does not convert is no error here: 10000 us is used and shown.
    uint32_t dwTime = static_cast<uint32_t>(StrToIntDef(ed_exptime->text(), 10000));
    ed_exptime->setText(QString::number(dwTime));
    const int32_t iErr = vx_setinttime(dwTime, CALL_TIMEOUT);
    To_StatusBar(QStringLiteral("SET INT TIME: ") + ErrorText(iErr));
    if (vx_getinttime(&dwTime, CALL_TIMEOUT) == RET_OK)
        ed_exptime->setText(QString::number(dwTime));
}

void TForm1::tb_gainChange(QObject* /*Sender*/)
{
    const int32_t position = tb_gain->value();
    const int32_t iErr = vx_setadcpga1(static_cast<uint16_t>(position), CALL_TIMEOUT);
    ShowSliderValue(tb_gain, lb_gain, GainText(GainValue(position)));
    To_StatusBar(QStringLiteral("SET GAIN: ") + ErrorText(iErr));
}

void TForm1::tb_offsetChange(QObject* /*Sender*/)
{
    const int32_t p = tb_offset->value();
    const float value = OffsetValue(p);
    const int32_t iErr = vx_setadcoffset1(OffsetWord(p), CALL_TIMEOUT);
    ShowSliderValue(tb_offset, lb_offset, OffsetText(value));
    To_StatusBar(QStringLiteral("SET OFFSET: ") + ErrorText(iErr));
}

void TForm1::cb_fullscaleChange(QObject* /*Sender*/)
{
    const uint16_t config = FullScaleWord(cb_fullscale->currentIndex());
    const int32_t iErr = vx_setadcconfig(config, CALL_TIMEOUT);
    To_StatusBar(QStringLiteral("SET FULL SCALE: ") + ErrorText(iErr));
}

void TForm1::btn_savesettingsClick(QObject* /*Sender*/)
{
    const int32_t iErr = vx_savesettings(CALL_TIMEOUT);
    To_StatusBar(QStringLiteral("SAVE SETTINGS: ") + ErrorText(iErr));
}

// Shows the camera's settings. Each value is applied with its control's change handler
// detached, so nothing read back is written to the camera or reported.
void TForm1::ReadSettings()
{
    uint16_t word = 0;
    uint32_t dwTime = 0;
    uint8_t byte = 0;

    if (vx_getadcconfig(&word, CALL_TIMEOUT) == RET_OK)
        SelectFromCode(cb_fullscale, FullScaleIndex(word));

    if (vx_getadcpga1(&word, CALL_TIMEOUT) == RET_OK) {
        const QSignalBlocker detached(tb_gain);
        tb_gain->setValue(word);
        ShowSliderValue(tb_gain, lb_gain, GainText(ShownGain(word)));
    }

    if (vx_getadcoffset1(&word, CALL_TIMEOUT) == RET_OK) {
        const QSignalBlocker detached(tb_offset);
        const int32_t i = OffsetPosition(word);
        tb_offset->setValue(i);
        ShowSliderValue(tb_offset, lb_offset, OffsetText(OffsetValue(i)));
    }

    if (vx_getinttime(&dwTime, CALL_TIMEOUT) == RET_OK)
        ed_exptime->setText(QString::number(dwTime));

    if (vx_getstate(&byte, CALL_TIMEOUT) == RET_OK)
        ShowStartCaption(byte != 0);

    if (vx_getmode(&byte, CALL_TIMEOUT) == RET_OK)
        SelectFromCode(cb_mode, ShownModeIndex(byte));
}

// ===================================== I2C page ======================================

void TForm1::btn_i2cwriteClick(QObject* /*Sender*/)
{
    uint8_t ucState = 0;
    // Hex pairs, counted in bytes of the text's UTF-8 form; an odd last byte is ignored.
    const std::vector<uint8_t> buf = HexPairsToBytes(Utf8View(ed_i2cdata->text().toUtf8()));
    const size_t k = buf.size();
    const uint8_t adr = static_cast<uint8_t>(StrToInt(QStringLiteral("$") + ed_slvaddr->text()));
    // More than 65535 bytes would not fit the library's 16-bit length.
    if (k == 0 || k > UINT16_MAX) {
        To_StatusBar(QStringLiteral("ERROR - INVALID I2C LENGTH"));
        return;
    }
    const uint16_t wLength = static_cast<uint16_t>(k);
    const int32_t iErr = vx_writei2c(adr, buf.data(), wLength, &ucState, CALL_TIMEOUT);
    ShowI2cStatus(LibText(vx_geti2cstring(ucState)));
    To_StatusBar(QStringLiteral("I2C WRITE: ") + ErrorText(iErr));
}

void TForm1::btn_i2creadClick(QObject* /*Sender*/)
{
    uint8_t ucState = 0;
    uint16_t wLength = static_cast<uint16_t>(StrToInt(ed_i2ccnt->text()));
    const uint8_t adr = static_cast<uint8_t>(StrToInt(QStringLiteral("$") + ed_slvaddr->text()));
    // The buffer holds what was asked for; the line never shows more than it holds.
    const uint16_t requested = wLength;
    std::vector<uint8_t> buf(std::max<size_t>(requested, 1));
    const int32_t iErr = vx_readi2c(adr, buf.data(), &wLength, &ucState, CALL_TIMEOUT);
    if (iErr == RET_OK) {
        ShowI2cStatus(LibText(vx_geti2cstring(ucState)));
        const uint16_t shown = std::min(wLength, requested);
        if (shown > 0) {
            QString stri;
            stri.reserve(shown * 5);
            for (uint16_t i = 0; i < shown; ++i)
                stri += QStringLiteral("0x") + UpperHex(buf[i], 2) + QLatin1Char(' ');
            i2cmemo->appendPlainText(stri);
        }
    }
    To_StatusBar(QStringLiteral("I2C READ: ") + ErrorText(iErr));
}

void TForm1::btn_geti2cstatClick(QObject* /*Sender*/)
{
    uint8_t stat = 0;
    const int32_t iErr = vx_geti2cstat(&stat, CALL_TIMEOUT);
    ShowI2cStatus(iErr != RET_OK ? QStringLiteral("???") : LibText(vx_geti2cstring(stat)));
    To_StatusBar(QStringLiteral("GET I2C STAT: ") + ErrorText(iErr));
}

void TForm1::btn_getsclClick(QObject* /*Sender*/)
{
    uint8_t sclFreq = 0;
    const int32_t iErr = vx_geti2cfreq(&sclFreq, CALL_TIMEOUT);
    if (iErr == RET_OK)
        SelectFromCode(cb_i2cfreq, sclFreq);
    To_StatusBar(QStringLiteral("GET SCL FREQ: ") + ErrorText(iErr));
}

void TForm1::btn_setsclClick(QObject* /*Sender*/)
{
    const int32_t iErr = vx_seti2cfreq(static_cast<uint8_t>(cb_i2cfreq->currentIndex()), CALL_TIMEOUT);
    To_StatusBar(QStringLiteral("SET SCL FREQ: ") + ErrorText(iErr));
}

void TForm1::btn_clearClick(QObject* /*Sender*/) { i2cmemo->clear(); }

// ================================ acquisition thread =================================

void TForm1::StartCamThread(uint32_t aBufSize)
{
    if (CamThread)
        return;
    CamThread = new TThCamReader(true);
    CamThread->FSize = aBufSize;
    CamThread->FPipeSize = static_cast<uint32_t>(std::max(PipeSize, 0));
    CamThread->start();
    // QThread::start() only warns when the system refuses a thread.
    if (!CamThread->isRunning() && !CamThread->isFinished()) {
        delete CamThread;
        CamThread = nullptr;
        throw std::runtime_error("Unable to start the acquisition thread");
    }
}

void TForm1::StopCamThread()
{
    if (!CamThread)
        return;
    CamThread->requestInterruption();
    // The reader may be blocked in a hand-over: keep delivering those (and only those)
    // while waiting, or both threads would wait for each other.
    do {
        QCoreApplication::sendPostedEvents(CamThread, QEvent::MetaCall);
    } while (!CamThread->wait(QDeadlineTimer(10)));
    QCoreApplication::sendPostedEvents(CamThread, QEvent::MetaCall);  // a last report
    TThCamReader* finished = CamThread;
    CamThread = nullptr;
    delete finished;
}

TThCamReader::TThCamReader(bool CreateSuspended) : FSize(_4K), FPipeSize(_1M)
{
    setStackSize(StackSize);
    if (!CreateSuspended)
        start();
}

// The buffer is the running thread's: it goes with this object, once the thread has ended.
TThCamReader::~TThCamReader()
{
    wait();
}

uint64_t TThCamReader::GetUSec() { return ReadUsecClock(); }

void TThCamReader::run()
{
    try {
        Execute();
    } catch (const std::exception& e) {
        ReportStop(QString::fromUtf8(e.what()));
    } catch (...) {
        ReportStop(QStringLiteral("unknown error"));
    }
}

// The status line belongs to the main thread: post the report there.
void TThCamReader::ReportStop(const QString& reason)
{
    QMetaObject::invokeMethod(
        this, [reason] { Form1->To_StatusBar(QStringLiteral("ACQUISITION STOPPED: ") + reason); },
        Qt::QueuedConnection);
}

void TThCamReader::Execute()
{
    FNumFrames = 0;
    // No frame of this size can ever be read: allocate nothing and stop at once.
    if (!FrameSizeFitsThePipe()) {
        ReportStop(QStringLiteral("invalid frame size of %1 Bytes").arg(FSize));
        return;
    }
    ReadFrames();
}

bool TThCamReader::FrameSizeFitsThePipe() const { return FSize > 0 && FSize <= FPipeSize; }

// Each pass asks the library's byte rate, takes the next frame out of the pipe, hands a
// display update to the main thread at most every 200 ms, and waits for the pipe when
// nothing came.
void TThCamReader::ReadFrames()
{
    uint32_t tmp_frames = 0;
    // Round up: an odd frame size must not let the library write past the buffer.
    FCamBuf.assign(static_cast<size_t>((uint64_t{FSize} + 1) / 2), 0);
    uint64_t secStart = GetUSec();
    uint64_t msecStart = GetUSec();
    bool lastWaitEndedEarly = false;
    FBytesToShow = 0;

    while (!isInterruptionRequested()) {
        FFps = vx_getfps() / FSize;  // bytes per second, as frames per second
        FBytesRead = vx_getpipe(FCamBuf.data(), static_cast<int32_t>(FSize));
        if (FBytesRead > 0) {
            lastWaitEndedEarly = false;
            CountFrame(tmp_frames, secStart);
            // The newest frame waits in the buffer until it is shown: a frame read too
            // soon after an update is shown at the first pass once the 200 ms have passed,
            // whether or not another frame follows it (the last shot, a burst's end).
            FBytesToShow = FBytesRead;
        }
        if (FBytesToShow > 0 && GetUSec() - msecStart >= DisplayPeriodUsec) {
            msecStart = GetUSec();
            FBytesAvailable = vx_getpipe(nullptr, 0);  // no buffer: the bytes still waiting
            Synchronize(&TThCamReader::ShowStatus);
            FBytesToShow = 0;
        } else if (FBytesRead <= 0) {
            WaitForThePipe(lastWaitEndedEarly);
        }
    }
}

// The frames read in the last completed second, for the rate panel's brackets.
void TThCamReader::CountFrame(uint32_t& framesThisSecond, uint64_t& secondStart)
{
    ++framesThisSecond;
    if (GetUSec() - secondStart >= RateWindowUsec) {
        secondStart = GetUSec();
        FNumFrames = framesThisSecond;
        framesThisSecond = 0;
    }
}

// A wait that returns at once while nothing can be read (a library that does not block,
// a failing read, an unplugged camera) must not make the reader a busy loop. The pause
// comes before the wait, so a wait that ends because a frame came is always followed by
// the read of that frame. The wait's result has no defined meaning: the next read tells.
void TThCamReader::WaitForThePipe(bool& lastWaitEndedEarly)
{
    if (lastWaitEndedEarly)
        SleepUsec(IdlePauseUsec);
    const uint64_t waitStart = GetUSec();
    vx_waitforpipe(PipeWaitMs);
    lastWaitEndedEarly = ElapsedUsec(waitStart, GetUSec()) < EarlyWakeUsec;
}

// Runs `method` on the main thread and waits for it; rethrows what it raised.
void TThCamReader::Synchronize(void (TThCamReader::*method)())
{
    std::exception_ptr error;
    // Posted to this object, which lives in the main thread: StopCamThread delivers it.
    QMetaObject::invokeMethod(
        this,
        [this, method, &error] {
            try {
                (this->*method)();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

// The reader released by a hand-over is woken, more often than not, onto the CPU of
// the main thread, which would go straight on to the panels, the repaint and the window
// paint while the reader waits behind them and the pipe fills. Giving up the CPU once
// lets the reader go back to its frames first; with nothing else to run it returns at once.
void TThCamReader::LetTheReaderRunFirst() { QThread::yieldCurrentThread(); }

// The display update, in three steps on the main thread. 1: during the hand-over, while
// the reader waits, the frame is copied into the series (and the One Shot caption set,
// whose writers must not interleave). 2: once the reader runs again, the rate and pipe
// panels, posted here with the three numbers they need. 3: the series' layer repainted,
// queued by step 2 and coalesced, before the window paints again.
void TThCamReader::ShowStatus()
{
    // Only samples the library delivered and points the series has are updated.
    const size_t delivered = std::min(static_cast<size_t>(std::max(FBytesToShow, 0) / 2), FCamBuf.size());
    QCPGraphDataContainer& points = *Form1->Chart1LineSeries1->data();
    size_t i = 0;
    for (auto point = points.begin(); point != points.end() && i < delivered; ++point, ++i)
        point->value = FCamBuf[i];
    if (Form1->cb_mode->currentIndex() == kModeOneShot)
        Form1->ShowStartCaption(false);

    // Posted to this object, so that a stop right after the hand-over still delivers it.
    QMetaObject::invokeMethod(
        this,
        [fps = FFps, frames = FNumFrames, available = FBytesAvailable] {
            LetTheReaderRunFirst();
            Form1->ShowRateAndPipeFill(fps, frames, available);
        },
        Qt::QueuedConnection);
}

// One repaint for the whole frame, after the hand-over has returned: the reader is held
// only for the copy, and updates that come faster than repaints coalesce.
void TForm1::QueueSeriesRepaint()
{
    if (SeriesRepaintQueued)
        return;
    SeriesRepaintQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            SeriesRepaintQueued = false;
            Chart1LineSeries1->layer()->replot();
        },
        Qt::QueuedConnection);
}

// Panels 1 and 2 of a display update, then the series repainted with the frame just copied.
void TForm1::ShowRateAndPipeFill(uint32_t fps, uint32_t frames, int32_t bytesAvailable)
{
    StatusPanels[1]->setText(RateText(fps, frames));
    StatusPanels[2]->setText(PipeFillText(bytesAvailable));
    ++FramesShown;
    DescribeTheProfile();
    QueueSeriesRepaint();
}

// ==================================== formatters =====================================

QString TForm1::FormatSize(int32_t aSize) const { return SizeText(aSize); }

// The library's byte rate as frames per second, and in brackets the frames read in the last second.
QString TForm1::RateText(uint32_t fps, uint32_t frames) { return QStringLiteral("FPS: %1 (%2)").arg(fps).arg(frames); }

QString TForm1::PipeFillText(int32_t bytesAvailable) const { return QStringLiteral("MEM: ") + FormatSize(bytesAvailable); }
