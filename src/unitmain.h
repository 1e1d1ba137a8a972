// The main window TForm1, the acquisition thread TThCamReader and the program's globals.
#pragma once

#include "camera/camerawords.h"
#include "ui_unitmain.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QThread>

#include <array>
#include <map>
#include <cstdint>
#include <vector>

class QCPGraph;
class QLabel;
class QSlider;
class ScreenReaderNotice;
class TThCamReader;
class TForm1;


// Globals, used on the main thread only.
extern TForm1* Form1;
extern TThCamReader* CamThread;  // the running acquisition thread, or nullptr
extern int32_t PipeSize;         // bytes of the library's frame pipe
extern int32_t PacketLength;     // bytes per frame
extern uint16_t wPixelCount;     // pixels per line = points of the plotted series
extern uint16_t wSensorType;

// The acquisition thread: takes frames out of the library's pipe as fast as they come,
// and at most every 200 ms hands a display update (ShowStatus) to the main thread,
// blocking while the frame is copied into the series. That hand-over is the only
// synchronisation between the two; the panels and the repaint follow on the main thread
// once the reader runs again.
class TThCamReader : public QThread {
    Q_OBJECT

public:
    std::vector<uint16_t> FCamBuf;  // the frame, sample i = pixel i
    uint32_t FSize;                 // frame size in bytes, fixed while running
    uint32_t FPipeSize;             // bytes of the library's pipe: no frame is larger
    int32_t FBytesRead = 0;         // result of the last frame read
    int32_t FBytesToShow = 0;       // bytes of the frame in FCamBuf not shown yet, or 0
    int32_t FBytesAvailable = 0;    // bytes waiting in the pipe at the last update
    uint32_t FFps = 0;              // library byte rate / frame size
    uint32_t FNumFrames = 0;        // frames read in the last completed one-second window

    static constexpr uint32_t StackSize = 4194304;
    // A display update is handed over at most this often (microseconds) ...
    static constexpr uint64_t DisplayPeriodUsec = 200000;
    // ... and the frames in its brackets are those counted over this window.
    static constexpr uint64_t RateWindowUsec = 1000000;
    // Every pass that reads nothing waits this long for the pipe (milliseconds) ...
    static constexpr uint32_t PipeWaitMs = 100;
    // ... and a wait that ended before half of it counts as one that did not block.
    static constexpr uint64_t EarlyWakeUsec = PipeWaitMs * 1000 / 2;
    // After such a wait, a pass that again reads nothing pauses this long (microseconds)
    // before it waits again: far below the 25 ms of lines the pipe holds at the fastest
    // rate, so no line is lost, and no busy loop when the library's wait does not block.
    static constexpr uint64_t IdlePauseUsec = 2000;

    explicit TThCamReader(bool CreateSuspended);
    ~TThCamReader() override;

    void ShowStatus();
    static uint64_t GetUSec();

protected:
    void run() override;
    void Synchronize(void (TThCamReader::*method)());

private:
    void Execute();
    bool FrameSizeFitsThePipe() const;
    void ReadFrames();
    void CountFrame(uint32_t& framesThisSecond, uint64_t& secondStart);
    void WaitForThePipe(bool& lastWaitEndedEarly);
    void ReportStop(const QString& reason);
    static void LetTheReaderRunFirst();
};

class TForm1 : public QMainWindow, public Ui::TForm1 {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);

    QCPGraph* Chart1LineSeries1 = nullptr;
    // Status bar panels: 0 the status line, 1 frame rate, 2 pipe fill.
    std::array<QLabel*, 3> StatusPanels{};

    void FormCreate(QObject* Sender);
    void ShowFittingTheScreen();
    void To_StatusBar(const QString& sTxt);
    QString FormatSize(int32_t aSize) const;
    static QString RateText(uint32_t fps, uint32_t frames);
    QString PipeFillText(int32_t bytesAvailable) const;

    // Words for a screen reader that no widget holds (unitmain_screenreader.cpp).
    void SayToScreenReader(const QString& text);
    void ShowI2cStatus(const QString& text);

    void QueueSeriesRepaint();
    void ShowRateAndPipeFill(uint32_t fps, uint32_t frames, int32_t bytesAvailable);

    void StartCamThread(uint32_t aBufSize);
    void StopCamThread();

    // device bar
    void btn_enumClick(QObject* Sender);
    void cb_devicesChange(QObject* Sender);
    void Open_Device();
    void btn_infoClick(QObject* Sender);

    // settings panel
    void btn_startClick(QObject* Sender);
    void cb_modeChange(QObject* Sender);
    void btn_exptimeClick(QObject* Sender);
    void tb_gainChange(QObject* Sender);
    void tb_offsetChange(QObject* Sender);
    void cb_fullscaleChange(QObject* Sender);
    void btn_savesettingsClick(QObject* Sender);
    void ReadSettings();
    void ShowStartCaption(bool running);

    // I2C page
    void btn_i2cwriteClick(QObject* Sender);
    void btn_i2creadClick(QObject* Sender);
    void btn_geti2cstatClick(QObject* Sender);
    void btn_setsclClick(QObject* Sender);
    void btn_getsclClick(QObject* Sender);
    void btn_clearClick(QObject* Sender);

private:
    bool SeriesRepaintQueued = false;
    // The window's presentation (unitmain_presentation.cpp).
    void SetUpPresentation();
    void FitControlsToTheFont();
    void SetUpSettingsScroll();
    void SetUpTabOrder();
    void SetUpStatusBar();
    void FitStatusPanelsToTheFont();
    void FitStatusBarToWidth(int width);
    void FollowTheScreen();
    void ScrollTheContentsWhereTheScreenIsSmall();
    static QWidget* PanelPlaceFilledByItsPanel(QWidget* parent);
    // What a screen reader is told (unitmain_screenreader.cpp).
    void SetUpScreenReader();
    void SetUpAccessibleNames();
    void NameSlidersByTheirReading();
    QString SliderReading(QSlider* slider, const QString& valueText) const;
    void NameListsByTheirValue();
    void NameTheEmptyCameraList();
    void SpeakClosedListChanges();
    void SetUpPageKeys();
    void DescribeTheProfile(bool now = false);
    void ShowSliderValue(QSlider* slider, QLabel* valueLabel, const QString& text);
    ScreenReaderNotice* Notice = nullptr;
    std::map<QSlider*, QString> SliderCaptions;
    QElapsedTimer ProfileDescribed;  // when the chart last described a frame
    uint64_t FramesShown = 0;        // display updates since the series was filled

    void FillTheCameraLists();
    void BindEvents();
    void FillSeries(uint16_t pixels);
    QString ErrorText(int32_t result) const;
    void ShowMessage(const QString& text);
};
