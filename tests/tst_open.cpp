// Enumeration and the open/close toggle, and the program from end to end in-process.
#include "apptest.h"

#include <QProcess>

namespace {

// "function" or "function@skip", scripted to return `code` once.
void applyScripts(const QStringList& scripts)
{
    for (const QString& s : scripts) {
        const QStringList parts = s.split('=');
        const QStringList name = parts[0].split('@');
        simcam_script_result_after(qPrintable(name[0]), name.size() > 1 ? name[1].toInt() : 0, parts[1].toInt(), 1);
    }
}

// Camera 0 reports 2048 pixels and 4096-byte frames: the open must adopt both.
void makeCameraZeroWide()
{
    SimCamInfo info{};
    simcam_get_camera(0, &info);
    info.pixelCount = 2048;
    info.frameBytes = 4096;
    info.sensorType = 0x0020;
    simcam_set_camera(0, &info);
}

const Calls kReadSettings = {"vx_getadcconfig(&,1000)", "vx_getadcpga1(&,1000)", "vx_getadcoffset1(&,1000)",
                             "vx_getinttime(&,1000)",   "vx_getstate(&,1000)",   "vx_getmode(&,1000)"};

Calls concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

class TestOpen : public QObject {
    Q_OBJECT

private slots:
    void openOutcomes_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<QStringList>("scripts");
        QTest::addColumn<QStringList>("boxes");         // texts, in order
        QTest::addColumn<QStringList>("boxStatus");     // the status line while each is up
        QTest::addColumn<QString>("status");            // the final status line
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("threadSize");            // 0: no thread
        QTest::addColumn<int>("packetLength");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<int>("sensor");

        const QString frameBox = "Unable to read Packetlength; value of (2048) Bytes will be used!";
        const QString pixelBox = "Unable to read PixelCount; Value of (1024) Pixel will be used!";
        QTest::newRow("all reads succeed") << false << QStringList() << QStringList() << QStringList()
                                           << "OPEN DEVICE: OK" << "Close" << 2048 << 2048 << 1024 << 0x10;
        QTest::newRow("new frame size adopted") << true << QStringList() << QStringList() << QStringList()
                                                << "OPEN DEVICE: OK" << "Close" << 4096 << 4096 << 2048 << 0x20;
        QTest::newRow("frame size unreadable")
            << true << QStringList{"vx_getpacketlength=-4"} << QStringList{frameBox}
            << QStringList{"GET PACKELENGTH: Timeout"} << "OPEN DEVICE: OK" << "Close" << 2048 << 2048 << 2048 << 0x20;
        QTest::newRow("geometry unreadable")
            << false << QStringList{"vx_getsensortype=-5"} << QStringList{pixelBox}
            << QStringList{"GET SENSORTYPE: Invalid parameter"} << "OPEN DEVICE: Invalid parameter" << "Close" << 2048
            << 2048 << 1024 << 0;
        QTest::newRow("both unreadable")
            << false << QStringList{"vx_getpacketlength=-4", "vx_getsensortype=-5"} << QStringList{frameBox, pixelBox}
            << QStringList{"GET PACKELENGTH: Timeout", "GET SENSORTYPE: Invalid parameter"}
            << "OPEN DEVICE: Invalid parameter" << "Close" << 2048 << 2048 << 1024 << 0;
        QTest::newRow("re-open fails") << true << QStringList{"vx_opendevicebyindex@1=-6"} << QStringList() << QStringList()
                                       << "OPEN DEVICE: Device not connected" << "Open" << 0 << 4096 << 1024 << 0;
        QTest::newRow("first open fails") << false << QStringList{"vx_opendevicebyindex=-6"} << QStringList()
                                          << QStringList() << "OPEN DEVICE: Device not connected" << "Open" << 0 << 2048
                                          << 1024 << 0;
    }
    void openOutcomes()
    {
        QFETCH(bool, wide);
        QFETCH(QStringList, scripts);
        QFETCH(QStringList, boxes);
        QFETCH(QStringList, boxStatus);
        QFETCH(QString, status);
        QFETCH(QString, caption);
        QFETCH(int, threadSize);
        QFETCH(int, packetLength);
        QFETCH(int, pixels);
        QFETCH(int, sensor);
        AppWindow app;
        ModalRecorder recorder;
        if (wide)
            makeCameraZeroWide();
        applyScripts(scripts);
        AppWindow::clearCalls();
        AppWindow::click(app->btn_enum);
        QCOMPARE(recorder.texts(), boxes);
        QStringList seen;
        for (const auto& b : recorder.boxes)
            seen << b.status;
        QCOMPARE(seen, boxStatus);
        QCOMPARE(app.status(), status);
        QCOMPARE(app->btn_open->text(), caption);
        QCOMPARE(CamThread ? int(CamThread->FSize) : 0, threadSize);
        QCOMPARE(PacketLength, packetLength);
        QCOMPARE(int(wPixelCount), pixels);
        QCOMPARE(int(wSensorType), sensor);
        QCOMPARE(app.seriesCount(), pixels);
    }

