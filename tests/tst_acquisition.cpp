// The acquisition thread: frame reads into the series, the counting and display
// windows on an injected clock, the hand-over, start and stop.
#include "apptest.h"

#include "support/usecclock.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<uint64_t> fakeNow{0};
uint64_t fakeClock() { return fakeNow.load(); }

// A clock that fails once frames flow, as any error inside the reader would.
uint64_t failingClock()
{
    if (fakeNow.load() == 0)
        throw std::runtime_error("clock <b>failed</b>");
    return fakeNow.load();
}

constexpr uint64_t kStart = 1'700'000'000'000'000;

// A pause that takes no time but moves the scripted clock on by its length.
std::atomic<uint64_t> pauses{0};
std::atomic<uint64_t> lastPause{0};
void advancingSleep(uint64_t microseconds)
{
    ++pauses;
    lastPause = microseconds;
    fakeNow += microseconds;
    std::this_thread::yield();
}

// A frame whose every sample holds `value`.
std::vector<uint16_t> frameOf(size_t samples, uint16_t value) { return std::vector<uint16_t>(samples, value); }

// Opens camera 0 and lets it run free at `exposureUs` microseconds per line.
bool streamFreeRunning(uint32_t exposureUs)
{
    return vx_enumdevices() == 2 && vx_opendevicebyindex(0) == 0 && vx_setmode(2, 1000) == 0 &&
           vx_setinttime(exposureUs, 1000) == 0 && vx_setstate(1, 1000) == 0;
}

// Waits until the reader has started (and so read its start clocks).
bool readerStarted()
{
    return QTest::qWaitFor([] { return simcam_waits() > 0; }, 5000);
}

// Feeds one frame at clock `t` and waits until the reader has finished with it,
// display update included: it then waits on the pipe with that frame taken, and the
// update's panels have been shown.
bool feedAt(uint64_t t, const void* data, int32_t bytes)
{
    fakeNow = t;
    const uint64_t taken = simcam_frames_taken();
    if (!simcam_feed_frame(data, bytes))
        return false;
    if (!QTest::qWaitFor([&] { return simcam_last_wait_frames_taken() == taken + 1; }, 5000))
        return false;
    // The display update ends with what follows the hand-over: the panels and the repaint.
    QCoreApplication::sendPostedEvents();
    return true;
}

