// vexlopi-tool against the simulated cameras: every subcommand's output and status, a
// failing library call in each, bad arguments refused before any call, and a stream that
// leaves the camera stopped and closed however it ends.
#include "simcam_control.h"
#include "toolcommands.h"
#include "toolrun.h"
#include "unitlib.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

#include <sstream>
#include <thread>

namespace {

// The outcome of one run: the exit status and the text of each output, kept apart so that a test
// can tell results from messages.
struct Run {
    int status;
    QString out, err;
};

// The tool run in-process; its output into `output` where given (Run.out is then empty).
Run runTool(const QStringList& args, const std::atomic<bool>& stop, std::ostream* output = nullptr)
{
    std::ostringstream out, err;
    const int status = RunToolWith(args, {output ? *output : out, err}, stop);
    return {status, QString::fromStdString(out.str()), QString::fromStdString(err.str())};
}

Run runTool(const QStringList& args)
{
    const std::atomic<bool> stop{false};
    return runTool(args, stop);
}

Run runTool(const QStringList& args, std::ostream& output)
{
    const std::atomic<bool> stop{false};
    return runTool(args, stop, &output);
}

// The library calls logged so far, oldest first, as text such as "vx_setstate(0,1000)", so tests
// can compare names, arguments and order.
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
    // The buffer never sets up a put area, so each character written to the stream arrives here.
    // With lines = 3 the third newline is still accepted and brings left_ to 0; the next character
    // gets eof, on which the ostream sets its badbit.
    int overflow(int c) override
    {
        if (left_ <= 0)
            return traits_type::eof();
        if (c == '\n')
            --left_;
        // Any value but eof reports success; the character itself is dropped.
        return c;
    }

private:
    int left_;
};

// An output that takes everything and keeps nothing, and once, after `lines` lines, stalls
// for `stall` as a consumer that falls behind does.
class StallingOutput : public std::streambuf {
public:
    StallingOutput(int lines, std::chrono::milliseconds stall) : left_(lines), stall_(stall) {}

protected:
    int overflow(int c) override
    {
        if (c == '\n' && --left_ == 0)
            std::this_thread::sleep_for(stall_);
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        for (std::streamsize i = 0; i < n; ++i)
            overflow(s[i]);
        return n;
    }

private:
    int left_;
    std::chrono::milliseconds stall_;
};

// "lines lost: about A, at least L": A and L (0 where no least is said), or -1, -1.
std::pair<qint64, qint64> reportedLoss(const QString& err)
{
    const QRegularExpression loss("lines lost: about (\\d+)(, at least (\\d+))?");
    const QRegularExpressionMatch m = loss.match(err);
    if (!m.hasMatch())
        return {-1, -1};
    return {m.captured(1).toLongLong(), m.captured(3).isEmpty() ? 0 : m.captured(3).toLongLong()};
}

// "(the pipe was found full N times)": N, or 0.
qint64 reportedTimesFull(const QString& err)
{
    const QRegularExpressionMatch m = QRegularExpression("found full (\\d+) times").match(err);
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}


}  // namespace