    void callOrderOfAnOpen_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::addColumn<Calls>("calls");
        const Calls listing = {"vx_enumdevices()", "vx_getproductname(0)", "vx_getserialnumber(0)",
                               "vx_getproductname(1)", "vx_getserialnumber(1)", "vx_currentdeviceindex()",
                               "vx_opendevicebyindex(0)", "vx_getpacketlength(&,1000)"};
        QTest::newRow("same frame size") << false
            << concat({listing, {"vx_getsensortype(&,&,1000)"}, kReadSettings, {"vx_geterrorstring(0)"}});
        QTest::newRow("frame size adopted") << true
            << concat({listing, {"vx_closedevice()", "vx_setpacketlength(4096)", "vx_opendevicebyindex(0)",
                                 "vx_getsensortype(&,&,1000)"}, kReadSettings, {"vx_geterrorstring(0)"}});
    }
    void callOrderOfAnOpen()
    {
        QFETCH(bool, wide);
        QFETCH(Calls, calls);
        AppWindow app;
        if (wide)
            makeCameraZeroWide();
        AppWindow::clearCalls();
        AppWindow::click(app->btn_enum);
        QCOMPARE(AppWindow::calls(), calls);
        // A later open of the same camera finds the sizes equal and opens once.
        AppWindow::click(app->btn_open);
        AppWindow::clearCalls();
        AppWindow::click(app->btn_open);
        QCOMPARE(AppWindow::calls("vx_opendevicebyindex").size(), size_t(1));
        QVERIFY(CamThread);
    }

    void enumerationCounts_data()
    {
        QTest::addColumn<int>("cameras");
        QTest::addColumn<int>("scriptedCount");  // 0: as the simulation says
        QTest::newRow("none") << 0 << 0;
        QTest::newRow("negative count") << 2 << -3;
    }
    void enumerationCounts()
    {
        QFETCH(int, cameras);
        QFETCH(int, scriptedCount);
        AppWindow app(cameras);
        if (scriptedCount)
            simcam_script_result("vx_enumdevices", scriptedCount, 1);
        app->btn_open->setText("Close");
        AppWindow::clearCalls();
        AppWindow::click(app->btn_enum);
        QCOMPARE(app.status(), QString("No DEVICES FOUND"));
        QCOMPARE(app->cb_devices->count(), 0);
        QCOMPARE(app->btn_open->text(), QString("Open"));
        QVERIFY(!CamThread);
        QCOMPARE(AppWindow::calls(), Calls{"vx_enumdevices()"});
    }

    void twoCamerasListedFirstOpened()
    {
        AppWindow app;
        ModalRecorder recorder;
        AppWindow::click(app->btn_enum);
        QCOMPARE(app->cb_devices->count(), 2);
        QCOMPARE(app->cb_devices->itemText(0), QString("VLC-1024 (sim) SIM00001"));
        QCOMPARE(app->cb_devices->itemText(1), QString("VLC-2048 (sim) SIM00002"));
        QCOMPARE(app->cb_devices->currentIndex(), 0);
        QCOMPARE(vx_currentdeviceindex(), 0);
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        // The count message came before it: an empty second entry keeps the line short.
        simcam_script_text("vx_getproductname", nullptr, 1);
        AppWindow::click(app->btn_enum);
        QCOMPARE(app->cb_devices->itemText(0), QString(" SIM00001"));
        QVERIFY(recorder.boxes.isEmpty());
    }

    // Library texts of any shape: an override in a product name cannot reorder the
    // serial number after it, a line break in an error text cannot split the status
    // line, and a megabyte of a name is listed at its bound.
    void libraryTextsKeepTheirShapeInTheWindow()
    {
        const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), rlo(QChar(0x202E));
        AppWindow app;
        const QByteArray product = ("VLC-1024 " + rlo).toUtf8();
        simcam_script_text("vx_getproductname", product.constData(), 1);
        simcam_script_text("vx_geterrorstring", "O\nK", 1);
        AppWindow::click(app->btn_enum);
        QCOMPARE(app->cb_devices->itemText(0), fsi + "VLC-1024 " + rlo + pdi + " SIM00001");
        QCOMPARE(app.status(), QString("OPEN DEVICE: O") + QChar(0xFFFD) + "K");

        const std::string megabyte(1 << 20, 'M');
        simcam_script_text("vx_getproductname", megabyte.c_str(), -1);
        simcam_script_text("vx_getserialnumber", megabyte.c_str(), -1);
        AppWindow::click(app->btn_enum);
        const QString bounded = QString(255, 'M') + QChar(0x2026);
        QCOMPARE(app->cb_devices->itemText(1), bounded + " " + bounded);
    }

    void countMessageBeforeTheToggle()
    {
        AppWindow app;
        simcam_script_result("vx_opendevicebyindex", -6, 1);
        // With a failing open the last message is the open's; the count message is
        // written first, so the status line shows it while the entries are listed.
        QString statusWhileListing;
        simcam_script_text("vx_getproductname", "P", 2);
        QObject::connect(app->cb_devices->model(), &QAbstractItemModel::rowsInserted, [&] {
            statusWhileListing = app.status();
        });
        AppWindow::click(app->btn_enum);
        QCOMPARE(statusWhileListing, QString("2 DEVICE(S) FOUND"));
        QCOMPARE(app.status(), QString("OPEN DEVICE: Device not connected"));
    }

    void enumeratingWhileOpen()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        QVERIFY(CamThread);
        // The simulation's rescan closes the device: entry 0 is opened again.
        AppWindow::click(app->btn_enum);
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        QVERIFY(CamThread);
        // A library that keeps the device open across the rescan gets it closed.
        simcam_script_result("vx_currentdeviceindex", 0, 1);
        AppWindow::clearCalls();
        AppWindow::click(app->btn_enum);
        QCOMPARE(app.status(), QString("USB DEVICE CLOSED"));
        QCOMPARE(app->btn_open->text(), QString("Open"));
        QVERIFY(!CamThread);
        QCOMPARE(AppWindow::calls("vx_closedevice"), Calls{"vx_closedevice()"});
    }

    void closeAndReopen()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        AppWindow::clearCalls();
        AppWindow::click(app->btn_open);
        QCOMPARE(AppWindow::calls(), (Calls{"vx_currentdeviceindex()", "vx_closedevice()", "vx_currentdeviceindex()"}));
        QCOMPARE(app.status(), QString("USB DEVICE CLOSED"));
        QCOMPARE(app->btn_open->text(), QString("Open"));
        QVERIFY(!CamThread);
        AppWindow::click(app->btn_open);
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        QCOMPARE(app->btn_open->text(), QString("Close"));
        QVERIFY(CamThread);
    }

    // A camera another program has open is busy: the open says so and leaves the button
    // as it was; once that program is killed, the camera opens at once.
    void aCameraAnotherProgramHoldsIsBusy()
    {
        // Under qemu's user-mode emulation an emulated program cannot start another
        // reliably; there the tool's walk-through shows the busy camera from outside.
        if (!qEnvironmentVariableIsEmpty("VEXLO_EMULATOR"))
            QSKIP("a second program started from an emulated one");
        QProcess holder;
        holder.start(QStringLiteral(SIMCAM_READER), {QStringLiteral("hold")});
        QVERIFY(holder.waitForStarted());
        QVERIFY(holder.waitForReadyRead(60000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("holding"));
        AppWindow app;
        AppWindow::click(app->btn_enum);
        QCOMPARE(app.status(), QString("OPEN DEVICE: Device busy"));
        QCOMPARE(app->btn_open->text(), QString("Open"));
        QVERIFY(!CamThread);
        holder.kill();
        QVERIFY(holder.waitForFinished());
        AppWindow::click(app->btn_open);
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        QCOMPARE(app->btn_open->text(), QString("Close"));
    }

    // The library's own word decides whether the close worked, never the call alone.
    void closeTheLibraryRefusesIsNoClose()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        simcam_script_result("vx_closedevice", 0, 1);  // returns without closing
        AppWindow::clearCalls();
        AppWindow::click(app->btn_open);
        QCOMPARE(AppWindow::calls(), (Calls{"vx_currentdeviceindex()", "vx_closedevice()", "vx_currentdeviceindex()"}));
        QCOMPARE(app.status(), QString("CLOSE DEVICE: device still open"));
        QCOMPARE(app->btn_open->text(), QString("Close"));
        QVERIFY(!CamThread);
        QCOMPARE(vx_currentdeviceindex(), 0);
        // The next click tries again, and this time the library closes.
        AppWindow::click(app->btn_open);
        QCOMPARE(app.status(), QString("USB DEVICE CLOSED"));
        QCOMPARE(app->btn_open->text(), QString("Open"));
        QCOMPARE(vx_currentdeviceindex(), -1);
    }

    void anotherEntryWhileOpenClosesOnly()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        AppWindow::clearCalls();
        AppWindow::pick(app->cb_devices, 1);
        QCOMPARE(app.status(), QString("USB DEVICE CLOSED"));
        QVERIFY(AppWindow::calls("vx_opendevicebyindex").empty());
        QVERIFY(!CamThread);
        // The next click opens the entry now selected, with its own geometry.
        AppWindow::click(app->btn_open);
        QCOMPARE(AppWindow::calls("vx_opendevicebyindex"), (Calls{"vx_opendevicebyindex(1)", "vx_opendevicebyindex(1)"}));
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        QCOMPARE(int(wPixelCount), 2048);
        QCOMPARE(app.seriesCount(), 2048);
        QVERIFY(CamThread);
        QCOMPARE(CamThread->FSize, 4096u);
        // Choosing the entry already selected is no change.
        AppWindow::clearCalls();
        AppWindow::pick(app->cb_devices, 1);
        QVERIFY(AppWindow::calls().empty());
    }

    void emptyListClickDoesNothing()
    {
        AppWindow app;
        app->To_StatusBar("kept");
        AppWindow::clearCalls();
        AppWindow::click(app->btn_open);
        QCOMPARE(app.status(), QString("kept"));
        QVERIFY(AppWindow::calls().empty());
    }

    void pixelCountDecidesTheSeries_data()
    {
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("refilled");
        QTest::newRow("unchanged") << 1024 << false;
        QTest::newRow("changed") << 512 << true;
        QTest::newRow("zero") << 0 << true;
    }
    void pixelCountDecidesTheSeries()
    {
        QFETCH(int, pixels);
        QFETCH(bool, refilled);
        AppWindow app;
        SimCamInfo info{};
        simcam_get_camera(0, &info);
        info.pixelCount = uint16_t(pixels);
        simcam_set_camera(0, &info);
        for (auto& p : *app->Chart1LineSeries1->data())
            p.value = 99.0;
        AppWindow::click(app->btn_enum);
        QCOMPARE(app.seriesCount(), pixels);
        const std::vector<double> y = app.seriesY();
        QVERIFY(std::all_of(y.begin(), y.end(), [&](double v) { return v == (refilled ? 1.0 : 99.0); }));
        int x = 0;
        for (const auto& p : *app->Chart1LineSeries1->data())
            QCOMPARE(p.key, double(x++));
    }

    void settingsAreReadBeforeTheThreadStarts()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        // The simulated camera starts in One Shot, stopped, with its stored exposure.
        QCOMPARE(app->ed_exptime->text(), QString("10000"));
        QCOMPARE(app->btn_start->text(), QString("Start"));
        QVERIFY(AppWindow::calls("vx_set").size() == 0);
    }

    void endToEndStreaming()
    {
        AppWindow app;
        simcam_set_readout_us(50);
        for (int round = 0; round < 10; ++round) {
            AppWindow::click(app->btn_enum);
            QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
            AppWindow::pick(app->cb_mode, 2);
            app->ed_exptime->setText("1000");
            AppWindow::click(app->btn_exptime);
            AppWindow::click(app->btn_start);
            QCOMPARE(app->btn_start->text(), QString("Stop"));
            for (auto& p : *app->Chart1LineSeries1->data())
                p.value = 1.0;
            QVERIFY(QTest::qWaitFor([&] {
                const auto y = app.seriesY();
                return std::count(y.begin(), y.end(), 1.0) == 0 && app.panel(1) != "FPS: 0" &&
                       app.panel(2).startsWith("MEM: ");
            }, 5000));
            AppWindow::click(app->btn_start);
            AppWindow::click(app->btn_open);
            QCOMPARE(app.status(), QString("USB DEVICE CLOSED"));
            QVERIFY(!CamThread);
            AppWindow::pick(app->cb_mode, 0);
        }
        QVERIFY(simcam_dropped_lines() == 0);
    }
};

QTEST_MAIN(TestOpen)
#include "tst_open.moc"