// The reader, pass by pass: the library's wait returns at once, and the reader's idle
// pause (which follows an empty pass after such a wait) blocks until the test lets it go
// on. Each step sets the clock, feeds what it is given, and runs the reader through it up
// to its next pause, display update and posted panels included. Declare it after the
// AppWindow, so that it lets the reader go before the window stops it.
class SteppedReader {
public:
    SteppedReader()
    {
        {
            const std::lock_guard lock(m);
            entries = permits = 0;
            open = false;
        }
        simcam_script_result("vx_waitforpipe", 0, -1);
        SetUsecSleep(&pause);
    }
    ~SteppedReader()
    {
        {
            const std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
    SteppedReader(const SteppedReader&) = delete;
    SteppedReader& operator=(const SteppedReader&) = delete;

    // Waits until the reader has reached its first pause.
    static bool parked() { return waitForEntries(1); }
    // One step at clock `t`, with a frame of `samples` samples of `value` fed first, if any.
    static bool step(uint64_t t, uint16_t value = 0, size_t samples = 0)
    {
        const uint64_t before = entriesNow();
        fakeNow = t;
        if (samples > 0) {
            const std::vector<uint16_t> frame(samples, value);
            if (!simcam_feed_frame(frame.data(), int32_t(samples * 2)))
                return false;
        }
        {
            const std::lock_guard lock(m);
            ++permits;
        }
        cv.notify_all();
        if (!waitForEntries(before + 1))
            return false;
        QCoreApplication::sendPostedEvents();
        return true;
    }

private:
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline uint64_t entries = 0;
    static inline uint64_t permits = 0;
    static inline bool open = false;

    static void pause(uint64_t)
    {
        std::unique_lock lock(m);
        ++entries;
        cv.wait(lock, [] { return open || permits > 0; });
        if (!open)
            --permits;
    }
    static uint64_t entriesNow()
    {
        const std::lock_guard lock(m);
        return entries;
    }
    // The event loop runs meanwhile, so the reader's hand-overs are delivered.
    static bool waitForEntries(uint64_t n)
    {
        return QTest::qWaitFor([n] { return entriesNow() >= n; }, 5000);
    }
};

// Display updates so far: each one asks for the pipe fill, and only it does.
int displayUpdates() { return int(AppWindow::calls("vx_getpipe(null,0)").size()); }

QString framesShown(const QString& panel1)
{
    const qsizetype open = panel1.indexOf('('), close = panel1.indexOf(')');
    return open < 0 ? QString() : panel1.mid(open + 1, close - open - 1);
}

}  // namespace

class TestAcquisition : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        fakeNow = kStart;
        SetUsecClock(&fakeClock);
    }
    void cleanup()
    {
        SetUsecClock(nullptr);
        SetUsecSleep(nullptr);
    }

    void timingWindows_data()
    {
        QTest::addColumn<QList<qint64>>("arrivals");  // microseconds after the thread started
        QTest::addColumn<QList<int>>("shown");        // "(N)" shown after each frame, -1: no update
        QTest::newRow("first update after 200 ms")
            << QList<qint64>{100000, 199999, 200000, 300000, 399999, 400000}
            << QList<int>{-1, -1, 0, -1, -1, 0};
        QTest::newRow("counting window closes at 1 s, counting its last frame")
            << QList<qint64>{100000, 250000, 700000, 1000000, 1100000, 1300000}
            << QList<int>{-1, 0, 0, 4, -1, 4};
        QTest::newRow("pause: the next frame closes the window")
            << QList<qint64>{250000, 5000000, 5300000}
            << QList<int>{0, 2, 2};
        QTest::newRow("clock set back closes both windows")
            << QList<qint64>{50000, -5000000, -4900000}
            << QList<int>{-1, 2, -1};
        QTest::newRow("clock set forward closes both windows")
            << QList<qint64>{2500000, 2600000, 2800000}
            << QList<int>{1, -1, 1};
    }
    void timingWindows()
    {
        QFETCH(QList<qint64>, arrivals);
        QFETCH(QList<int>, shown);
        AppWindow app(2, 0);
        // Pass by pass: a frame held from an earlier arrival must not be shown by a pass
        // that runs between setting the clock and feeding the next frame.
        SteppedReader reader;
        app->StartCamThread(2048);
        QVERIFY(reader.parked());
        for (int k = 0; k < arrivals.size(); ++k) {
            const double before = app.seriesY()[0];
            QVERIFY(reader.step(kStart + uint64_t(arrivals[k]), uint16_t(100 + k), 1024));
            const bool updated = app.seriesY()[0] != before;
            QCOMPARE(updated, shown[k] >= 0);
            if (updated) {
                QCOMPARE(app.seriesY()[0], double(100 + k));
                QCOMPARE(framesShown(app.panel(1)), QString::number(shown[k]));
                QVERIFY(app.panel(1).startsWith("FPS: "));
            } else if (k == 0) {
                QCOMPARE(app.panel(1), QString("FPS: 0"));
                QCOMPARE(app.panel(2), QString("MEM: 0"));
            }
        }
    }

    // A frame read too soon after an update is shown once the 200 ms have passed, at the
    // reader's first pass after them, even when no other frame follows; without frames
    // there is no update.
    void aHeldFrameIsShownOnceTheWindowHasPassed_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<qint64>>("frames");  // arrival after the first update
        QTest::addColumn<QList<qint64>>("passes");  // empty passes after them
        QTest::addColumn<QList<int>>("shownValue"); // the series after each pass; 0: the first frame's
        QTest::newRow("One Shot: a shot 50 ms after an update")
            << 0 << QList<qint64>{50000} << QList<qint64>{100000, 199999, 200000, 400000, 800000}
            << QList<int>{0, 0, 1, 1, 1};
        QTest::newRow("Ext. Trigger: the last of a burst")
            << 1 << QList<qint64>{20000, 40000, 60000} << QList<qint64>{150000, 200000, 900000}
            << QList<int>{0, 3, 3};
    }
    void aHeldFrameIsShownOnceTheWindowHasPassed()
    {
        QFETCH(int, mode);
        QFETCH(QList<qint64>, frames);
        QFETCH(QList<qint64>, passes);
        QFETCH(QList<int>, shownValue);
        AppWindow app(2, 2);
        {
            const QSignalBlocker detached(app->cb_mode);
            app->cb_mode->setCurrentIndex(mode);
        }
        SteppedReader reader;
        app->StartCamThread(2048);
        QVERIFY(reader.parked());
        const uint64_t firstUpdate = kStart + 300000;
        QVERIFY(reader.step(firstUpdate, 1000, 1024));
        QCOMPARE(app.seriesY()[0], 1000.0);
        QCOMPARE(displayUpdates(), 1);
        for (int k = 0; k < frames.size(); ++k) {
            app->btn_start->setText("Stop");
            QVERIFY(reader.step(firstUpdate + uint64_t(frames[k]), uint16_t(1001 + k), 1024));
            QCOMPARE(app.seriesY()[0], 1000.0);
        }
        QCOMPARE(displayUpdates(), 1);
        for (int k = 0; k < passes.size(); ++k) {
            QVERIFY(reader.step(firstUpdate + uint64_t(passes[k])));
            QCOMPARE(app.seriesY()[0], 1000.0 + shownValue[k]);
            QCOMPARE(displayUpdates(), shownValue[k] ? 2 : 1);
            QCOMPARE(app->btn_start->text(), QString(mode == 0 && shownValue[k] ? "Start" : "Stop"));
        }
        QCOMPARE(app.seriesY()[1023], 1000.0 + shownValue.last());
    }

    // The held frame's own size is plotted, not that of the empty reads after it.
    void aHeldShortFrameUpdatesItsOwnPointsOnly()
    {
        AppWindow app(2, 2);
        SteppedReader reader;
        app->StartCamThread(2048);
        QVERIFY(reader.parked());
        QVERIFY(reader.step(kStart + 300000, 5, 1024));
        QVERIFY(reader.step(kStart + 350000, 6, 50));
        QVERIFY(reader.step(kStart + 500000));
        const std::vector<double> y = app.seriesY();
        QCOMPARE(y[49], 6.0);
        QCOMPARE(y[50], 5.0);
    }

    void noFramesNoUpdate()
    {
        AppWindow app(2, 2);
        SteppedReader reader;
        app->StartCamThread(2048);
        QVERIFY(reader.parked());
        for (int k = 1; k <= 5; ++k)
            QVERIFY(reader.step(kStart + uint64_t(k) * 300000));
        QCOMPARE(displayUpdates(), 0);
        QCOMPARE(app.panel(1), QString("FPS: 0"));
        QVERIFY(reader.step(kStart + 1800000, 7, 1024));
        QCOMPARE(displayUpdates(), 1);
        for (int k = 1; k <= 5; ++k)
            QVERIFY(reader.step(kStart + 1800000 + uint64_t(k) * 300000));
        QCOMPARE(displayUpdates(), 1);
        QCOMPARE(app.seriesY()[0], 7.0);
    }

    void framesUpdateOnlyDeliveredSamples_data()
    {
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("updated");
        QTest::newRow("2048 bytes") << 2048 << 2048 << 1024;
        QTest::newRow("100 bytes") << 2048 << 100 << 50;
        QTest::newRow("101 bytes") << 2048 << 101 << 50;
        QTest::newRow("longer than the series") << 8192 << 8192 << 1024;
        QTest::newRow("odd frame size") << 101 << 101 << 50;
        QTest::newRow("1 byte") << 2048 << 1 << 0;
    }
    void framesUpdateOnlyDeliveredSamples()
    {
        QFETCH(int, frameSize);
        QFETCH(int, bytes);
        QFETCH(int, updated);
        AppWindow app(2, 0);
        app->StartCamThread(uint32_t(frameSize));
        QVERIFY(readerStarted());
        const auto frame = frameOf(size_t(bytes + 1) / 2, 777);
        QVERIFY(feedAt(kStart + 300000, frame.data(), bytes));
        const std::vector<double> y = app.seriesY();
        QCOMPARE(int(y.size()), 1024);
        for (int i = 0; i < 1024; ++i)
            QCOMPARE(y[size_t(i)], i < updated ? 777.0 : 1.0);
        QCOMPARE(app.panel(2), QString("MEM: 0 Bytes"));
    }

    // No frame of such a size can be read: the reader allocates nothing, ends at once and
    // says why. The report is queued, so it stands after whatever the caller writes.
    void invalidFrameSizeStopsTheReader_data()
    {
        QTest::addColumn<qint64>("frameSize");
        QTest::newRow("0") << qint64(0);
        QTest::newRow("one byte more than the pipe") << qint64(1024001);
        QTest::newRow("negative packet length") << qint64(0xFFFFFFFF);
    }
    void invalidFrameSizeStopsTheReader()
    {
        QFETCH(qint64, frameSize);
        AppWindow app(2, 0);
        app->StartCamThread(uint32_t(frameSize));
        app->To_StatusBar("OPEN DEVICE: OK");
        QVERIFY(CamThread->wait(5000));
        QVERIFY(CamThread->FCamBuf.empty());
        QCOMPARE(simcam_waits(), uint64_t(0));
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        QTRY_COMPARE(app.status(), QString("ACQUISITION STOPPED: invalid frame size of %1 Bytes").arg(frameSize));
        app->StopCamThread();
        QVERIFY(!CamThread);
    }

    void aFrameAsLargeAsThePipeIsRead()
    {
        AppWindow app(2, 0);
        simcam_reset(2);
        vx_initialize(8192, 2048);
        PipeSize = 8192;
        app->StartCamThread(8192);
        QVERIFY(readerStarted());
        const auto frame = frameOf(4096, 31);
        QVERIFY(feedAt(kStart + 300000, frame.data(), 8192));
        QCOMPARE(app.seriesY()[1023], 31.0);
    }

    void anOpenWithANegativePacketLengthReportsTheStop()
    {
        AppWindow app(2, 0);
        SimCamInfo info{};
        simcam_get_camera(0, &info);
        info.frameBytes = -1;
        simcam_set_camera(0, &info);
        AppWindow::click(app->btn_enum);
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        QTRY_COMPARE(app.status(), QString("ACQUISITION STOPPED: invalid frame size of 4294967295 Bytes"));
        QCOMPARE(app->btn_open->text(), QString("Close"));
    }

    // A library whose wait returns at once while nothing can be read: the reader pauses
    // between such passes instead of spinning. On the scripted clock that only the
    // pauses move on, the library sees a bounded number of pipe calls per second.
    void idleReaderPausesWhenTheWaitDoesNotBlock_data()
    {
        QTest::addColumn<int>("readResult");
        QTest::newRow("pipe empty") << 0;
        QTest::newRow("read fails") << -5;
    }
    void idleReaderPausesWhenTheWaitDoesNotBlock()
    {
        QFETCH(int, readResult);
        AppWindow app(2, 0);
        simcam_script_result("vx_waitforpipe", 0, -1);
        if (readResult != 0)
            simcam_script_result("vx_getpipe", readResult, -1);
        pauses = 0;
        SetUsecSleep(&advancingSleep);
        app->StartCamThread(2048);
        QVERIFY(QTest::qWaitFor([] { return fakeNow.load() >= kStart + 1'000'000; }, 10000));
        app->StopCamThread();
        SetUsecSleep(nullptr);
        // Only the pauses moved the clock on: one wait per pause of 2 ms, so at most 500
        // waits (and as many reads) per second.
        const double seconds = double(fakeNow.load() - kStart) / 1e6;
        QCOMPARE(fakeNow.load() - kStart, pauses.load() * 2000);
        QVERIFY2(simcam_waits() <= pauses.load() + 1, qPrintable(QString::number(simcam_waits())));
        QVERIFY(double(simcam_waits()) / seconds <= 501.0);
        QCOMPARE(lastPause.load(), uint64_t(2000));
    }

    // A wait that ends because a frame came is followed by its read, never by a pause.
    void aFrameAfterAnEarlyWakeIsReadWithoutPause()
    {
        AppWindow app(2, 0);
        pauses = 0;
        SetUsecSleep(&advancingSleep);
        app->StartCamThread(2048);
        QVERIFY(readerStarted());
        const auto frame = frameOf(1024, 8);
        for (int k = 1; k <= 3; ++k)
            QVERIFY(feedAt(kStart + uint64_t(k) * 300000, frame.data(), 2048));
        app->StopCamThread();
        SetUsecSleep(nullptr);
        QCOMPARE(pauses.load(), uint64_t(0));
        QCOMPARE(app.seriesY()[0], 8.0);
    }

    void panelsShowRateAndPipeFill_data()
    {
        QTest::addColumn<int>("frameSize");
        QTest::addColumn<int>("byteRate");
        QTest::addColumn<int>("waiting");
        QTest::addColumn<QString>("fps");
        QTest::addColumn<QString>("mem");
        QTest::newRow("1000 fps") << 2048 << 2048000 << 0 << "FPS: 1000 (0)" << "MEM: 0 Bytes";
        QTest::newRow("rounded down") << 2048 << 2047 << 2048 << "FPS: 0 (0)" << "MEM: 2.00 KB";
        QTest::newRow("negative fill") << 4096 << 40960 << -5 << "FPS: 10 (0)" << "MEM: -5 Bytes";
    }
    void panelsShowRateAndPipeFill()
    {
        QFETCH(int, frameSize);
        QFETCH(int, byteRate);
        QFETCH(int, waiting);
        QFETCH(QString, fps);
        QFETCH(QString, mem);
        AppWindow app(2, 0);
        simcam_script_result("vx_getfps", byteRate, -1);
        app->StartCamThread(uint32_t(frameSize));
        QVERIFY(readerStarted());
        simcam_script_result("vx_getpipe(null,0)", waiting, -1);
        const auto frame = frameOf(size_t(frameSize / 2), 9);
        QVERIFY(feedAt(kStart + 300000, frame.data(), frameSize));
        QCOMPARE(app.panel(1), fps);
        QCOMPARE(app.panel(2), mem);
        app->StopCamThread();
        QCOMPARE(app.panel(1), fps);  // kept after the stop
    }

    void oneShotResetsTheStartCaption_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("caption");
        QTest::newRow("One Shot") << 0 << "Start";
        QTest::newRow("Ext. Trigger") << 1 << "Stop";
        QTest::newRow("Free Running") << 2 << "Stop";
    }
    void oneShotResetsTheStartCaption()
    {
        QFETCH(int, mode);
        QFETCH(QString, caption);
        AppWindow app(2, 0);
        {
            const QSignalBlocker detached(app->cb_mode);
            app->cb_mode->setCurrentIndex(mode);
        }
        app->StartCamThread(2048);
        QVERIFY(readerStarted());
        const auto frame = frameOf(1024, 3);
        for (int k = 1; k <= 2; ++k) {
            app->btn_start->setText("Stop");
            QVERIFY(feedAt(kStart + uint64_t(k) * 300000, frame.data(), 2048));
            QCOMPARE(app->btn_start->text(), caption);
        }
    }

    void startWhileRunningKeepsTheThread()
    {
        AppWindow app(2, 0);
        app->StartCamThread(2048);
        TThCamReader* running = CamThread;
        app->StartCamThread(4096);
        QCOMPARE(CamThread, running);
        QCOMPARE(CamThread->FSize, 2048u);
        QCOMPARE(CamThread->stackSize(), 4194304u);
        app->StopCamThread();
        QVERIFY(!CamThread);
        app->StopCamThread();  // nothing to stop
    }

    void stopWhileTheReaderWaitsInAHandOver()
    {
        AppWindow app(2, 0);
        app->StartCamThread(2048);
        QVERIFY(readerStarted());
        fakeNow = kStart + 300000;
        const auto frame = frameOf(1024, 4242);
        QVERIFY(simcam_feed_frame(frame.data(), 2048));
        // Without an event loop the reader stays blocked in its display update ...
        while (simcam_frames_taken() < 1)
            std::this_thread::yield();
        QCOMPARE(app.seriesY()[0], 1.0);
        // ... which the stop runs before the thread ends, panels included.
        app->StopCamThread();
        QVERIFY(!CamThread);
        QCOMPARE(app.seriesY()[0], 4242.0);
        QCOMPARE(app.panel(2), QString("MEM: 0 Bytes"));
    }

    void manyStartStopCyclesWhileStreaming()
    {
        SetUsecClock(nullptr);
        AppWindow app(2, 0);
        QVERIFY(streamFreeRunning(50));
        for (int round = 0; round < 40; ++round) {
            app->StartCamThread(2048);
            const uint64_t taken = simcam_frames_taken();
            QVERIFY(QTest::qWaitFor([&] { return simcam_frames_taken() > taken + 5; }, 5000));
            app->StopCamThread();
            QVERIFY(!CamThread);
        }
        QVERIFY(QTest::qWaitFor([&] {
            app->StartCamThread(2048);
            return app.seriesY()[10] != 1.0;
        }, 5000));
        app->StopCamThread();
        vx_closedevice();
    }

    void errorInTheReaderStopsItAndIsReportedOnce()
    {
        AppWindow app(2, 0);
        SetUsecClock(&failingClock);
        app->StartCamThread(2048);
        QVERIFY(readerStarted());
        fakeNow = 0;
        const auto frame = frameOf(1024, 5);
        QVERIFY(simcam_feed_frame(frame.data(), 2048));
        QTRY_VERIFY(CamThread->isFinished());
        QTRY_COMPARE(app.status(), QString("ACQUISITION STOPPED: clock <b>failed</b>"));
        app->To_StatusBar("later");
        QTest::qWait(50);
        QCOMPARE(app.status(), QString("later"));  // once
        QVERIFY(CamThread);  // stays until stopped
        app->StopCamThread();
        QVERIFY(!CamThread);
        QCOMPARE(app.seriesCount(), 1024);
        // A new reader works.
        fakeNow = kStart;
        const uint64_t waits = simcam_waits();
        app->StartCamThread(2048);
        QVERIFY(QTest::qWaitFor([&] { return simcam_waits() > waits; }, 5000));
        QVERIFY(feedAt(kStart + 300000, frame.data(), 2048));
        QCOMPARE(app.seriesY()[0], 5.0);
    }

    void closingTheWindowWhileStreamingEndsCleanly()
    {
        SetUsecClock(nullptr);
        auto* app = new AppWindow(2, 0);
        QVERIFY(streamFreeRunning(100));
        Form1->StartCamThread(2048);
        QVERIFY(QTest::qWaitFor([&] { return (*app)->StatusPanels[1]->text() != "FPS: 0"; }, 5000));
        Form1->close();
        QApplication::processEvents();
        delete app;  // stops the reader while the window exists, as the program entry does
        QVERIFY(!CamThread);
    }
};

QTEST_MAIN(TestAcquisition)
#include "tst_acquisition.moc"