class TestTool : public QObject {
    Q_OBJECT

private slots:
    // Each test with no stored settings: a camera opens with its defaults.
    void init()
    {
        // The new directory is created before the old one is destroyed and removed, so two
        // successive tests never get the same path.
        state_ = std::make_unique<QTemporaryDir>();
        qputenv("VEXLO_SIMCAM_STATE_DIR", QFile::encodeName(state_->path()));
        simcam_reset(2);
        // calls() depends on this logging.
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
        QTest::newRow("info by serial") << QStringList{"info", "--serial", "SIM00002"} << 0
            << "Vendor: Vexlo\nProduct: VLC-2048 \\(sim\\)\nSerialNo: SIM00002\n(.|\n)*";
        QTest::newRow("info -d serial:") << QStringList{"-d", "serial:SIM00002", "info"} << 0
            << "Vendor: Vexlo\nProduct: VLC-2048 \\(sim\\)\n(.|\n)*";
        QTest::newRow("-d before the subcommand") << QStringList{"-d", "1", "get"} << 0 << "mode=one-shot\n(.|\n)*";
        QTest::newRow("get") << QStringList{"get"} << 0
            << "mode=one-shot\nexposure=10000\ngain=0\noffset=0\nfull-scale=2\nstate=stopped\n";
        QTest::newRow("set") << QStringList{"set", "mode=free-running", "exposure=5000", "gain=63", "offset=-255",
                                            "full-scale=4"} << 0
            << "mode=free-running\nexposure=5000\ngain=63\noffset=-255\nfull-scale=4\n";
        QTest::newRow("set state") << QStringList{"set", "state=running", "state=stopped"} << 0
            << "state=running\nstate=stopped\n";
        QTest::newRow("list --json") << QStringList{"list", "--json"} << 0
            << "\\[\n    \\{\n        \"index\": 0,\n        \"mcu1Version\": \"01\\.03\",\n        \"product\": "
               "\"VLC-1024 \\(sim\\)\",\n        \"serial\": \"SIM00001\",\n        \"vendor\": \"Vexlo\"\n    \\},(.|\n)*\\]\n";
        QTest::newRow("get --json") << QStringList{"get", "--json"} << 0
            << "\\{\n    \"exposure\": 10000,\n    \"fullScale\": 2,\n    \"fullScaleText\": \"2 V\",\n    \"gain\": 0,\n"
               "    \"gainText\": \"1\\.0000 V/V\",\n    \"mode\": \"one-shot\",\n    \"modeName\": \"One Shot\",\n"
               "    \"offset\": 0,\n    \"offsetText\": \"0\\.0 mV\",\n    \"state\": \"stopped\"\n\\}\n";
        QTest::newRow("info --json") << QStringList{"info", "--json"} << 0
            << "\\{\n    \"custom\": \"0\",\n(.|\n)*    \"serial\": \"SIM00001\",\n(.|\n)*\\}\n";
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
        // The printed "saved" is not enough: the log shows that the library was really asked to
        // store the settings.
        QVERIFY(calls().contains("vx_savesettings(1000)"));
    }

    void noCamera()
    {
        simcam_reset(0);
        for (const QStringList& args : {QStringList{"list"}, QStringList{"get"}}) {
            const Run run = runTool(args);
            QCOMPARE(run.status, 1);
            QCOMPARE(run.err, QString("vexlopi-tool: no camera found\n"));
        }
        simcam_reset(2);
        const Run run = runTool({"get", "-d", "2"});
        QCOMPARE(run.status, 1);
        QCOMPARE(run.err, QString("vexlopi-tool: no camera 2: 2 found\n"));
        const Run bySerial = runTool({"get", "-d", "serial:00001"});
        QCOMPARE(bySerial.status, 1);
        QCOMPARE(bySerial.err, QString("vexlopi-tool: no camera with this serial number (\"00001\")\n"));
        // A listing that fails says so, with its code: a list and an open alike.
        for (const QStringList& args : {QStringList{"list"}, QStringList{"stream", "--frames", "1"}}) {
            simcam_script_result("vx_enumdevices", -4, 1);
            const Run failed = runTool(args);
            QCOMPARE(failed.status, 1);
            QCOMPARE(failed.err, QString("vexlopi-tool: no camera found (vx_enumdevices failed: -4 Timeout)\n"));
        }
    }

