// One table of scenarios for the three programs that take lines through the acquisition
// core: the tool's stream, the tool's capture (raw samples) and vexlopisrc. Each runs the
// scenario against the simulated cameras, and each must give the same account of the
// lines lost (against the camera's own count of those it dropped) and the same kind of
// ending: complete, lines lost, or a failure that names the same call or reason.
#include "frontends.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace frontends;

namespace {

double kLinePeriodMs(const Scenario& s) { return s.exposureUs / 1000.0; }

}  // namespace

Q_DECLARE_METATYPE(Scenario)

class TestFrontEnds : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const std::string failed = LoadPlugin(VEXLO_GST_PLUGIN);
        QVERIFY2(failed.empty(), failed.c_str());
        state_ = std::make_unique<QTemporaryDir>();
        qputenv("VEXLO_SIMCAM_STATE_DIR", QFile::encodeName(state_->path()));
    }

    // The readers: every front-end's account within a tenth of the camera's own count of
    // dropped lines or within the lines one pipe holds, whichever is larger; "lines lost"
    // said whenever one was dropped, including in the reader's last stall.
    void theAccountOfLostLines_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<int>("frontEnd");
        const auto rows = [](const char* name, Scenario s) {
            for (FrontEnd f : {FrontEnd::Stream, FrontEnd::Capture, FrontEnd::Element})
                QTest::addRow("%s, %s", name, NameOf(f)) << s << int(f);
        };
        rows("as fast as it can", Scenario{});
        // The stream's samples as text are about 6 bytes each; the other two are raw.
        rows("held to 20 MB/s", Scenario().Reader(20e6));
        rows("paused 0.5 s", Scenario().Pause(500, 500));
        rows("stalled 1 s before the end", Scenario().Pause(900, 1000));
        rows("1,000 lines/s, held to 200 kB/s", Scenario().Exposure(1000).Reader(200e3));
        // Set aside between asking the fill and reading: the pipe filled meanwhile, and the
        // read left room for one more line.
        rows("held between the fill and the read", Scenario().Exposure(1000).On(Event::HeldRead));
        // The pipe's other functions failing: the lines still come, and where nothing can
        // be known of a loss (no fill, no rate) none is made up.
        rows("the fill failing", Scenario().Exposure(1000).On(Event::FailingFill));
        rows("waits that return at once", Scenario().Exposure(1000).On(Event::EarlyWaits));
        rows("no rate", Scenario().Exposure(1000).On(Event::NoRate));
    }
    void theAccountOfLostLines()
    {
        if (!qEnvironmentVariableIsEmpty("VEXLO_EMULATOR"))
            QSKIP("under emulation the reader itself falls behind 20,000 lines/s");
        QFETCH(Scenario, scenario);
        QFETCH(int, frontEnd);
        Prepare(scenario);
        simcam_record_arrivals(1);
        const Outcome o = Run(scenario, FrontEnd(frontEnd));
        simcam_record_arrivals(0);
        const qint64 dropped = qint64(simcam_dropped_lines());
        const qint64 pipeLines = 1024000 / (scenario.camera == 1 ? 4096 : 2048);
        const double stall = LongestGapMs(simcam_lines_produced());
        const QString what = QString("%1 dropped, about %2, the camera's longest gap %3 ms, %4")
                                 .arg(dropped).arg(o.about).arg(stall).arg(o.failure);
        QVERIFY2(!o.failed, qPrintable(what));
        QCOMPARE(o.lost, dropped + o.droppedHere > 0);
        // The account reckons with a camera that keeps its rate. On a machine too busy for
        // that, the simulated camera itself stalls and then sends what it owes in one
        // burst, which no rate follows: there the account is held to a quarter, and in a
        // sanitizer build not held at all (harnessed.h).
        const qint64 share = stall > 5 * kLinePeriodMs(scenario) + 2 ? 4 : 10;
        if (!kSanitized)
            QVERIFY2(qAbs(o.about - dropped) <= qMax(dropped / share, pipeLines), qPrintable(what));
    }

    // The endings: an unplug in every mode, a pipe that fails its reads, a start that
    // fails. Each front-end names the same call, within a few seconds, without a timeout.
    void theEndings_data()
    {
        QTest::addColumn<Scenario>("scenario");
        QTest::addColumn<int>("frontEnd");
        QTest::addColumn<QString>("failure");  // a pattern of the whole line
        const auto rows = [](const char* name, Scenario s, const QString& failure) {
            for (FrontEnd f : {FrontEnd::Stream, FrontEnd::Capture, FrontEnd::Element})
                QTest::addRow("%s, %s", name, NameOf(f)) << s << int(f) << failure;
        };
        // The first call that fails names it: in One Shot that may be the start of the next line.
        const QString unplugged = "vx_[gs]etstate failed: -6 Device not connected";
        rows("unplugged in Free Running", Scenario().Exposure(1000).Seconds(20).On(Event::Unplug), unplugged);
        rows("unplugged in Ext. Trigger",
             Scenario().Mode("ext-trigger").Exposure(1000).Seconds(20).On(Event::Unplug), unplugged);
        rows("unplugged in One Shot",
             Scenario().Mode("one-shot").Exposure(1000).Seconds(20).On(Event::Unplug), unplugged);
        rows("reads failing", Scenario().Exposure(1000).Seconds(20).On(Event::FailingReads),
             "vx_getpipe failed: -4 Timeout");
        rows("start failing", Scenario().Exposure(1000).Seconds(20).On(Event::FailingStart),
             "vx_setstate failed: -6 Device not connected");
    }
    void theEndings()
    {
        QFETCH(Scenario, scenario);
        QFETCH(int, frontEnd);
        QFETCH(QString, failure);
        Prepare(scenario);
        const Outcome o = Run(scenario, FrontEnd(frontEnd));
        QVERIFY2(o.failed, qPrintable(QString("lost %1").arg(o.about)));
        QVERIFY2(QRegularExpression(QRegularExpression::anchoredPattern(failure)).match(o.failure).hasMatch(),
                 qPrintable(o.failure));
        QVERIFY2(o.seconds < 6, qPrintable(QString("%1 s").arg(o.seconds)));
        QCOMPARE(vx_currentdeviceindex(), -1);
    }

private:
    std::unique_ptr<QTemporaryDir> state_;
};

QTEST_GUILESS_MAIN(TestFrontEnds)
#include "tst_frontends.moc"
