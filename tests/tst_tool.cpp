// vexlopi-tool against the simulated cameras: every subcommand's output and status, a
// failing library call in each, bad arguments refused before any call, and a stream that
// leaves the camera stopped and closed however it ends.
#include "simcam_control.h"
#include "toolcommands.h"
#include "unitlib.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sstream>
#include <thread>

namespace {

struct Run {
    int status;
    QString out, err;
};

Run runTool(const QStringList& args, const std::atomic<bool>& stop = std::atomic<bool>{false})
{
    std::vector<std::string> words{"vexlopi-tool"};
    for (const QString& a : args)
        words.push_back(a.toStdString());
    std::vector<const char*> argv;
    for (const std::string& w : words)
        argv.push_back(w.c_str());
    std::ostringstream out, err;
    const int status = RunTool(static_cast<int>(argv.size()), argv.data(), {out, err}, stop);
    return {status, QString::fromStdString(out.str()), QString::fromStdString(err.str())};
}

QStringList calls()
{
    QStringList all;
    for (const std::string& c : simcam_calls())
        all << QString::fromStdString(c);
    return all;
}

// An output that takes `lines` lines, then fails as a closed pipe does.
class ClosingBuffer : public std::streambuf {
public:
    explicit ClosingBuffer(int lines) : left_(lines) {}

protected:
    int overflow(int c) override
    {
        if (left_ <= 0)
            return traits_type::eof();
        if (c == '\n')
            --left_;
        return c;
    }

private:
    int left_;
};

}  // namespace

class TestTool : public QObject {
    Q_OBJECT

private slots:
    // Each test with no stored settings: a camera opens with its defaults.
    void init()
    {
        state_ = std::make_unique<QTemporaryDir>();
        qputenv("VEXLO_SIMCAM_STATE_DIR", QFile::encodeName(state_->path()));
        simcam_reset(2);
        simcam_log_calls(1);
    }