    // A failing call in each subcommand: status 1, the call named with the library's text.
    void failingLibraryCalls_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("function");
        // The function's name also serves as the row's name, so each function can appear once.
        // Here "set save" is accepted without a setting, while a bare "set" is refused in
        // badArguments().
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
        // The temporary from toUtf8() lives until the end of this statement, so the pointer is
        // valid throughout the call.
        simcam_script_result(function.toUtf8().constData(), -4, 1);
        const Run run = runTool(args);
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains(function + " failed: -4 Timeout\n"), qPrintable(run.err));
        QCOMPARE(vx_currentdeviceindex(), -1);  // left closed
    }

    // Refused before any call, with status 2 and one line that says what was wanted and
    // quotes the argument as the window quotes typed text.
    void badArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");  // the line after "vexlopi-tool: "
        QTest::newRow("no subcommand") << QStringList{} << "A subcommand is required (see --help)";
        QTest::newRow("unknown subcommand") << QStringList{"bogus"} << "not expected: \"bogus\" (see --help)";
        QTest::newRow("two extra") << QStringList{"get", "1", "-x"} << "not expected: \"1\" \"-x\" (see --help)";
        QTest::newRow("device not a number") << QStringList{"get", "-d", "x"}
            << "-d: a camera's index in the list, 0 or more, or serial:SERIAL (\"x\")";
        QTest::newRow("device negative") << QStringList{"get", "-d", "-1"}
            << "-d: a camera's index in the list, 0 or more, or serial:SERIAL (\"-1\")";
        QTest::newRow("device empty") << QStringList{"get", "-d", ""}
            << "-d: a camera's index in the list, 0 or more, or serial:SERIAL (\"\")";
        QTest::newRow("device serial: empty") << QStringList{"get", "-d", "serial:"}
            << "-d: serial:SERIAL, the camera's serial number (\"serial:\")";
        QTest::newRow("serial empty") << QStringList{"get", "--serial", ""} << "--serial: a camera's serial number (\"\")";
        QTest::newRow("device and serial") << QStringList{"get", "-d", "1", "--serial", "S"}
            << "--device excludes --serial (see --help)";
        QTest::newRow("device missing") << QStringList{"get", "-d"} << "--device: 1 required TEXT missing (see --help)";
        QTest::newRow("gain above 63") << QStringList{"set", "gain=64"} << "gain: 0 to 63 (\"64\")";
        QTest::newRow("gain empty") << QStringList{"set", "gain="} << "gain: 0 to 63 (\"\")";
        QTest::newRow("offset below -255") << QStringList{"set", "offset=-256"} << "offset: -255 to 255 (\"-256\")";
        QTest::newRow("offset with +") << QStringList{"set", "offset=+5"} << "offset: -255 to 255 (\"+5\")";
        QTest::newRow("full scale 3") << QStringList{"set", "full-scale=3"} << "full-scale: 2 or 4 (volts) (\"3\")";
        QTest::newRow("exposure too large") << QStringList{"set", "exposure=10000001"}
            << "exposure: microseconds, 1 to 10000000 (\"10000001\")";
        QTest::newRow("exposure wrapped") << QStringList{"set", "exposure=4294967295"}
            << "exposure: microseconds, 1 to 10000000 (\"4294967295\")";
        QTest::newRow("exposure 0") << QStringList{"set", "exposure=0"} << "exposure: microseconds, 1 to 10000000 (\"0\")";
        QTest::newRow("exposure negative") << QStringList{"stream", "--exposure", "-1"}
            << "--exposure: microseconds, 1 to 10000000 (\"-1\")";
        QTest::newRow("capture exposure too large") << QStringList{"capture", "--lines", "5", "--exposure", "10000001", "x.png"}
            << "--exposure: microseconds, 1 to 10000000 (\"10000001\")";
        QTest::newRow("exposure hex") << QStringList{"set", "exposure=0x10"}
            << "exposure: microseconds, 1 to 10000000 (\"0x10\")";
        QTest::newRow("state") << QStringList{"set", "state=1"} << "state: running or stopped (\"1\")";
        QTest::newRow("unknown setting") << QStringList{"set", "speed=3"}
            << "set: no such setting (mode, exposure, gain, offset, full-scale, state) (\"speed=3\")";
        QTest::newRow("no value") << QStringList{"set", "gain"} << "set: NAME=VALUE or save expected (\"gain\")";
        QTest::newRow("a bad one after good ones") << QStringList{"set", "gain=5", "mode=fast"}
            << "mode: one of one-shot, ext-trigger, free-running (\"fast\")";
        QTest::newRow("nothing to set") << QStringList{"set"} << "set: NAME=VALUE or save expected";
        QTest::newRow("stream mode") << QStringList{"stream", "--mode", "fast"}
            << "--mode: one of one-shot, ext-trigger, free-running (\"fast\")";
        QTest::newRow("stream mode empty") << QStringList{"stream", "--mode", ""}
            << "--mode: one of one-shot, ext-trigger, free-running (\"\")";
        QTest::newRow("frames 0") << QStringList{"stream", "--frames", "0"} << "--frames: a number of frames, 1 or more (\"0\")";
        QTest::newRow("frames empty") << QStringList{"stream", "--frames", ""} << "--frames: a number of frames, 1 or more (\"\")";
        QTest::newRow("seconds empty") << QStringList{"stream", "--seconds", ""} << "--seconds: whole seconds, 1 or more (\"\")";
        QTest::newRow("exposure empty") << QStringList{"stream", "--exposure", ""}
            << "--exposure: microseconds, 1 to 10000000 (\"\")";
        QTest::newRow("timeout 0") << QStringList{"stream", "--timeout", "0"} << "--timeout: whole seconds, 1 or more (\"0\")";
        QTest::newRow("frames and seconds") << QStringList{"stream", "--frames", "1", "--seconds", "1"}
            << "--frames excludes --seconds (see --help)";
        QTest::newRow("a flag's value") << QStringList{"stream", "--samples=1"} << "--samples takes no value (\"--samples=1\")";
        QTest::newRow("a flag's value 0") << QStringList{"list", "--json=0"} << "--json takes no value (\"--json=0\")";
        QTest::newRow("address not hex") << QStringList{"i2c", "read", "4g", "1"} << "ADDR: a hexadecimal byte, 00 to FF (\"4g\")";
        QTest::newRow("address too large") << QStringList{"i2c", "write", "100", "00"}
            << "ADDR: a hexadecimal byte, 00 to FF (\"100\")";
        QTest::newRow("byte not hex") << QStringList{"i2c", "write", "40", "zz"} << "BYTE: a hexadecimal byte, 00 to FF (\"zz\")";
        QTest::newRow("count too large") << QStringList{"i2c", "read", "40", "65536"} << "COUNT: 0 to 65535, decimal (\"65536\")";
        QTest::newRow("count hex") << QStringList{"i2c", "read", "40", "0x10"} << "COUNT: 0 to 65535, decimal (\"0x10\")";
        QTest::newRow("clock 200") << QStringList{"i2c", "clock", "200"} << "clock: 100 or 400 (kHz) (\"200\")";
        QTest::newRow("clock empty") << QStringList{"i2c", "clock", ""} << "clock: 100 or 400 (kHz) (\"\")";
        QTest::newRow("i2c alone") << QStringList{"i2c"} << "A subcommand is required (see --help)";
        QTest::newRow("capture without lines") << QStringList{"capture", "x.png"} << "--lines is required (see --help)";
        QTest::newRow("capture too many lines") << QStringList{"capture", "--lines", "32769", "x.png"}
            << "--lines: 1 to 32768 lines (the largest image Qt reads back at 2048 pixels) (\"32769\")";
        QTest::newRow("capture empty output") << QStringList{"capture", "--lines", "5", ""}
            << "OUTPUT: a file name, or - for raw samples (\"\")";
        QTest::newRow("capture pattern without %d") << QStringList{"capture", "--lines", "5", "--images", "2", "x.png"}
            << "OUTPUT: with --images, a name with one %d or %0Nd for the image's number (\"x.png\")";
        QTest::newRow("capture pattern %s") << QStringList{"capture", "--lines", "5", "--images", "2", "x%s%d.png"}
            << "OUTPUT: with --images, a name with one %d or %0Nd for the image's number (\"x%s%d.png\")";
        QTest::newRow("capture two %d") << QStringList{"capture", "--lines", "5", "--images", "2", "x%d%d.png"}
            << "OUTPUT: with --images, a name with one %d or %0Nd for the image's number (\"x%d%d.png\")";
        QTest::newRow("capture buffers beyond memory") << QStringList{"capture", "--lines", "32768", "--buffers", "64", "--images", "0", "x%d.png"}
            << QString("--buffers: the images would need more than %1 at 2048 pixels (\"64\")").arg(sizeof(void*) >= 8 ? "2147 MB" : "1074 MB");
        QTest::newRow("capture png level") << QStringList{"capture", "--lines", "5", "--png-level", "10", "x.png"} << "--png-level: 0 to 9 (\"10\")";
        QTest::newRow("capture gain") << QStringList{"capture", "--lines", "5", "--gain", "64", "x.png"} << "--gain: 0 to 63 (\"64\")";
        QTest::newRow("capture force value") << QStringList{"capture", "--lines", "5", "--force=1", "x.png"} << "--force takes no value (\"--force=1\")";
        // Typed text is shown, never replayed: controls made visible, a long text cut.
        QTest::newRow("escape sequence") << QStringList{"get", "-d", "1\x1b[2J\n2"}
            << QString("-d: a camera's index in the list, 0 or more, or serial:SERIAL (\"1\uFFFD[2J\uFFFD2\")");
        QTest::newRow("100 KB") << QStringList{"set", "gain=" + QString(100000, '7')}
            << "gain: 0 to 63 (\"" + QString(50, '7') + QString::fromUtf8("…") + QString(49, '7') + "\")";
    }
    void badArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        simcam_clear_calls();
        const Run run = runTool(args);
        QCOMPARE(run.status, 2);
        QCOMPARE(run.err, "vexlopi-tool: " + message + "\n");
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
        // A closed output is a failure the caller names (or, for a reader gone, ends by
        // SIGPIPE without a word): nothing is said here.
        QCOMPARE(status, byClosedOutput ? 1 : 0);
        const QStringList log = calls();
        QVERIFY2(log.size() >= 2 && log[log.size() - 2] == "vx_setstate(0,1000)" && log.last() == "vx_closedevice()",
                 qPrintable(log.join(" ")));
        QCOMPARE(vx_currentdeviceindex(), -1);
        if (byClosedOutput)
            QCOMPARE(QString::fromStdString(err.str()), QString());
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
        QVERIFY(run.err.startsWith("vexlopi-tool: 7 frames taken"));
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

    // A consumer that stalls loses lines in the pipe: the stream says so, with an "about"
    // near the simulated camera's own count and an "at least" never above it, and ends
    // with status 3. A stall a second in, and a long one at the start (as `| (sleep 2;
    // wc -l)`); ten runs each: no missed loss.
    void aStalledConsumerLosesLinesAndTheStreamSaysHowMany_data()
    {
        QTest::addColumn<int>("stallAfter");  // lines
        QTest::addColumn<int>("stallMs");
        QTest::addColumn<int>("frames");
        QTest::newRow("400 ms, a second in") << 12000 << 400 << 14000;
        QTest::newRow("1.5 s at the start") << 100 << 1500 << 3000;
    }
    void aStalledConsumerLosesLinesAndTheStreamSaysHowMany()
    {
        if (!qEnvironmentVariableIsEmpty("VEXLO_EMULATOR"))
            QSKIP("under emulation the reader itself falls behind 10,000 lines/s");
        QFETCH(int, stallAfter);
        QFETCH(int, stallMs);
        QFETCH(int, frames);
        for (int run = 0; run < 10; ++run) {
            simcam_reset(2);
            StallingOutput stalling(stallAfter, std::chrono::milliseconds(stallMs));
            std::ostream out(&stalling);
            const Run result =
                runTool({"stream", "--exposure", "100", "--frames", QString::number(frames), "--samples"}, out);
            const qint64 dropped = qint64(simcam_dropped_lines());
            const auto [about, atLeast] = reportedLoss(result.err);
            const QString what = QString("run %1: %2 dropped, %3").arg(run).arg(dropped).arg(result.err);
            QVERIFY2(dropped > 0 && about > 0, qPrintable(what));
            QCOMPARE(result.status, 3);
            QVERIFY2(atLeast <= dropped, qPrintable(what));
            // How near "about" comes holds where the reader kept up but for the stall. On a
            // machine too slow for the rate (a sanitizer build) the simulated camera itself
            // falls behind and delivers in bursts that no rate can follow; the pipe is then
            // found full at most reads.
            if (reportedTimesFull(result.err) <= 50)
                QVERIFY2(qAbs(about - dropped) <= dropped / 5 + 100, qPrintable(what));
        }
    }

    // A consumer that keeps up: no loss said where the camera dropped none, and a loss
    // said wherever it did (a machine stalled for longer than the half second of lines
    // the pipe holds at this rate). Twenty runs: no false alarm.
    void aConsumerThatKeepsUpHearsOfNoLoss()
    {
        for (int run = 0; run < 20; ++run) {
            simcam_reset(2);
            const Run result = runTool({"stream", "--exposure", "1000", "--frames", "300"});
            const bool dropped = simcam_dropped_lines() > 0;
            QCOMPARE(reportedLoss(result.err).first > 0, dropped);
            QCOMPARE(result.status, dropped ? 3 : 0);
        }
    }

    // No stream waits for ever, nor spins: One Shot starts again for each frame; reads that
    // keep failing end it naming vx_getpipe, after waiting as the window's reader does; an
    // unplugged camera or one that sends nothing ends it at its timeout.
    void aStreamThatCannotProgressEnds()
    {
        Run run = runTool({"stream", "--mode", "one-shot", "--exposure", "1000", "--frames", "3"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.startsWith("vexlopi-tool: 3 frames taken"), qPrintable(run.err));
        QCOMPARE(calls().filter("vx_setstate(1,").size(), 3);

        simcam_reset(2);
        simcam_script_result("vx_getpipe", -4, 1000000);
        const uint64_t waitsBefore = simcam_waits();
        run = runTool({"stream", "--exposure", "1000", "--frames", "20"});
        // The pipe filled while no read came through: lines were lost, which wins over
        // the failure.
        QCOMPARE(run.status, 3);
        QVERIFY2(run.err.contains("vexlopi-tool: vx_getpipe failed: -4 Timeout\n"), qPrintable(run.err));
        QVERIFY2(run.err.contains("; lines lost: about "), qPrintable(run.err));
        QVERIFY2(simcam_waits() - waitsBefore < 600, qPrintable(QString::number(simcam_waits() - waitsBefore)));
        QCOMPARE(vx_currentdeviceindex(), -1);

        simcam_reset(2);
        std::atomic<bool> noStop{false};
        std::thread unplugger([] {
            while (simcam_frames_taken() < 5)
                std::this_thread::yield();
            simcam_unplug(0);
        });
        run = runTool({"stream", "--exposure", "1000", "--frames", "100000", "--timeout", "1"}, noStop);
        unplugger.join();
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("vexlopi-tool: vx_getstate failed: -6 Device not connected\n"), qPrintable(run.err));

        simcam_reset(2);
        run = runTool({"stream", "--exposure", "5000000", "--timeout", "1"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("vexlopi-tool: no frame for 1.0 s in Free Running\n"), qPrintable(run.err));
    }

    // A query that fails shows "???" in its row, as the dialog does, is named on standard
    // error, and the status is 1; the other rows are still printed.
    void infoSaysWhichQueriesFailed()
    {
        simcam_script_result("vx_getmcu2version", -4, 1);
        const Run run = runTool({"info"});
        QCOMPARE(run.status, 1);
        QVERIFY2(run.out.contains("MCU2 Version: ???\n") && run.out.contains("LibVersion: 01.05\n"), qPrintable(run.out));
        QCOMPARE(run.err, QString("vexlopi-tool: vx_getmcu2version failed: -4 Timeout\n"));
    }

    // What get prints, set takes back.
    void getsLinesAreWhatSetTakes()
    {
        QCOMPARE(runTool({"set", "mode=ext-trigger", "exposure=777", "gain=9", "offset=-3", "full-scale=4"}).status, 0);
        const Run got = runTool({"get"});
        QCOMPARE(got.status, 0);
        QStringList args{"set"};
        args << got.out.split('\n', Qt::SkipEmptyParts);
        const Run set = runTool(args);
        QCOMPARE(set.status, 0);
        QCOMPARE(set.out, got.out);
    }

private:
    // Owns the current test's settings directory; init() replaces it, and the last one is removed
    // along with the test object.
    std::unique_ptr<QTemporaryDir> state_;
};

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestTool)
#include "tst_tool.moc"
