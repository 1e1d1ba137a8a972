#include "unitmain.h"

#include "support/comboboxname.h"
#include "support/contrast.h"
#include "support/defaulterror.h"
#include "support/eventhook.h"
#include "support/fittext.h"
#include "support/hextext.h"
#include "support/intconv_qstring.h"
#include "support/libtext.h"
#include "support/usecclock.h"
#include "unitinfo.h"
#include "unitlib.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

using namespace SizeConst;

TForm1* Form1 = nullptr;
TThCamReader* CamThread = nullptr;
int32_t PipeSize = 0;
int32_t PacketLength = 0;
uint16_t wPixelCount = 0;
uint16_t wSensorType = 0;

namespace {

constexpr double kChartMaxX = 2047.0;
constexpr double kChartMaxY = 65535.0;
constexpr int kMaxTickSpacingPx = 100;
// A blue that reads on a light and on a dark background alike.
const QColor kTitleBlue(0x3D, 0x82, 0xF0);
const QColor kTraceRed(0xC0, 0x10, 0x10);
// Least contrast against the plot's background: trace and title, and the grid.
constexpr double kLineContrast = 3.0;
constexpr double kGridContrast = 1.5;

// Binds a control's signal to a handler method; every handler runs through the default
// error handler.
template <typename Sender, typename Signal>
void Bind(TForm1* form, Sender* sender, Signal signal, void (TForm1::*handler)(QObject*))
{
    QObject::connect(sender, signal, form, [form, sender, handler] { Guarded([&] { (form->*handler)(sender); }); });
}

// Marks on the pixel axis at most 100 screen pixels apart: the meet-tick-count
// strategy never picks a step above range / tick count.
void FitPixelAxisTicks(QCPAxis* axis, int widthPx)
{
    const int ticks = std::max(2, (widthPx + kMaxTickSpacingPx - 1) / kMaxTickSpacingPx);
    axis->ticker()->setTickCount(ticks);
}

// Sets a list's selection from code, without raising its change event, and only to an
// entry the list holds (Qt would clear the selection for any other index).
void SelectFromCode(QComboBox* list, int index)
{
    const QSignalBlocker detached(list);
    if (0 <= index && index < list->count())
        list->setCurrentIndex(index);
}

}  // namespace

// =============================== gain and offset labels ===============================

double GainValue(int32_t gain)
{
    return 6.0 / (1.0 + (static_cast<double>(63 - gain) / 63.0) * 5.0);
}

QString GainText(double value) { return QString::number(value, 'f', 4) + QStringLiteral(" V/V"); }

float OffsetValue(int32_t position)
{
    float value = static_cast<float>(static_cast<double>(position) * 1.2);
    if (value < -300.0f)
        value = -300.0f;
    if (value > 300.0f)
        value = 300.0f;
    return value;
}

// The offset word is sign and magnitude: bits 0-7 the magnitude, bit 8 set for a negative
// offset. Bits above 8 of a word read back are not looked at.
uint16_t OffsetWord(int32_t position)
{
    return static_cast<uint16_t>(std::abs(position)) | (position < 0 ? 0x100 : 0);
}

int32_t OffsetPosition(uint16_t word)
{
    const int32_t magnitude = word & 0xFF;
    return (word & 0x100) != 0 ? -magnitude : magnitude;
}

QString OffsetText(float value)
{
    return QString::number(static_cast<double>(value), 'f', 1) + QStringLiteral(" mV");
}

// ==================================== main window ====================================

TForm1::TForm1(QWidget* parent) : QMainWindow(parent)
{
    // Before any control exists: Qt keeps the first accessible interface of each.
    InstallComboBoxNames();
    setupUi(this);
    FitControlsToTheFont();
    SetUpSettingsScroll();
    SetUpTabOrder();
    SetUpStatusBar();
    SetUpChart();
    SetUpAccessibleNames();
    BindEvents();
    FormCreate(this);
}

// The form's rows, order and widths stand; where the desktop font needs more room than
// the form gives, buttons and fields grow to their texts, and the window's minimum with
// them. At the default 9 pt nothing moves: 750 x 450, the settings column 184 wide.
void TForm1::FitControlsToTheFont()
{
    for (QWidget* area : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2), static_cast<QWidget*>(I2cControls)})
        for (QWidget* control : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            FitWidthToText(control);
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
}