    void subcommands_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // a pattern for the whole output
        QTest::newRow("list") << QStringList{"list"} << 0
            << "0: VLC-1024 \\(sim\\), serial SIM00001, vendor Vexlo, MCU1 01\\.03\n"
               "1: VLC-2048 \\(sim\\), serial SIM00002, vendor Vexlo, MCU1 01\\.04\n";
        QTest::newRow("info") << QStringList{"info", "-d", "1"} << 0
            << "Vendor: Vexlo\nProduct: VLC-2048 \\(sim\\)\nSerialNo: SIM00002\nMCU1 Version: 01\\.04\n"
               "MCU2 Version: 02\\.02\nPixel: 2048\nSensor: 0x0020 \\(SIM-CMOS 2048\\)\nMCU2 Sensor: 0x0020 \\(SIM-CMOS 2048\\)\n"
               "MCU2 Packet: 4096 Bytes\nCustom: 1\nLibVersion: 01\\.05\n";
        QTest::newRow("get") << QStringList{"get"} << 0
            << "mode: One Shot\nexposure: 10000 us\ngain: 0 \\(1\\.0000 V/V\\)\noffset: 0 \\(0\\.0 mV\\)\n"
               "full-scale: 2 V\nstate: stopped\n";
        QTest::newRow("set") << QStringList{"set", "mode=free-running", "exposure=5000", "gain=63", "offset=-255",
                                            "full-scale=4"} << 0
            << "mode: Free Running\nexposure: 5000 us\ngain: 63 \\(6\\.0000 V/V\\)\noffset: -255 \\(-300\\.0 mV\\)\n"
               "full-scale: 4 V\n";
        QTest::newRow("i2c write") << QStringList{"i2c", "write", "40", "00", "0x12"} << 0 << "status: I2C OK\n";
        QTest::newRow("i2c read") << QStringList{"i2c", "read", "40", "3"} << 0 << "status: I2C OK\ndata:( 0x[0-9A-F]{2}){3}\n";
        QTest::newRow("i2c status") << QStringList{"i2c", "status"} << 0 << "status: I2C OK\n";
        QTest::newRow("i2c clock") << QStringList{"i2c", "clock"} << 0 << "clock: 100 kHz\n";
        QTest::newRow("i2c clock 400") << QStringList{"i2c", "clock", "400"} << 0 << "clock: 400 kHz\n";
        QTest::newRow("stream") << QStringList{"stream", "--frames", "5", "--exposure", "1000"} << 0 << "";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "vexlopi-tool [0-9.]+, camera library 01\\.05\n";
        QTest::newRow("help") << QStringList{"--help"} << 0 << "(.|\n)*list(.|\n)*stream(.|\n)*i2c(.|\n)*";
        QTest::newRow("stream help") << QStringList{"stream", "--help"} << 0 << "(.|\n)*--samples(.|\n)*";
    }
    void subcommands()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, out);
        const Run run = runTool(args);
        QCOMPARE(run.status, status);
        QVERIFY2(QRegularExpression("^" + out + "$").match(run.out).hasMatch(), qPrintable(run.out + run.err));
    }

    void saveStoresTheSettings()
    {
        const Run run = runTool({"set", "gain=7", "save"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.out.endsWith("saved\n"));
        QVERIFY(calls().contains("vx_savesettings(1000)"));
    }

    void noCamera()
    {
        simcam_reset(0);
        for (const QStringList& args : {QStringList{"list"}, QStringList{"get"}}) {
            const Run run = runTool(args);
            QCOMPARE(run.status, 1);
            QCOMPARE(run.err, QString("no camera found\n"));
        }
        simcam_reset(2);
        const Run run = runTool({"get", "-d", "2"});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, QString("no camera 2: 2 found\n"));
    }

    // A failing call in each subcommand: status 1, the call named with the library's text.
    void failingLibraryCalls_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("function");
        for (const auto& [args, function] :
             std::initializer_list<std::pair<QStringList, const char*>>{
                 {{"info"}, "vx_opendevicebyindex"},
                 {{"get"}, "vx_getadcpga1"},
                 {{"set", "gain=5"}, "vx_setadcpga1"},
                 {{"set", "save"}, "vx_savesettings"},
                 {{"stream", "--frames", "1"}, "vx_setstate"},
                 {{"i2c", "write", "40", "01"}, "vx_writei2c"},
                 {{"i2c", "read", "40", "1"}, "vx_readi2c"},
                 {{"i2c", "status"}, "vx_geti2cstat"},
                 {{"i2c", "clock", "100"}, "vx_seti2cfreq"}})
            QTest::newRow(function) << args << function;
    }
    void failingLibraryCalls()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, function);
        simcam_script_result(function.toUtf8().constData(), -4, 1);
        const Run run = runTool(args);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(function + " failed: -4 Timeout\n"), qPrintable(run.err));
        QCOMPARE(vx_currentdeviceindex(), -1);  // left closed
    }

    // Refused before any call, with status 2 and the argument named.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named");
        QTest::newRow("no subcommand") << QStringList{} << "Usage";
        QTest::newRow("unknown subcommand") << QStringList{"bogus"} << "bogus";
        QTest::newRow("device not a number") << QStringList{"get", "-d", "x"} << "-d x";
        QTest::newRow("device negative") << QStringList{"get", "-d", "-1"} << "-d -1";
        QTest::newRow("device missing") << QStringList{"get", "-d"} << "-d";
        QTest::newRow("gain above 63") << QStringList{"set", "gain=64"} << "gain=64";
        QTest::newRow("offset below -255") << QStringList{"set", "offset=-256"} << "offset=-256";
        QTest::newRow("offset with +") << QStringList{"set", "offset=+5"} << "offset=+5";
        QTest::newRow("full scale 3") << QStringList{"set", "full-scale=3"} << "full-scale=3";
        QTest::newRow("exposure too large") << QStringList{"set", "exposure=4294967296"} << "exposure=4294967296";
        QTest::newRow("exposure hex") << QStringList{"set", "exposure=0x10"} << "exposure=0x10";
        QTest::newRow("unknown setting") << QStringList{"set", "speed=3"} << "speed=3";
        QTest::newRow("no value") << QStringList{"set", "gain"} << "gain";
        QTest::newRow("a bad one after good ones") << QStringList{"set", "gain=5", "mode=fast"} << "mode fast";
        QTest::newRow("nothing to set") << QStringList{"set"} << "set";
        QTest::newRow("stream mode") << QStringList{"stream", "--mode", "fast"} << "mode fast";
        QTest::newRow("frames 0") << QStringList{"stream", "--frames", "0"} << "--frames 0";
        QTest::newRow("frames and seconds") << QStringList{"stream", "--frames", "1", "--seconds", "1"} << "excludes";
        QTest::newRow("address not hex") << QStringList{"i2c", "read", "4g", "1"} << "ADDR 4g";
        QTest::newRow("address too large") << QStringList{"i2c", "write", "100", "00"} << "ADDR 100";
        QTest::newRow("byte not hex") << QStringList{"i2c", "write", "40", "zz"} << "BYTE zz";
        QTest::newRow("count too large") << QStringList{"i2c", "read", "40", "65536"} << "COUNT 65536";
        QTest::newRow("count hex") << QStringList{"i2c", "read", "40", "0x10"} << "COUNT 0x10";
        QTest::newRow("clock 200") << QStringList{"i2c", "clock", "200"} << "clock 200";
        QTest::newRow("i2c alone") << QStringList{"i2c"} << "subcommand";
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        simcam_clear_calls();
        const Run run = runTool(args);
        QCOMPARE(run.status, 2);
        QVERIFY2(run.err.contains(named) || run.out.contains(named), qPrintable(run.err + run.out));
        QCOMPARE(calls(), QStringList());
    }

    // Stopped by a signal (the flag its handler sets) or by a closed output, a stream
    // stops acquisition and closes the camera.
    void aStreamEndsWithTheCameraStoppedAndClosed_data()
    {
        QTest::addColumn<bool>("byClosedOutput");
        QTest::newRow("SIGINT") << false;
        QTest::newRow("closed pipe") << true;
    }
    void aStreamEndsWithTheCameraStoppedAndClosed()
    {
        QFETCH(bool, byClosedOutput);
        std::atomic<bool> stop{false};
        std::thread signaller;
        if (!byClosedOutput)
            signaller = std::thread([&] {
                while (simcam_frames_taken() < 5)
                    std::this_thread::yield();
                stop = true;
            });
        ClosingBuffer closing(3);
        std::ostream closingOut(&closing);
        std::ostringstream kept, err;
        const char* argv[] = {"vexlopi-tool", "stream", "--exposure", "1000", "--samples"};
        const int status = RunTool(5, argv, {byClosedOutput ? closingOut : kept, err}, stop);
        if (signaller.joinable())
            signaller.join();
        QCOMPARE(status, 0);
        const QStringList log = calls();
        QVERIFY2(log.size() >= 2 && log[log.size() - 2] == "vx_setstate(0,1000)" && log.last() == "vx_closedevice()",
                 qPrintable(log.join(" ")));
        QCOMPARE(vx_currentdeviceindex(), -1);
        if (byClosedOutput)
            QVERIFY(QString::fromStdString(err.str()).contains("output closed"));
    }

    // --samples: one line a frame, each with the frame's samples.
    void samplesAreOneLineAFrame_data()
    {
        QTest::addColumn<int>("camera");
        QTest::addColumn<int>("samples");
        QTest::newRow("1024 pixels") << 0 << 1024;
        QTest::newRow("2048 pixels") << 1 << 2048;
    }
    void samplesAreOneLineAFrame()
    {
        QFETCH(int, camera);
        QFETCH(int, samples);
        const Run run = runTool({"stream", "-d", QString::number(camera), "--exposure", "1000", "--frames", "7", "--samples"});
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 7);
        for (const QString& line : lines) {
            const QStringList values = line.split(',');
            QCOMPARE(values.size(), samples);
            bool number = false;
            QVERIFY(values.first().toUInt(&number) <= 65535 && number);
        }
        QVERIFY(run.err.startsWith("7 frames taken"));
    }

    // Once a second: the rate as the window computes it, the frames, the pipe, the frame.
    void streamReportsEverySecond()
    {
        const Run run = runTool({"stream", "--exposure", "1000", "--seconds", "2"});
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty() && lines.size() <= 2, qPrintable(run.out));
        const QRegularExpression second("^fps \\d+, frames \\d+, pipe \\d+(\\.\\d\\d)? (Bytes|KB|MB), last frame min \\d+ mean \\d+\\.\\d max \\d+$");
        for (const QString& line : lines)
            QVERIFY2(second.match(line).hasMatch(), qPrintable(line));
    }

private:
    std::unique_ptr<QTemporaryDir> state_;
};

QTEST_GUILESS_MAIN(TestTool)
#include "tst_tool.moc"
