// The settings panel: what each control sends, what it shows, and ReadSettings.
#include "apptest.h"

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void gainPositions_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::newRow("0") << 0 << "1.0000 V/V";
        QTest::newRow("1") << 1 << "1.0134 V/V";
        QTest::newRow("16") << 16 << "1.2685 V/V";
        QTest::newRow("32") << 32 << "1.7339 V/V";
        QTest::newRow("48") << 48 << "2.7391 V/V";
        QTest::newRow("62") << 62 << "5.5588 V/V";
        QTest::newRow("63") << 63 << "6.0000 V/V";
    }
    void gainPositions()
    {
        QFETCH(int, position);
        QFETCH(QString, label);
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        app->tb_gain->setValue(position == 0 ? 1 : 0);
        AppWindow::clearCalls();
        app->tb_gain->setValue(position);
        QCOMPARE(AppWindow::calls(), (Calls{"vx_setadcpga1(" + std::to_string(position) + ",1000)", "vx_geterrorstring(0)"}));
        QCOMPARE(app->lb_gain->text(), label);
        QCOMPARE(app.status(), QString("SET GAIN: OK"));
    }

    void gainWithoutCameraStillUpdatesTheLabel()
    {
        AppWindow app;
        app->tb_gain->setValue(32);
        QCOMPARE(app->lb_gain->text(), QString("1.7339 V/V"));
        QCOMPARE(app.status(), QString("SET GAIN: No device open"));
    }

    void everyDragStepWritesOnce()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        app->tb_gain->setFocus();
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(app->tb_gain, Qt::Key_Right);
        QCOMPARE(AppWindow::calls("vx_setadcpga1"),
                 (Calls{"vx_setadcpga1(1,1000)", "vx_setadcpga1(2,1000)", "vx_setadcpga1(3,1000)",
                        "vx_setadcpga1(4,1000)", "vx_setadcpga1(5,1000)"}));
        QCOMPARE(app->lb_gain->text(), QString("1.0708 V/V"));
    }

    void offsetPositions_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("label");
        QTest::newRow("-255") << -255 << 511 << "-300.0 mV";
        QTest::newRow("-251") << -251 << 507 << "-300.0 mV";
        QTest::newRow("-250") << -250 << 506 << "-300.0 mV";
        QTest::newRow("-1") << -1 << 257 << "-1.2 mV";
        QTest::newRow("0") << 0 << 0 << "0.0 mV";
        QTest::newRow("1") << 1 << 1 << "1.2 mV";
        QTest::newRow("250") << 250 << 250 << "300.0 mV";
        QTest::newRow("255") << 255 << 255 << "300.0 mV";
    }
    void offsetPositions()
    {
        QFETCH(int, position);
        QFETCH(int, word);
        QFETCH(QString, label);
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        app->tb_offset->setValue(position == 0 ? 1 : 0);
        AppWindow::clearCalls();
        app->tb_offset->setValue(position);
        QCOMPARE(AppWindow::calls("vx_set"), Calls{"vx_setadcoffset1(" + std::to_string(word) + ",1000)"});
        QCOMPARE(app->lb_offset->text(), label);
        QCOMPARE(app.status(), QString("SET OFFSET: OK"));
    }

    void fullScaleSendsTheRangeBit()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        AppWindow::pick(app->cb_fullscale, 1);
        QCOMPARE(AppWindow::calls("vx_set"), Calls{"vx_setadcconfig(128,1000)"});
        QCOMPARE(app.status(), QString("SET FULL SCALE: OK"));
        AppWindow::pick(app->cb_fullscale, 0);
        QCOMPARE(AppWindow::calls("vx_set").back(), std::string("vx_setadcconfig(0,1000)"));
        // Picking the entry already selected is no change: nothing is sent.
        AppWindow::clearCalls();
        AppWindow::pick(app->cb_fullscale, 0);
        QVERIFY(AppWindow::calls().empty());
    }

    void modeSwitches()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        AppWindow::pick(app->cb_mode, 2);
        QCOMPARE(AppWindow::calls("vx_set"), Calls{"vx_setmode(2,1000)"});
        QCOMPARE(app.status(), QString("SET MODE: OK"));
        app->btn_start->setText("Stop");
        AppWindow::pick(app->cb_mode, 1);
        QCOMPARE(app->btn_start->text(), QString("Stop"));
        AppWindow::pick(app->cb_mode, 0);
        QCOMPARE(app->btn_start->text(), QString("Start"));

        // A failed switch to One Shot leaves the caption.
        AppWindow::pick(app->cb_mode, 2);
        app->btn_start->setText("Stop");
        simcam_script_result("vx_setmode", -4, 1);
        AppWindow::pick(app->cb_mode, 0);
        QCOMPARE(app->btn_start->text(), QString("Stop"));
        QCOMPARE(app.status(), QString("SET MODE: Timeout"));
        QCOMPARE(app->cb_mode->currentIndex(), 0);  // nothing rolled back

        AppWindow::clearCalls();
        AppWindow::pick(app->cb_mode, 0);
        QVERIFY(AppWindow::calls().empty());
    }

    void startStop_data()
    {
        QTest::addColumn<int>("stateRead");
        QTest::addColumn<int>("stateSent");
        QTest::addColumn<QString>("caption");
        QTest::newRow("0") << 0 << 1 << "Stop";
        QTest::newRow("1") << 1 << 0 << "Start";
        QTest::newRow("2") << 2 << 1 << "Stop";
        QTest::newRow("3") << 3 << 0 << "Start";
    }
    void startStop()
    {
        QFETCH(int, stateRead);
        QFETCH(int, stateSent);
        QFETCH(QString, caption);
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        simcam_set_register("state", uint32_t(stateRead));
        app->To_StatusBar("before");
        AppWindow::click(app->btn_start);
        QCOMPARE(AppWindow::calls(), (Calls{"vx_getstate(&,1000)", "vx_setstate(" + std::to_string(stateSent) + ",1000)"}));
        QCOMPARE(app->btn_start->text(), caption);
        QCOMPARE(app.status(), QString("before"));
    }

    void startStopFailures()
    {
        AppWindow app;
        AppWindow::click(app->btn_start);
        QCOMPARE(app.status(), QString("GET STATE: No device open"));
        QCOMPARE(app->btn_start->text(), QString("Start"));
        QVERIFY(AppWindow::calls("vx_setstate").empty());

        QVERIFY(AppWindow::openCameraDirectly());
        simcam_script_result("vx_setstate", -4, 1);
        AppWindow::click(app->btn_start);
        QCOMPARE(app.status(), QString("SET STATE: Timeout"));
        QCOMPARE(app->btn_start->text(), QString("Start"));
    }

    void exposureTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sent");
        QTest::newRow("empty") << "" << "10000";
        QTest::newRow("not a number") << "abc" << "10000";
        QTest::newRow("blank") << " 500" << "10000";
        QTest::newRow("-1") << "-1" << "4294967295";
        QTest::newRow("max") << "2147483647" << "2147483647";
        QTest::newRow("beyond") << "2147483648" << "10000";
        QTest::newRow("plain") << "2500" << "2500";
    }
    void exposureTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, sent);
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        // With the read-back failing, the field shows exactly what was sent.
        simcam_script_result("vx_getinttime", -4, 1);
        app->ed_exptime->setText(text);
        AppWindow::click(app->btn_exptime);
        QCOMPARE(AppWindow::calls("vx_setinttime"), Calls{"vx_setinttime(" + sent.toStdString() + ",1000)"});
        QCOMPARE(app->ed_exptime->text(), sent);
        QCOMPARE(app.status(), QString("SET INT TIME: OK"));
        // With it succeeding, the field shows the camera's value.
        simcam_set_register("inttime", 1);
        app->ed_exptime->setText(text);
        AppWindow::click(app->btn_exptime);
        QCOMPARE(app->ed_exptime->text(), sent);
    }

    void failedExposureWriteShowsTheCameraValue()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        simcam_set_register("inttime", 777);
        simcam_script_result("vx_setinttime", -4, 1);
        app->ed_exptime->setText("1234");
        AppWindow::click(app->btn_exptime);
        QCOMPARE(AppWindow::calls(), (Calls{"vx_setinttime(1234,1000)", "vx_geterrorstring(-4)", "vx_getinttime(&,1000)"}));
        QCOMPARE(app->ed_exptime->text(), QString("777"));
        QCOMPARE(app.status(), QString("SET INT TIME: Timeout"));
    }

    void saveSettings()
    {
        AppWindow app;
        AppWindow::click(app->btn_savesettings);
        QCOMPARE(app.status(), QString("SAVE SETTINGS: No device open"));
        QVERIFY(AppWindow::openCameraDirectly());
        AppWindow::click(app->btn_savesettings);
        QCOMPARE(app.status(), QString("SAVE SETTINGS: OK"));
    }

    // A register read back moves its slider and label and writes nothing back.
    void readSliderRegister_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("label");
        QTest::newRow("gain 0") << "gain" << 0 << 0 << "1.0000 V/V";
        QTest::newRow("gain 32") << "gain" << 32 << 32 << "1.7339 V/V";
        QTest::newRow("gain 63") << "gain" << 63 << 63 << "6.0000 V/V";
        QTest::newRow("gain 64") << "gain" << 64 << 63 << "6.0000 V/V";
        QTest::newRow("gain 70") << "gain" << 70 << 63 << "6.0000 V/V";
        QTest::newRow("gain 75") << "gain" << 75 << 63 << "6.0000 V/V";
        QTest::newRow("gain 76") << "gain" << 76 << 63 << "1.0000 V/V";
        QTest::newRow("gain 1000") << "gain" << 1000 << 63 << "1.0000 V/V";
        QTest::newRow("gain 65535") << "gain" << 65535 << 63 << "1.0000 V/V";
        QTest::newRow("offset 256") << "offset" << 256 << 0 << "0.0 mV";
        QTest::newRow("offset 65535") << "offset" << 65535 << -255 << "-300.0 mV";
        QTest::newRow("offset 677") << "offset" << 677 << 165 << "198.0 mV";
        QTest::newRow("offset 257") << "offset" << 257 << -1 << "-1.2 mV";
    }
    void readSliderRegister()
    {
        QFETCH(QString, reg);
        QFETCH(int, word);
        QFETCH(int, position);
        QFETCH(QString, label);
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        QSlider* slider = reg == "gain" ? app->tb_gain : app->tb_offset;
        QLabel* shown = reg == "gain" ? app->lb_gain : app->lb_offset;
        slider->blockSignals(true);
        slider->setValue(10);  // no row expects 10: the read-back must move it
        slider->blockSignals(false);
        simcam_set_register(reg.toUtf8().constData(), uint32_t(word));
        app->ReadSettings();
        QCOMPARE(slider->value(), position);
        QCOMPARE(shown->text(), label);
        QVERIFY(AppWindow::calls("vx_set").empty());
    }

    void readListsAndCaption_data()
    {
        QTest::addColumn<QString>("reg");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("shown");
        QTest::newRow("config 128") << "adcconfig" << 128 << "4 V";
        QTest::newRow("config 65407") << "adcconfig" << 65407 << "2 V";
        QTest::newRow("mode 2") << "mode" << 2 << "Free Running";
        QTest::newRow("mode 3 kept") << "mode" << 3 << "Ext. Trigger";
        QTest::newRow("mode 7 kept") << "mode" << 7 << "Ext. Trigger";
        QTest::newRow("mode 4") << "mode" << 4 << "One Shot";
        QTest::newRow("state 0") << "state" << 0 << "Start";
        QTest::newRow("state 1") << "state" << 1 << "Stop";
        QTest::newRow("state 2") << "state" << 2 << "Stop";
        QTest::newRow("state 255") << "state" << 255 << "Stop";
        QTest::newRow("inttime") << "inttime" << -1 << "4294967295";
    }
    void readListsAndCaption()
    {
        QFETCH(QString, reg);
        QFETCH(int, value);
        QFETCH(QString, shown);
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        {
            const QSignalBlocker b1(app->cb_mode), b2(app->cb_fullscale);
            app->cb_mode->setCurrentIndex(1);
            app->cb_fullscale->setCurrentIndex(1);
        }
        app->btn_start->setText("?");
        QCOMPARE(simcam_set_register(qPrintable(reg), uint32_t(value)), 0);
        app->To_StatusBar("untouched");
        app->ReadSettings();
        const QString actual = reg == "adcconfig" ? app->cb_fullscale->currentText()
                             : reg == "mode"      ? app->cb_mode->currentText()
                             : reg == "state"     ? app->btn_start->text()
                                                  : app->ed_exptime->text();
        QCOMPARE(actual, shown);
        QCOMPARE(app.status(), QString("untouched"));
    }

    void readSettingsReadsInOrderAndWritesNothing()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        simcam_set_register("gain", 40);
        simcam_set_register("offset", 0x105);
        simcam_set_register("mode", 2);
        simcam_set_register("adcconfig", 128);
        app->To_StatusBar("untouched");
        app->ReadSettings();
        QCOMPARE(AppWindow::calls(), (Calls{"vx_getadcconfig(&,1000)", "vx_getadcpga1(&,1000)", "vx_getadcoffset1(&,1000)",
                                            "vx_getinttime(&,1000)", "vx_getstate(&,1000)", "vx_getmode(&,1000)"}));
        QCOMPARE(app.status(), QString("untouched"));
        QCOMPARE(app->tb_gain->value(), 40);
        QCOMPARE(app->tb_offset->value(), -5);
        QCOMPARE(app->lb_offset->text(), QString("-6.0 mV"));
        QCOMPARE(app->cb_mode->currentIndex(), 2);
        QCOMPARE(app->cb_fullscale->currentIndex(), 1);
        // The handlers are attached again afterwards.
        app->tb_gain->setValue(41);
        QCOMPARE(app.status(), QString("SET GAIN: OK"));
    }

    void readSettingsWithEveryReadFailingChangesNothing()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        for (const char* f : {"vx_getadcconfig", "vx_getadcpga1", "vx_getadcoffset1", "vx_getinttime", "vx_getstate", "vx_getmode"})
            simcam_script_result(f, -4, 1);
        simcam_set_register("gain", 40);
        app->ed_exptime->setText("typed");
        app->ReadSettings();
        QCOMPARE(AppWindow::calls().size(), size_t(6));
        QCOMPARE(app->tb_gain->value(), 0);
        QCOMPARE(app->lb_gain->text(), QString("0,0000 V/V"));
        QCOMPARE(app->lb_offset->text(), QString("0,0000 mV"));
        QCOMPARE(app->ed_exptime->text(), QString("typed"));
        QCOMPARE(app->btn_start->text(), QString("Start"));
        QCOMPARE(app->cb_mode->currentIndex(), 0);
        QCOMPARE(app->cb_fullscale->currentIndex(), 0);
        QCOMPARE(app.status(), QString());
    }
};

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
