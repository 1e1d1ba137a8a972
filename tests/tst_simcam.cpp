// The simulated camera library's contract, as the application relies on it.
#include "simcam_control.h"
#include "unitlib.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {
constexpr uint32_t T = 1000;

std::vector<uint8_t> frameOf(size_t bytes, uint8_t fill)
{
    return std::vector<uint8_t>(bytes, fill);
}

// The settings of the open camera, as its getters report them.
struct StoredSettings {
    int mode = -1;
    uint32_t time = 0;
    int gain = -1, offset = -1, config = -1;
};
StoredSettings settingsOfOpenCamera()
{
    uint8_t mode = 0;
    uint16_t gain = 0, offset = 0, config = 0;
    uint32_t time = 0;
    StoredSettings s;
    if (vx_getmode(&mode, 1000) == 0 && vx_getinttime(&time, 1000) == 0 && vx_getadcpga1(&gain, 1000) == 0 &&
        vx_getadcoffset1(&offset, 1000) == 0 && vx_getadcconfig(&config, 1000) == 0)
        s = {mode, time, gain, offset, config};
    return s;
}

QString settingsFileOfCameraZero() { return qEnvironmentVariable("VEXLO_SIMCAM_STATE_DIR") + "/SIM00001.conf"; }

// The settings folder as a save makes it: the user's alone, whatever the umask.
void makeSettingsFolder()
{
    const QString dir = qEnvironmentVariable("VEXLO_SIMCAM_STATE_DIR");
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Writes the settings file camera 0's open reads, as a previous save would have.
bool storeSettingsOfCameraZero(const QByteArray& content)
{
    makeSettingsFolder();
    QFile file(settingsFileOfCameraZero());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

int32_t openCamera(int32_t index)
{
    vx_enumdevices();
    return vx_opendevicebyindex(index);
}
}  // namespace

class TestSimcam : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        simcam_reset(2);
        vx_initialize(1024000, 2048);
    }
    void cleanupTestCase() { simcam_reset(2); }

    void enumerationListsCamerasAndClosesTheOpenOne()
    {
        QCOMPARE(vx_enumdevices(), 2);
        QCOMPARE(vx_currentdeviceindex(), -1);
        QCOMPARE(vx_opendevicebyindex(1), 0);
        QCOMPARE(vx_currentdeviceindex(), 1);
        QCOMPARE(vx_opendevicebyindex(0), -3);  // one device at a time
        QCOMPARE(vx_enumdevices(), 2);
        QCOMPARE(vx_currentdeviceindex(), -1);
        QCOMPARE(vx_opendevicebyindex(2), -2);
        QCOMPARE(QString(vx_getproductname(0)), QString("VLC-1024 (sim)"));
        QCOMPARE(QString(vx_getserialnumber(1)), QString("SIM00002"));
        QCOMPARE(QString(vx_getvendorname(1)), QString("Vexlo"));
        QCOMPARE(QString(vx_getproductname(7)), QString(""));
        simcam_reset(0);
        QCOMPARE(vx_enumdevices(), 0);
    }

    void deviceCallsNeedAnOpenDevice_data()
    {
        QTest::addColumn<int>("result");
        uint8_t b = 0;
        uint16_t w = 0, w2 = 0;
        uint32_t d = 0;
        int32_t i = 0;
        QTest::newRow("getstate") << int(vx_getstate(&b, T));
        QTest::newRow("setmode") << int(vx_setmode(1, T));
        QTest::newRow("getpacketlength") << int(vx_getpacketlength(&i, T));
        QTest::newRow("getsensortype") << int(vx_getsensortype(&w, &w2, T));
        QTest::newRow("customfirmware") << int(vx_customfirmware(&d, T));
        QTest::newRow("savesettings") << int(vx_savesettings(T));
        QTest::newRow("geti2cstat") << int(vx_geti2cstat(&b, T));
    }
    void deviceCallsNeedAnOpenDevice()
    {
        QFETCH(int, result);
        QCOMPARE(result, -1);
        QCOMPARE(QString(vx_geterrorstring(result)), QString("No device open"));
    }

    void textsAreNeverNull()
    {
        QCOMPARE(QString(vx_geterrorstring(0)), QString("OK"));
        QVERIFY(vx_geterrorstring(12345) != nullptr);
        QVERIFY(QString(vx_geterrorstring(12345)).contains("12345"));
        QVERIFY(vx_geti2cstring(0x77) != nullptr);
        QVERIFY(vx_getsensorname(0x1234) != nullptr);
        QCOMPARE(QString(vx_getsensorname(0x00FF)), QString("SIM-TEST"));
        simcam_script_text("vx_getproductname", nullptr, 1);
        QVERIFY(vx_getproductname(0) == nullptr);
        QVERIFY(vx_getproductname(0) != nullptr);
    }

    void packetLengthIsTheCameraFrameSize_data()
    {
        QTest::addColumn<int>("camera");
        QTest::addColumn<int>("frameBytes");
        QTest::addColumn<int>("pixels");
        QTest::newRow("1024 px") << 0 << 2048 << 1024;
        QTest::newRow("2048 px") << 1 << 4096 << 2048;
    }
    void packetLengthIsTheCameraFrameSize()
    {
        QFETCH(int, camera);
        QFETCH(int, frameBytes);
        QFETCH(int, pixels);
        QCOMPARE(openCamera(camera), 0);
        int32_t length = 0;
        uint16_t type = 0, count = 0;
        QCOMPARE(vx_getpacketlength(&length, T), 0);
        QCOMPARE(length, frameBytes);
        QCOMPARE(vx_getsensortype(&type, &count, T), 0);
        QCOMPARE(int(count), pixels);
    }

    void setPacketLengthOnlyWhileClosed()
    {
        // A 4096-byte camera with the 2048-byte transfer size: lines arrive cut in halves.
        QCOMPARE(openCamera(1), 0);
        QVERIFY(vx_setpacketlength(4096) != 0);
        vx_setmode(2, T);
        vx_setinttime(1000, T);
        vx_setstate(1, T);
        std::vector<uint8_t> buf(8192);
        QTRY_VERIFY(vx_getpipe(nullptr, 0) >= 2048);
        QCOMPARE(vx_getpipe(buf.data(), 8192), 2048);
        vx_closedevice();

        QCOMPARE(vx_setpacketlength(4096), 0);
        QCOMPARE(vx_opendevicebyindex(1), 0);
        vx_setmode(2, T);
        vx_setinttime(1000, T);
        vx_setstate(1, T);
        QTRY_VERIFY(vx_getpipe(nullptr, 0) >= 4096);
        QCOMPARE(vx_getpipe(buf.data(), 8192), 4096);
    }

    void pipeHandsOutWholeFrames()
    {
        const auto a = frameOf(100, 0xA1), b = frameOf(101, 0xB2);
        QCOMPARE(vx_getpipe(nullptr, 0), 0);
        QVERIFY(simcam_feed_frame(a.data(), 100));
        QVERIFY(simcam_feed_frame(b.data(), 101));
        QCOMPARE(vx_getpipe(nullptr, 0), 201);
        std::vector<uint8_t> buf(4096, 0);
        QCOMPARE(vx_getpipe(buf.data(), 4096), 100);
        QCOMPARE(buf[99], uint8_t(0xA1));
        QCOMPARE(buf[100], uint8_t(0));
        // A smaller buffer gets the frame's head; the rest of that frame is gone.
        QCOMPARE(vx_getpipe(buf.data(), 50), 50);
        QCOMPARE(buf[0], uint8_t(0xB2));
        QCOMPARE(vx_getpipe(nullptr, 0), 0);
        QCOMPARE(vx_getpipe(buf.data(), 4096), 0);
        QCOMPARE(vx_getpipe(nullptr, 16), 0);
        QCOMPARE(simcam_frames_taken(), uint64_t(2));
    }

    void pipeWrapsAroundTheRing()
    {
        vx_initialize(1000, 300);
        std::vector<uint8_t> buf(300);
        for (int i = 0; i < 20; ++i) {
            std::vector<uint8_t> f(300);
            for (size_t k = 0; k < f.size(); ++k)
                f[k] = uint8_t(i * 7 + k);
            QVERIFY(simcam_feed_frame(f.data(), 300));
            QCOMPARE(vx_getpipe(buf.data(), 300), 300);
            QCOMPARE(buf, f);
        }
    }

    void fullPipeDropsNewFrames()
    {
        vx_initialize(4096, 2048);
        const auto f = frameOf(2048, 1);
        QVERIFY(simcam_feed_frame(f.data(), 2048));
        QVERIFY(simcam_feed_frame(f.data(), 2048));
        QVERIFY(!simcam_feed_frame(f.data(), 2048));
        QCOMPARE(simcam_dropped_lines(), uint64_t(1));
        QCOMPARE(vx_getpipe(nullptr, 0), 4096);
    }

    void waitForPipeWakesOnAFrame()
    {
        std::atomic<bool> woke{false};
        std::thread waiter([&] {
            vx_waitforpipe(60000);
            woke = true;
        });
        QTRY_COMPARE(simcam_last_wait_frames_taken(), uint64_t(0));
        const auto f = frameOf(64, 3);
        // Feed until the waiter has surely entered its wait and been woken.
        QTRY_VERIFY((simcam_feed_frame(f.data(), 64), woke.load()));
        waiter.join();
        QVERIFY(vx_getpipe(nullptr, 0) > 0);
    }

    void lineRatesFollowTheMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("minLines");
        QTest::addColumn<int>("maxLines");
        // 1000 us exposure over half a second: about 500 lines free running, about
        // 25 at the 50 Hz trigger. Wide bounds: this is no timing test.
        QTest::newRow("Free Running") << 2 << 100 << 1000;
        QTest::newRow("Ext. Trigger") << 1 << 5 << 60;
    }
    void lineRatesFollowTheMode()
    {
        QFETCH(int, mode);
        QFETCH(int, minLines);
        QFETCH(int, maxLines);
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(vx_setmode(uint8_t(mode), T), 0);
        QCOMPARE(vx_setinttime(1000, T), 0);
        QCOMPARE(vx_setstate(1, T), 0);
        QTest::qWait(500);
        QCOMPARE(vx_setstate(0, T), 0);
        const int lines = vx_getpipe(nullptr, 0) / 2048;
        QVERIFY2(lines >= minLines && lines <= maxLines, qPrintable(QString::number(lines)));
        QVERIFY(vx_getfps() > 0);
    }

    // A new exposure starts the next integration at once, as on a camera: the line due
    // after a long exposure set before does not hold up the new one.
    void aNewExposureIsFollowedAtOnce_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("Free Running") << 2;
        QTest::newRow("Ext. Trigger") << 1;
    }
    void aNewExposureIsFollowedAtOnce()
    {
        QFETCH(int, mode);
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(vx_setmode(uint8_t(mode), T), 0);
        QCOMPARE(vx_setinttime(2000000000, T), 0);
        QCOMPARE(vx_setstate(1, T), 0);
        QTest::qWait(50);  // the producer has taken up the long exposure
        QCOMPARE(vx_setinttime(1000, T), 0);
        QVERIFY(QTest::qWaitFor([] { return simcam_lines_produced() > 0; }, 5000));
    }

    // Setting the camera up while it streams (a slider dragged, the I2C page used) leaves
    // the line being integrated alone: a thread that sets the gain, the offset and the
    // I2C clock in a loop does not hold up a reader, at a short and at a long exposure.
    void settingUpWhileStreamingKeepsTheLinesComing_data()
    {
        QTest::addColumn<int>("exposure");
        QTest::addColumn<int>("frames");
        QTest::newRow("1000 us") << 1000 << 100;
        QTest::newRow("100000 us") << 100000 << 3;
    }
    void settingUpWhileStreamingKeepsTheLinesComing()
    {
        QFETCH(int, exposure);
        QFETCH(int, frames);
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(vx_setmode(2, T), 0);
        QCOMPARE(vx_setinttime(uint32_t(exposure), T), 0);
        QCOMPARE(vx_setstate(1, T), 0);
        std::atomic<bool> stop{false};
        std::atomic<int> read{0};
        std::thread reader([&] {
            std::vector<uint8_t> buf(2048);
            while (!stop) {
                if (vx_getpipe(buf.data(), 2048) > 0)
                    ++read;
                else
                    vx_waitforpipe(100);
            }
        });
        std::thread setter([&] {
            for (uint16_t k = 0; !stop; ++k) {
                vx_setadcpga1(k % 64, T);
                vx_setadcoffset1(k % 256, T);
                vx_seti2cfreq(uint8_t(k % 2), T);
                uint8_t state = 0;
                vx_getstate(&state, T);
            }
        });
        // Ten times the time the frames take, for a loaded machine.
        const bool came = QTest::qWaitFor([&] { return read >= frames; }, 10 * frames * exposure / 1000 + 1000);
        stop = true;
        setter.join();
        reader.join();
        QVERIFY2(came, qPrintable(QString("%1 frames of %2").arg(read.load()).arg(frames)));
    }

    void oneShotDeliversOneLineAndStops()
    {
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(vx_setmode(0, T), 0);
        QCOMPARE(vx_setinttime(2000, T), 0);
        QCOMPARE(vx_setstate(1, T), 0);
        uint8_t state = 1;
        QTRY_VERIFY(vx_getstate(&state, T) == 0 && state == 0);
        QCOMPARE(vx_getpipe(nullptr, 0), 2048);
        QCOMPARE(simcam_lines_produced(), uint64_t(1));
        QCOMPARE(vx_setstate(1, T), 0);
        QTRY_COMPARE(vx_getpipe(nullptr, 0), 4096);
    }

    void profileFollowsTheSettings()
    {
        // The peak of the line grows with gain and halves with the 4 V range.
        QCOMPARE(openCamera(0), 0);
        vx_setmode(0, T);
        vx_setinttime(1000, T);
        auto peakOfOneShot = [] {
            vx_getpipe(nullptr, 0);
            std::vector<uint16_t> line(1024);
            vx_setstate(1, T);
            while (vx_getpipe(line.data(), 2048) <= 0)
                vx_waitforpipe(100);
            return *std::max_element(line.begin(), line.end());
        };
        const uint16_t base = peakOfOneShot();
        vx_setadcpga1(63, T);
        const uint16_t gained = peakOfOneShot();
        vx_setadcconfig(0x80, T);
        const uint16_t halved = peakOfOneShot();
        QVERIFY2(gained > base * 3, qPrintable(QString("%1 %2").arg(base).arg(gained)));
        QVERIFY2(halved < gained * 0.6 && halved > gained * 0.4, qPrintable(QString("%1 %2").arg(gained).arg(halved)));
    }

    void settersRefuseWhatTheCameraCannotDo()
    {
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(vx_setmode(3, T), -5);
        QCOMPARE(vx_setadcpga1(64, T), -5);
        QCOMPARE(vx_setadcoffset1(0x200, T), -5);
        QCOMPARE(vx_seti2cfreq(2, T), -5);
        QCOMPARE(vx_setinttime(0, T), -5);
    }

    void settingsPersistPerSerialNumber()
    {
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(vx_setmode(2, T), 0);
        QCOMPARE(vx_setinttime(4321, T), 0);
        QCOMPARE(vx_setadcpga1(17, T), 0);
        QCOMPARE(vx_setadcoffset1(0x105, T), 0);
        QCOMPARE(vx_setadcconfig(0x80, T), 0);
        QCOMPARE(vx_savesettings(T), 0);
        simcam_reset(2);
        QCOMPARE(openCamera(0), 0);
        const StoredSettings got = settingsOfOpenCamera();
        QCOMPARE(got.mode, 2);
        QCOMPARE(got.time, 4321u);
        QCOMPARE(got.gain, 17);
        QCOMPARE(got.offset, 0x105);
        QCOMPARE(got.config, 0x80);
        // The other camera keeps its own.
        vx_closedevice();
        QCOMPARE(vx_opendevicebyindex(1), 0);
        QCOMPARE(settingsOfOpenCamera().time, 10000u);
        QVERIFY(QDir(qEnvironmentVariable("VEXLO_SIMCAM_STATE_DIR")).entryList({"*.tmp*"}).isEmpty());
    }

    // A powered camera keeps what was written from one open to the next (and so from one
    // program to the next): settings, the running bit, its I2C registers and pointer. Only
    // a power-on (the reset) brings back the stored settings, and an unplug forgets the
    // rest, so that the camera plugged in again starts afresh.
    // The camera's lock lives in the runtime folder: one that another user owns or can
    // change is refused, as the settings store refuses such a folder, and no camera opens
    // through it (else a second program would find the camera free while a stream holds it).
    void anUnsafeRuntimeFolderIsRefused_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::newRow("others can write") << 0777 << false;
        QTest::newRow("the group can write") << 0770 << false;
        QTest::newRow("another user's") << 0700 << true;
    }
    void anUnsafeRuntimeFolderIsRefused()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        if (otherOwner && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir parent;
        const QByteArray folder = QFile::encodeName(parent.path() + "/runtime");
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        QVERIFY(::chmod(folder.constData(), mode_t(mode)) == 0);
        if (otherOwner)
            QVERIFY(::chown(folder.constData(), 65534, 65534) == 0);
        const QByteArray saved = qgetenv("VEXLO_SIMCAM_RUNTIME_DIR");
        qputenv("VEXLO_SIMCAM_RUNTIME_DIR", folder);
        vx_enumdevices();
        const int32_t rc = vx_opendevicebyindex(0);
        qputenv("VEXLO_SIMCAM_RUNTIME_DIR", saved);
        QCOMPARE(rc, -10);
        QCOMPARE(QString(vx_geterrorstring(rc)), QString("Runtime folder refused: another user owns it or can change it"));
        QCOMPARE(vx_currentdeviceindex(), -1);
        QVERIFY(QDir(QFile::decodeName(folder)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        // The user's own folder opens as ever.
        QCOMPARE(vx_opendevicebyindex(0), 0);
        vx_closedevice();
    }

    void aPoweredCameraKeepsWhatWasWritten()
    {
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(vx_setadcpga1(30, T), 0);
        QCOMPARE(vx_savesettings(T), 0);
        QCOMPARE(vx_setadcpga1(5, T), 0);
        QCOMPARE(vx_seti2cfreq(1, T), 0);
        uint8_t status = 0;
        const uint8_t write[] = {0x10, 0xAB, 0xCD};
        QCOMPARE(vx_writei2c(0x40, write, 3, &status, T), 0);
        vx_closedevice();
        const QString power = qEnvironmentVariable("VEXLO_SIMCAM_RUNTIME_DIR") + "/SIM00001.power";
        QVERIFY(QFileInfo(power).isFile());

        QCOMPARE(openCamera(0), 0);
        QCOMPARE(settingsOfOpenCamera().gain, 5);
        uint8_t freq = 0, memory = 0;
        QCOMPARE(vx_geti2cfreq(&freq, T), 0);
        QCOMPARE(freq, uint8_t(1));
        QCOMPARE(simcam_i2c_memory(0x11, &memory), 0);
        QCOMPARE(memory, uint8_t(0xCD));
        uint8_t read[1] = {};
        uint16_t length = 1;
        QCOMPARE(vx_readi2c(0x40, read, &length, &status, T), 0);  // on from the pointer
        QCOMPARE(read[0], uint8_t(0x00));
        vx_closedevice();

        simcam_reset(2);  // power-on: the stored settings, a fresh bus
        QCOMPARE(openCamera(0), 0);
        QCOMPARE(settingsOfOpenCamera().gain, 30);
        QCOMPARE(vx_geti2cfreq(&freq, T), 0);
        QCOMPARE(freq, uint8_t(0));
        simcam_unplug(0);
        QVERIFY(!QFileInfo::exists(power));
        vx_closedevice();
        QVERIFY(!QFileInfo::exists(power));  // an unplugged camera keeps nothing
    }

    void damagedSettingsFileMeansDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("\x01\x02 not settings");
        QTest::newRow("cut short") << QByteArray("mode=2\ninttime=12");
        QTest::newRow("out of range") << QByteArray("mode=2\ninttime=99999999999\nadcconfig=0\ngain=1\noffset=0\n");
    }
    void damagedSettingsFileMeansDefaults()
    {
        QFETCH(QByteArray, content);
        QVERIFY(storeSettingsOfCameraZero(content));
        QCOMPARE(openCamera(0), 0);
        uint32_t time = 0;
        QCOMPARE(vx_getinttime(&time, T), 0);
        QCOMPARE(time, 10000u);
        QFile::remove(settingsFileOfCameraZero());
    }

    // Only a small regular file is read, without blocking: anything else in its place
    // means defaults, at once.
    void settingsFileThatIsNoSmallRegularFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "fifo";
        QTest::newRow("link to /dev/zero") << "zero";
        QTest::newRow("256 MB file") << "huge";
        QTest::newRow("settings padded past 4 KB") << "padded";
    }
    void settingsFileThatIsNoSmallRegularFile()
    {
        QFETCH(QString, kind);
        makeSettingsFolder();
        const QString path = settingsFileOfCameraZero();
        QFile::remove(path);
        const QByteArray valid("mode=2\ninttime=4321\nadcconfig=0\ngain=1\noffset=0\n");
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        } else if (kind == "zero") {
            QVERIFY(QFile::link("/dev/zero", path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(valid);
            if (kind == "huge")
                QVERIFY(file.resize(256 << 20));  // sparse: no disk needed
            else
                file.write(QByteArray(4096, '\n'));
        }
        QCOMPARE(openCamera(0), 0);
        uint32_t time = 0;
        QCOMPARE(vx_getinttime(&time, T), 0);
        QCOMPARE(time, 10000u);
        vx_closedevice();
        QFile::remove(path);
    }

    // Each stored value passes the limit its setter has; one refused value leaves only
    // that setting at its default.
    void storedValuesAreCheckedFieldByField_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("offset");
        QTest::newRow("all accepted") << QByteArray("mode=2\ninttime=4321\nadcconfig=128\ngain=63\noffset=511\n")
                                      << 2 << 4321 << 63 << 511;
        QTest::newRow("gain 65535") << QByteArray("mode=2\ninttime=4321\nadcconfig=128\ngain=65535\noffset=5\n")
                                    << 2 << 4321 << 0 << 5;
        QTest::newRow("mode 255") << QByteArray("mode=255\ninttime=4321\nadcconfig=128\ngain=7\noffset=5\n")
                                  << 0 << 4321 << 7 << 5;
        QTest::newRow("exposure 0") << QByteArray("mode=1\ninttime=0\nadcconfig=128\ngain=7\noffset=5\n")
                                    << 1 << 10000 << 7 << 5;
        QTest::newRow("offset 512") << QByteArray("mode=1\ninttime=9\nadcconfig=128\ngain=7\noffset=512\n")
                                    << 1 << 9 << 7 << 0;
    }
    void storedValuesAreCheckedFieldByField()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        QFETCH(int, time);
        QFETCH(int, gain);
        QFETCH(int, offset);
        QVERIFY(storeSettingsOfCameraZero(content));
        QCOMPARE(openCamera(0), 0);
        const StoredSettings got = settingsOfOpenCamera();
        QCOMPARE(got.mode, mode);
        QCOMPARE(int(got.time), time);
        QCOMPARE(got.gain, gain);
        QCOMPARE(got.offset, offset);
        QCOMPARE(got.config, 128);
        vx_closedevice();
        QFile::remove(settingsFileOfCameraZero());
    }

    void i2cMemoryRoundTripAndNack()
    {
        QCOMPARE(openCamera(0), 0);
        uint8_t status = 0xEE;
        const uint8_t data[] = {0x10, 0xAB, 0xCD, 0xEF};
        QCOMPARE(vx_writei2c(0x40, data, 4, &status, T), 0);
        QCOMPARE(int(status), 0);
        const uint8_t pointer[] = {0x10};
        QCOMPARE(vx_writei2c(0x40, pointer, 1, &status, T), 0);
        uint8_t buf[3] = {};
        uint16_t length = 3;
        QCOMPARE(vx_readi2c(0x40, buf, &length, &status, T), 0);
        QCOMPARE(int(length), 3);
        QCOMPARE(buf[0], uint8_t(0xAB));
        QCOMPARE(buf[2], uint8_t(0xEF));

        QCOMPARE(vx_writei2c(0x22, data, 1, &status, T), -7);
        QCOMPARE(QString(vx_geti2cstring(status)), QString("I2C ADDRESS NACK"));
        uint8_t stat = 0;
        QCOMPARE(vx_geti2cstat(&stat, T), 0);
        QCOMPARE(stat, status);
        length = 2;
        QCOMPARE(vx_readi2c(0x22, buf, &length, &status, T), -7);
        QCOMPARE(int(length), 0);

        uint8_t freq = 9;
        QCOMPARE(vx_seti2cfreq(1, T), 0);
        QCOMPARE(vx_geti2cfreq(&freq, T), 0);
        QCOMPARE(int(freq), 1);
    }

    void i2cLongTransfersStayInTheirBuffers()
    {
        QCOMPARE(openCamera(0), 0);
        std::vector<uint8_t> big(65535, 0x5A);
        uint8_t status = 0;
        QCOMPARE(vx_writei2c(0x40, big.data(), 65535, &status, T), 0);
        uint16_t length = 65535;
        std::vector<uint8_t> in(65535);
        QCOMPARE(vx_readi2c(0x48, in.data(), &length, &status, T), 0);
        QCOMPARE(int(length), 65535);
        length = 0;
        QCOMPARE(vx_readi2c(0x40, nullptr, &length, &status, T), 0);
        QCOMPARE(int(length), 0);
    }

    void scriptedResultsAndCallLog()
    {
        simcam_log_calls(1);
        simcam_script_result("vx_getsensortype", -4, 1);
        QCOMPARE(openCamera(0), 0);
        uint16_t type = 0, count = 0;
        QCOMPARE(vx_getsensortype(&type, &count, T), -4);
        QCOMPARE(int(count), 0);
        QCOMPARE(vx_getsensortype(&type, &count, T), 0);
        QCOMPARE(int(count), 1024);
        simcam_script_result("vx_enumdevices", -1, -1);
        QCOMPARE(vx_enumdevices(), -1);
        QCOMPARE(vx_enumdevices(), -1);
        vx_setadcpga1(32, T);
        const auto calls = simcam_calls();
        QCOMPARE(calls.front(), std::string("vx_enumdevices()"));
        QCOMPARE(calls.back(), std::string("vx_setadcpga1(32,1000)"));
        QVERIFY(std::find(calls.begin(), calls.end(), "vx_getsensortype(&,&,1000)") != calls.end());
    }

    void unpluggedCameraFails()
    {
        QCOMPARE(openCamera(0), 0);
        simcam_unplug(0);
        uint8_t state = 0;
        QCOMPARE(vx_getstate(&state, T), -6);
        QCOMPARE(vx_enumdevices(), 1);
        QCOMPARE(QString(vx_getserialnumber(0)), QString("SIM00002"));
    }

    void concurrentCallsFromTwoThreads()
    {
        // The application's pattern: a reader on the pipe while the main thread sets
        // the camera up, opens and closes it.
        vx_enumdevices();
        simcam_set_readout_us(20);
        std::atomic<bool> stop{false};
        std::atomic<long> frames{0};
        std::thread reader([&] {
            std::vector<uint8_t> buf(4096);
            while (!stop) {
                vx_getfps();
                if (vx_getpipe(buf.data(), 4096) > 0)
                    ++frames;
                else
                    vx_waitforpipe(5);
                vx_getpipe(nullptr, 0);
            }
        });
        for (int round = 0; round < 30; ++round) {
            QCOMPARE(vx_opendevicebyindex(round % 2), 0);
            vx_setmode(2, T);
            vx_setinttime(100, T);
            vx_setstate(1, T);
            for (int k = 0; k < 20; ++k) {
                vx_setadcpga1(uint16_t(k), T);
                uint8_t b = 0;
                vx_getstate(&b, T);
            }
            const long before = frames;
            QTRY_VERIFY(frames > before);  // the reader gets frames of every opening
            vx_closedevice();
        }
        stop = true;
        reader.join();
        QVERIFY(frames >= 30);
    }
};

QTEST_GUILESS_MAIN(TestSimcam)
#include "tst_simcam.moc"