// The settings column scrolls where the window is too low for its rows (the Pi's 800 x 480
// screen): its rows are never clipped or squeezed together. The scroll area takes no
// focus, so the tab chain is as before; it keeps the column its width, and makes room
// for its scroll bar while that is shown.
void TForm1::SetUpSettingsScroll()
{
    Panel2Scroll->setFocusPolicy(Qt::NoFocus);
    QScrollBar* bar = Panel2Scroll->verticalScrollBar();
    const auto fitWidth = [this, bar](QEvent* = nullptr) {
        // The rows' preferred widths: their minimums would squeeze a label below its text.
        const int column = Panel2->sizeHint().expandedTo(Panel2->minimumSize()).width();
        Panel2Scroll->setFixedWidth(column + (bar->isVisibleTo(Panel2Scroll) ? bar->sizeHint().width() : 0));
    };
    new EventHook(bar, QEvent::Show, fitWidth);
    new EventHook(bar, QEvent::Hide, fitWidth);
    fitWidth();
}

// Shows the window. Where the screen cannot hold it at its minimum size with a title bar
// and borders (the Pi's 800 x 480 display under its panel), it opens maximised and its
// minimum shrinks to what the screen holds, so that the status line, which carries the
// outcome of every action, stays in view; the settings column scrolls instead.
void TForm1::ShowFittingTheScreen()
{
    // Allowed for the window manager's title bar and borders, before the window has a frame.
    const QSize frame(8, 40);
    const QScreen* display = screen();  // none on a platform without screens: show() says so
    // Qt 6.4 on Wayland reports the whole screen as available: the test is the same there.
    const QRect area = display ? display->availableGeometry() : QRect();
    const QSize needed = minimumSize() + frame;
    if (!display || (area.width() >= needed.width() && area.height() >= needed.height())) {
        show();
        return;
    }
    // The I2C memo gives up height as the settings column does, down to a few lines; the
    // minimum becomes what the rows really need, which a panel (that Wayland does not
    // report) and the compositor's maximised size can then still hold.
    i2cmemo->setMinimumHeight(4 * i2cmemo->fontMetrics().lineSpacing());
    const QSize fits = area.size() - frame;
    setMinimumSize(QSize(0, 0));  // what the rows need, not the minimum set before
    // The layouts above the memo still hold its minimum from before.
    for (QWidget* w = i2cmemo; w && w != this; w = w->parentWidget())
        w->updateGeometry();
    setMinimumSize(minimumSizeHint().boundedTo(fits));
    // Placed and sized by hand as well, for a display without a window manager.
    setGeometry(QRect(area.topLeft() + QPoint(frame.width() / 2, frame.height() - frame.width() / 2), fits));
    showMaximized();
}

// One tab chain for the whole window: the top bar left to right, the page tabs, then the
// controls of both pages (Tab passes over those of the hidden page). It is built here
// rather than in the form: Qt 6.4 tangles the chain when it orders a widget after a
// compound one whose focus proxy is its own child, and the window has two, the page
// control (proxy: its tab bar) and the I2C memo's viewport (proxy: the memo). Their
// proxies are set aside while the chain is built, with each placed where Tab and
// Shift+Tab reach its proxy exactly once: the page control before its tab bar, the
// viewport after the memo. The viewport never takes focus itself.
void TForm1::SetUpTabOrder()
{
    QWidget* viewport = i2cmemo->viewport();
    QWidget* const compounds[] = {PageControl1, viewport};
    QWidget* proxies[std::size(compounds)];
    for (size_t i = 0; i < std::size(compounds); ++i) {
        proxies[i] = compounds[i]->focusProxy();
        compounds[i]->setFocusProxy(nullptr);
    }
    const Qt::FocusPolicy viewportPolicy = viewport->focusPolicy();
    viewport->setFocusPolicy(Qt::TabFocus);  // setTabOrder passes over NoFocus widgets

    const std::initializer_list<QWidget*> chain = {
        btn_enum, cb_devices, btn_open, btn_info, PageControl1, PageControl1->tabBar(),
        btn_start, cb_mode, btn_exptime, ed_exptime, tb_gain, tb_offset, cb_fullscale, btn_savesettings,
        btn_i2cwrite, ed_i2cdata, btn_i2cread, ed_i2ccnt, i2cmemo, viewport, btn_geti2cstat, cb_i2cfreq,
        btn_setscl, btn_getscl, ed_slvaddr, btn_clear};
    QWidget* previous = nullptr;
    for (QWidget* next : chain) {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }

    viewport->setFocusPolicy(viewportPolicy);
    for (size_t i = 0; i < std::size(compounds); ++i)
        compounds[i]->setFocusProxy(proxies[i]);
}

