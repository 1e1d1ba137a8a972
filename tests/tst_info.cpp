// The information dialog and the Info button.
#include "apptest.h"

#include <QLabel>

namespace {

// Object names for findChild(), so they must match the names set in the dialog. A new value row is
// covered by showInfo() and the loops below once its name is added here.
const char* const kValueLabels[] = {"lb_vendor",  "lb_product",    "lb_serialno", "lb_mcu1version",
                                    "lb_mcu2version", "lb_pixel",  "lb_sensor",   "lb_mcu2sensor",
                                    "lb_mcu2packet",  "lb_custom", "lb_libversion"};

// The dialog's labels as the user saw them while it was up, by name.
QMap<QString, QString> showInfo(AppWindow& app)
{
    QMap<QString, QString> seen;
    ModalRecorder recorder;
    // The click below returns after the dialog has closed, so the labels have to be read from this
    // callback while it is up. The map is captured by reference and declared before the recorder,
    // so it outlives the callback.
    recorder.onDialog = [&](QDialog* dialog) {
        for (const char* name : kValueLabels)
            seen[name] = dialog->findChild<QLabel*>(name)->text();
        // Not a label: the dialog's parent is passed back under a key of its own.
        seen["parent"] = dialog->parentWidget() == Form1 ? "Form1" : "other";
    };
    AppWindow::click(app->btn_info);
    return seen;
}

}  // namespace