void TForm1::SetUpStatusBar()
{
    const int widths[3] = {350, 150, 50};
    // What a screen reader calls each panel: what it shows, not its current text.
    const QString names[3] = {QStringLiteral("Status"), QStringLiteral("Frame rate"), QStringLiteral("Pipe fill")};
    for (int i = 0; i < 3; ++i) {
        // The last panel stretches to the window's edge, so "MEM: 1000.00 KB" is not cut.
        QWidget* place = i < 2 ? StatusBar1 : PanelPlaceFilledByItsPanel(StatusBar1);
        auto* panel = new QLabel(place);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setAccessibleName(names[i]);
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(i == 1 ? QFrame::Raised : QFrame::Sunken);
        panel->setIndent(2);
        KeepHeightFixedForTheFont(place == StatusBar1 ? static_cast<QWidget*>(panel) : place, panel);
        if (i < 2) {
            panel->setFixedWidth(widths[i]);
            StatusBar1->addWidget(panel);
        } else {
            place->setMinimumWidth(widths[i]);
            StatusBar1->addWidget(place, 1);
        }
        StatusPanels[static_cast<size_t>(i)] = panel;
    }
    StatusPanels[1]->setText(QStringLiteral("FPS: 0"));
    StatusPanels[2]->setText(QStringLiteral("MEM: 0"));
}

// A new text in a label whose size is not fixed has the layout around it redone, and the
// status bar answers every such request by repainting itself and all its panels. So no
// panel's size depends on its text: panels 0 and 1 have fixed sizes, and panel 2 fills a
// place of its own without a layout, which the status bar's layout stretches. A new rate
// every update then repaints the rate panel alone.
QWidget* TForm1::PanelPlaceFilledByItsPanel(QWidget* parent)
{
    auto* place = new QWidget(parent);
    new EventHook(place, QEvent::Resize, [place](QEvent*) {
        for (QWidget* panel : place->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            panel->setGeometry(place->rect());
    });
    return place;
}

// One line of text needs the same height whatever it says: the height of `sized` is
// that of a one-line `panel` in the current font, and follows the font when it changes.
void TForm1::KeepHeightFixedForTheFont(QWidget* sized, QLabel* panel)
{
    const auto fixHeight = [sized, panel] {
        QLabel oneLine(QStringLiteral("Ag"));
        oneLine.setFont(panel->font());
        oneLine.setFrameShape(panel->frameShape());
        oneLine.setIndent(panel->indent());
        sized->setFixedHeight(oneLine.sizeHint().height());
    };
    fixHeight();
    new EventHook(panel, QEvent::FontChange, [fixHeight](QEvent*) { fixHeight(); });
}

void TForm1::SetUpChart()
{
    Chart1->setLocale(QLocale::c());
    Chart1->setInteractions(QCP::Interactions());

    Chart1->plotLayout()->insertRow(0);
    auto* title = new QCPTextElement(Chart1, QStringLiteral("Vexlo"), QFont(font().family(), 11, QFont::Bold));
    Chart1->plotLayout()->addElement(0, 0, title);

    // Fixed extent: the whole 16-bit sample range over 2048 pixels, never rescaled.
    Chart1->yAxis->setLabel(QStringLiteral("Count"));
    Chart1->yAxis->setRange(0.0, kChartMaxY);
    Chart1->xAxis->setLabel(QStringLiteral("Pixel"));
    Chart1->xAxis->setRange(0.0, kChartMaxX);
    Chart1->xAxis->ticker()->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
    FitPixelAxisTicks(Chart1->xAxis, Chart1->width());
    for (QCPAxis* axis : {Chart1->xAxis, Chart1->yAxis})
        axis->setSubTicks(false);
    new EventHook(Chart1, QEvent::Resize, [this](QEvent* event) {
        FitPixelAxisTicks(Chart1->xAxis, static_cast<QResizeEvent*>(event)->size().width());
    });

    // The series gets a buffered layer of its own: a new frame repaints only the line,
    // not axes, grid and title.
    Chart1->addLayer(QStringLiteral("series"), Chart1->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    Chart1->layer(QStringLiteral("series"))->setMode(QCPLayer::lmBuffered);
    // The layers above it (axes, legend, and the overlay, which holds nothing here) share
    // one buffer: every update composites three buffers, not four.
    Chart1->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    Chart1LineSeries1 = Chart1->addGraph(Chart1->xAxis, Chart1->yAxis);
    Chart1LineSeries1->setLayer(QStringLiteral("series"));
    Chart1->SetSeriesLayer(Chart1->layer(QStringLiteral("series")));
    Chart1LineSeries1->setObjectName(QStringLiteral("Chart1LineSeries1"));
    Chart1LineSeries1->setName(QStringLiteral("Chart1LineSeries1"));

    ColourChartFromPalette();
    new EventHook(Chart1, QEvent::PaletteChange, [this](QEvent*) { ColourChartFromPalette(); });
}

// Names for screen readers where Qt takes none from a label buddy (the form ties Mode,
// Gain, Offset, Full Scale and I2C ADDR to their controls): a combo box would be named by
// its current item, and the fields without a label, the chart and the memo by nothing.
void TForm1::SetUpAccessibleNames()
{
    cb_devices->setAccessibleName(QStringLiteral("Camera"));
    cb_mode->setAccessibleName(Label11->text());
    cb_fullscale->setAccessibleName(Label15->text());
    ed_exptime->setAccessibleName(QStringLiteral("Exposure time (µs)"));
    Chart1->setAccessibleName(QStringLiteral("Line profile"));
    PageControl1->setAccessibleName(QStringLiteral("Pages"));
    ed_i2cdata->setAccessibleName(QStringLiteral("I2C data (hex)"));
    ed_i2ccnt->setAccessibleName(QStringLiteral("I2C bytes to read"));
    i2cmemo->setAccessibleName(QStringLiteral("I2C log"));
    cb_i2cfreq->setAccessibleName(QStringLiteral("SCL frequency"));
    ShowSliderValue(tb_gain, lb_gain, lb_gain->text());
    ShowSliderValue(tb_offset, lb_offset, lb_offset->text());
}

// The value text beside a slider, which is also how a screen reader describes the slider.
void TForm1::ShowSliderValue(QSlider* slider, QLabel* valueLabel, const QString& text)
{
    valueLabel->setText(text);
    slider->setAccessibleDescription(text);
}

// Background, axes, tick labels and grid in the window's colours, so that a dark desktop
// theme shows a readable plot as well as a light one. The trace and the title keep their
// red and blue where these stand out from the background (3:1), and are lightened or
// darkened just enough where they do not; the grid recedes but stays visible (1.5:1).
void TForm1::ColourChartFromPalette()
{
    const QPalette colours = Chart1->palette();
    const QColor text = colours.color(QPalette::WindowText);
    const QColor background = colours.color(QPalette::Button);
    const QColor grid = WithContrast(colours.color(QPalette::Mid), background, kGridContrast);
    Chart1->setBackground(colours.button());
    Chart1LineSeries1->setPen(QPen(WithContrast(kTraceRed, background, kLineContrast), 1.0));
    if (auto* title = qobject_cast<QCPTextElement*>(Chart1->plotLayout()->element(0, 0)))
        title->setTextColor(WithContrast(kTitleBlue, background, kLineContrast));
    for (QCPAxis* axis : {Chart1->xAxis, Chart1->yAxis}) {
        axis->setBasePen(QPen(text, 0));
        axis->setTickPen(QPen(text, 0));
        axis->setTickLabelColor(text);
        axis->setLabelColor(text);
        axis->grid()->setPen(QPen(grid, 0, Qt::DotLine));
    }
    Chart1->replot(QCustomPlot::rpQueuedReplot);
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
    StatusPanels[1]->setText(QStringLiteral("FPS: %1 (%2)").arg(fps).arg(frames));
    StatusPanels[2]->setText(QStringLiteral("MEM: ") + FormatSize(bytesAvailable));
    QueueSeriesRepaint();
}

void TForm1::To_StatusBar(const QString& sTxt) { StatusPanels[0]->setText(sTxt); }

QString TForm1::FormatSize(int32_t aSize) const
{
    const auto twoDecimals = [aSize](int32_t unit) {
        return QString::number(static_cast<double>(aSize) / static_cast<double>(unit), 'f', 2);
    };
    if (aSize > _1G)
        return twoDecimals(_1G) + QStringLiteral(" GB");
    if (aSize > _1M)
        return twoDecimals(_1M) + QStringLiteral(" MB");
    if (aSize > _1K)
        return twoDecimals(_1K) + QStringLiteral(" KB");
    return QString::number(aSize) + QStringLiteral(" Bytes");
}

QString TForm1::ErrorText(int32_t result) const { return LibText(vx_geterrorstring(result)); }

void TForm1::ShowMessage(const QString& text)
{
    ShowPlainMessage(QMessageBox::Information, text, this);
}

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

TThCamReader::~TThCamReader()
{
    FCamBuf.clear();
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
        FFps = vx_getfps() / FSize;
        FBytesRead = vx_getpipe(FCamBuf.data(), static_cast<int32_t>(FSize));
        if (FBytesRead > 0) {
            lastWaitEndedEarly = false;
            ++tmp_frames;
            if (GetUSec() - secStart >= 1000000) {
                secStart = GetUSec();
                FNumFrames = tmp_frames;
                tmp_frames = 0;
            }
            // The newest frame waits in the buffer until it is shown: a frame read too
            // soon after an update is shown at the first pass once the 200 ms have passed,
            // whether or not another frame follows it (the last shot, a burst's end).
            FBytesToShow = FBytesRead;
        }
        if (FBytesToShow > 0 && GetUSec() - msecStart >= 200000) {
            msecStart = GetUSec();
            FBytesAvailable = vx_getpipe(nullptr, 0);
            Synchronize(&TThCamReader::ShowStatus);
            FBytesToShow = 0;
        } else if (FBytesRead <= 0) {
            // A wait that returns at once while nothing can be read (a library that does
            // not block, a failing read, an unplugged camera) must not make this a busy
            // loop. The pause comes before the wait, so a wait that ends because a frame
            // came is always followed by the read of that frame.
            if (lastWaitEndedEarly)
                SleepUsec(IdlePauseUsec);
            const uint64_t waitStart = GetUSec();
            vx_waitforpipe(PipeWaitMs);
            lastWaitEndedEarly = ElapsedUsec(waitStart, GetUSec()) < EarlyWakeUsec;
        }
    }
}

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

// The display update, on the main thread while the reader waits. The reader is held for
// what needs its buffer (the copy into the series) and for the One Shot caption, whose
// writers must not interleave; the panels and the repaint need only three numbers, and
// follow just after the hand-over, still before the window paints again.
void TThCamReader::ShowStatus()
{
    // Only samples the library delivered and points the series has are updated.
    const size_t delivered = std::min(static_cast<size_t>(std::max(FBytesToShow, 0) / 2), FCamBuf.size());
    QCPGraphDataContainer& points = *Form1->Chart1LineSeries1->data();
    size_t i = 0;
    for (auto point = points.begin(); point != points.end() && i < delivered; ++point, ++i)
        point->value = FCamBuf[i];
    if (Form1->cb_mode->currentIndex() == 0)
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
    btn_start->setText(running ? QStringLiteral("Stop") : QStringLiteral("Start"));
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
    if (iErr == RET_OK && cb_mode->currentIndex() == 0)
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
    const uint16_t config = static_cast<uint16_t>(cb_fullscale->currentIndex() << 7);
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
        SelectFromCode(cb_fullscale, (word >> 7) & 1);

    if (vx_getadcpga1(&word, CALL_TIMEOUT) == RET_OK) {
        const QSignalBlocker detached(tb_gain);
        float gain = static_cast<float>(GainValue(word));
        if (gain < 1.0f)
            gain = 1.0f;
        if (gain > 6.0f)
            gain = 6.0f;
        tb_gain->setValue(word);
        ShowSliderValue(tb_gain, lb_gain, GainText(static_cast<double>(gain)));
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
        SelectFromCode(cb_mode, byte & 3);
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
    lb_i2cstat->setText(LibText(vx_geti2cstring(ucState)));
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
        lb_i2cstat->setText(LibText(vx_geti2cstring(ucState)));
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
    lb_i2cstat->setText(iErr != RET_OK ? QStringLiteral("???") : LibText(vx_geti2cstring(stat)));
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