// The dialog is reached through fminfo, which exists as soon as an AppWindow does. Most tests
// first click Enum, which lists the simulated cameras and opens the first, then show the dialog
// through showInfo() and compare labels and recorded calls.
class TestInfo : public QObject {
    Q_OBJECT

private slots:
    void layout()
    {
        AppWindow app;
        QCOMPARE(fminfo->windowTitle(), QString("Info"));
        QCOMPARE(fminfo->size(), QSize(293, 372));
        QVERIFY(fminfo->windowFlags() & Qt::Tool);
        QVERIFY(!(fminfo->windowFlags() & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(fminfo->windowFlags() & Qt::WindowMaximizeButtonHint));
        // The dialog is created together with the main window but stays hidden until the Info
        // button is clicked.
        QVERIFY(!fminfo->isVisible());
        QCOMPARE(fminfo->btn_close->geometry(), QRect(103, 336, 75, 25));
        QCOMPARE(fminfo->btn_close->text(), QString("Close"));
        QCOMPARE(fminfo->Label11->text(), QString("LibVersion:"));  // the dialog's own Label11
        QCOMPARE(app->Label11->text(), QString("Mode"));
        QVERIFY(fminfo->Label1->font().bold());
        QVERIFY(!fminfo->lb_vendor->font().bold());
        QCOMPARE(fminfo->lb_vendor->x(), 120);
        QCOMPARE(fminfo->Label1->x(), 8);
        const std::pair<QLabel*, int> tops[] = {{fminfo->lb_vendor, 16},     {fminfo->lb_mcu1version, 104},
                                                {fminfo->lb_pixel, 168},     {fminfo->lb_sensor, 192},
                                                {fminfo->lb_mcu2sensor, 216}, {fminfo->lb_custom, 272},
                                                {fminfo->lb_libversion, 304}};
        for (const auto& [label, top] : tops)
            QCOMPARE(label->y(), top);
        // The state before an enumeration: no devices listed and none selected.
        QCOMPARE(fminfo->DevCount, 0);
        QCOMPARE(fminfo->DevIndex, -1);
    }

    void closeButtonEndsTheModalShow()
    {
        AppWindow app;
        // The click on Info blocks while the dialog is open, so the click on Close is queued
        // beforehand and runs in the dialog's own event loop.
        QTimer::singleShot(0, [] { AppWindow::click(fminfo->btn_close); });
        AppWindow::click(app->btn_info);
        QVERIFY(!fminfo->isVisible());
    }

    // With no device listed, the dialog shows its placeholders and does not ask the library, not
    // even for the library version.
    void beforeAnyEnumeration()
    {
        AppWindow app;
        AppWindow::clearCalls();
        const auto seen = showInfo(app);
        for (const char* name : kValueLabels)
            QCOMPARE(seen[name], QString("---"));
        QCOMPARE(seen["parent"], QString("Form1"));
        QVERIFY(AppWindow::calls().empty());
        QCOMPARE(app.status(), QString());
    }

    void openCameraFillsEveryRow()
    {
        AppWindow app;
        SimCamInfo info{};
        // Reads the whole record, changes some fields and writes it back before the enumeration,
        // so the other rows keep the simulation's own values.
        simcam_get_camera(0, &info);
        // The version is shown as high byte, dot, low byte, two hexadecimal digits each: 0x0A05
        // becomes "0A.05".
        info.mcu1Version = 0x0A05;
        info.mcu2Version = 0x0100;
        info.sensorType = 0x00FF;
        info.mcu2SensorType = 0x0010;
        // All bits set, so the row shows whether the number is printed as unsigned: 4294967295 and
        // not -1.
        info.customFirmware = 0xFFFFFFFF;
        simcam_set_camera(0, &info);
        AppWindow::click(app->btn_enum);
        const auto seen = showInfo(app);
        QCOMPARE(seen["lb_vendor"], QString("Vexlo"));
        QCOMPARE(seen["lb_product"], QString("VLC-1024 (sim)"));
        QCOMPARE(seen["lb_serialno"], QString("SIM00001"));
        QCOMPARE(seen["lb_mcu1version"], QString("0A.05"));
        QCOMPARE(seen["lb_mcu2version"], QString("01.00"));
        QCOMPARE(seen["lb_pixel"], QString("1024"));
        QCOMPARE(seen["lb_sensor"], QString("0x00FF (SIM-TEST)"));
        QCOMPARE(seen["lb_mcu2sensor"], QString("0x0010 (SIM-CMOS 1024)"));
        QCOMPARE(seen["lb_mcu2packet"], QString("2048 Bytes"));
        QCOMPARE(seen["lb_custom"], QString("4294967295"));
        QCOMPARE(seen["lb_libversion"], QString("01.05"));
    }

    // A megabyte of a name and a sensor name with a line break: each row shows its text
    // at its bound, on one line.
    void libraryTextsAreShownAtTheirBound()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        const std::string megabyte(1 << 20, 'V');
        simcam_script_text("vx_getvendorname", megabyte.c_str(), -1);
        simcam_script_text("vx_getsensorname", "SIM\nCMOS", -1);
        const auto seen = showInfo(app);
        // The bound is 256 characters including the ellipsis, so 255 of the name remain.
        QCOMPARE(seen["lb_vendor"], QString(255, 'V') + QChar(0x2026));
        // The line break turns into U+FFFD, which keeps the row on one line. Just the end is
        // compared, since the row starts with the type's number.
        QVERIFY2(seen["lb_sensor"].endsWith(QString(" (SIM") + QChar(0xFFFD) + "CMOS)"), qPrintable(seen["lb_sensor"]));
    }

    void listedButNoneOpen()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        AppWindow::pick(app->cb_devices, 1);  // closes the open camera
        app->To_StatusBar("kept");
        // Drops the calls made by enumerating and closing, so the list at the end holds the
        // dialog's own calls.
        AppWindow::clearCalls();
        const auto seen = showInfo(app);
        QCOMPARE(seen["lb_product"], QString("VLC-2048 (sim)"));
        QCOMPARE(seen["lb_serialno"], QString("SIM00002"));
        QCOMPARE(seen["lb_mcu1version"], QString("01.04"));
        for (const char* name : {"lb_mcu2version", "lb_pixel", "lb_sensor", "lb_mcu2sensor", "lb_mcu2packet", "lb_custom"})
            QCOMPARE(seen[name], QString("???"));
        QCOMPARE(seen["lb_libversion"], QString("01.05"));
        QCOMPARE(app.status(), QString("kept"));
        // The exact order matters here, and so does the length: a failed query does not stop the
        // ones after it.
        QCOMPARE(AppWindow::calls(),
                 (Calls{"vx_getvendorname(1)", "vx_getproductname(1)", "vx_getserialnumber(1)", "vx_getmcu1version(1)",
                        "vx_getmcu2version(&,1000)", "vx_getsensortype(&,&,1000)", "vx_getmcu2sensortype(&,1000)",
                        "vx_getpacketlength(&,1000)", "vx_customfirmware(&,1000)", "vx_libversion()"}));
    }

    void eachFailedQueryDecidesOnlyItsLabels()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        simcam_script_result("vx_getmcu2sensortype", -4, 1);
        simcam_script_text("vx_getvendorname", nullptr, 1);
        const auto seen = showInfo(app);
        QCOMPARE(seen["lb_vendor"], QString(""));
        QCOMPARE(seen["lb_sensor"], QString("0x0010 (SIM-CMOS 1024)"));
        QCOMPARE(seen["lb_mcu2sensor"], QString("???"));
        QCOMPARE(seen["lb_mcu2packet"], QString("2048 Bytes"));
    }

    void reEnumeratedToNoneKeepsTheLibraryVersion()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        // This first showing fetches the library version, which the second one must still display.
        showInfo(app);
        // Makes the next enumeration find no devices.
        simcam_script_result("vx_enumdevices", 0, 1);
        AppWindow::click(app->btn_enum);
        AppWindow::clearCalls();
        const auto seen = showInfo(app);
        // The name is turned into a std::string so that its characters are compared; == on two
        // char pointers would compare addresses.
        for (const char* name : kValueLabels)
            QCOMPARE(seen[name], QString(name == std::string("lb_libversion") ? "01.05" : "---"));
        // No call was made, so the "01.05" is left over from the earlier showing.
        QVERIFY(AppWindow::calls().empty());
    }

    // Qt sends a show event again when a minimised window is restored: the dialog's
    // labels stay as they were while it is up, and only the next showing asks again.
    void nothingIsRefreshedWhileOpen()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        AppWindow::clearCalls();
        QString vendorWhileUp;
        ModalRecorder recorder;
        recorder.onDialog = [&](QDialog* dialog) {
            // Minimising and restoring brings the second show event while the dialog is still up.
            dialog->setWindowState(Qt::WindowMinimized);
            dialog->setWindowState(Qt::WindowNoState);
            // On failure QVERIFY returns from this lambda only. The vendor text then stays empty
            // and the comparison after the click fails too.
            QVERIFY(dialog->isVisible());
            vendorWhileUp = fminfo->lb_vendor->text();
        };
        AppWindow::click(app->btn_info);
        QCOMPARE(vendorWhileUp, QString("Vexlo"));
        QCOMPARE(AppWindow::calls("vx_libversion").size(), size_t(1));
        QCOMPARE(AppWindow::calls("vx_getvendorname").size(), size_t(1));

        AppWindow::click(app->btn_info);
        // The call list was not cleared in between, so two means exactly one more query for the
        // second showing.
        QCOMPARE(AppWindow::calls("vx_libversion").size(), size_t(2));
    }

    // The rows cover a letter digit, a zero low byte, the largest word and zero: both halves keep
    // two digits, in upper case.
    void versionAndSensorTexts_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("version");
        QTest::newRow("0x0A05") << 0x0A05 << "0A.05";
        QTest::newRow("0x0100") << 0x0100 << "01.00";
        QTest::newRow("0xFFFF") << 0xFFFF << "FF.FF";
        QTest::newRow("0") << 0 << "00.00";
    }
    void versionAndSensorTexts()
    {
        QFETCH(int, word);
        QFETCH(QString, version);
        QCOMPARE(VersionText(uint16_t(word)), version);
    }
};

QTEST_MAIN(TestInfo)
#include "tst_info.moc"
