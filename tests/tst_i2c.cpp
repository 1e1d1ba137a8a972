// The I2C page: conversions, bytes on the bus, the read log, status and clock.
#include "apptest.h"

#include <QLineEdit>

#include <QPlainTextEdit>

namespace {
// Returns the bytes of the last write as the simulated camera recorded them. The buffer of 70000
// bytes is larger than the longest transfer sent here (65535), and the returned count cuts it to
// size. A negative count gives an empty vector. The address pointer may stay null when a test
// needs just the bytes.
std::vector<uint8_t> lastWrite(uint8_t* address = nullptr)
{
    std::vector<uint8_t> data(70000);
    const int32_t n = simcam_last_i2c_write(address, data.data(), int32_t(data.size()));
    data.resize(n < 0 ? 0 : size_t(n));
    return data;
}

// Splitting an empty string gives a list with one empty entry, so an empty log is caught first and
// counts as no lines. The row with count 0 in counts() depends on this.
QStringList memoLines(const QPlainTextEdit* memo)
{
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}
}  // namespace

// The tests put text into the page's fields, click its buttons, and then compare what the user
// sees (status bar, status label, log, error boxes) with the library calls the simulated camera
// recorded. Test functions build their own AppWindow, so field contents and labels start from
// their initial values.
class TestI2c : public QObject {
    Q_OBJECT

    void showPage(AppWindow& app) { app->PageControl1->setCurrentIndex(1); }

private slots:
    // An empty "sent" column means that no write may reach the library. A status of "before" means
    // that the handler stopped on a conversion error and left the status bar as the test had set
    // it.
    void writeDataTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("00") << "00" << QByteArray::fromHex("00") << "I2C WRITE: OK" << "";
        QTest::newRow("0A1b") << "0A1b" << QByteArray::fromHex("0A1B") << "I2C WRITE: OK" << "";
        // Characters are taken in pairs: "12" becomes one byte and the odd "3" is dropped without
        // an error.
        QTest::newRow("123") << "123" << QByteArray::fromHex("12") << "I2C WRITE: OK" << "";
        QTest::newRow("ABCDE") << "ABCDE" << QByteArray::fromHex("ABCD") << "I2C WRITE: OK" << "";
        // The odd last character is not converted, so even a Z there raises no error.
        QTest::newRow("0AZ") << "0AZ" << QByteArray::fromHex("0A") << "I2C WRITE: OK" << "";
        // One character makes no full pair. That leaves zero bytes, which is a length error and
        // not a conversion error.
        QTest::newRow("7") << "7" << QByteArray() << "ERROR - INVALID I2C LENGTH" << "";
        QTest::newRow("empty") << "" << QByteArray() << "ERROR - INVALID I2C LENGTH" << "";
        // The pairs are "01", " 0" and a left-over "2". The second pair fails, and the byte
        // already converted from the first is not sent either.
        QTest::newRow("01 02") << "01 02" << QByteArray() << "before" << "\"$ 0\" is an invalid integer";
        QTest::newRow("0G") << "0G" << QByteArray() << "before" << "\"$0G\" is an invalid integer";
        // The character takes two UTF-8 bytes, so it forms one pair by itself: pairs are cut from
        // the UTF-8 bytes, not from the characters. The message still quotes it as a whole
        // character.
        QTest::newRow("two-byte character") << QString::fromUtf8("\xc3\xa9") << QByteArray() << "before"
                                            << QString::fromUtf8("\"$\xc3\xa9\" is an invalid integer");
    }
    void writeDataTexts()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, sent);
        QFETCH(QString, status);
        QFETCH(QString, error);
        AppWindow app;
        ModalRecorder boxes;
        showPage(app);
        // With no camera open, a valid write would end in "No device open" instead of OK.
        QVERIFY(AppWindow::openCameraDirectly());
        // A marker text: if it is still there after the click, the handler wrote nothing to the
        // status bar.
        app->To_StatusBar("before");
        app->ed_i2cdata->setText(text);
        AppWindow::click(app->btn_i2cwrite);
        QCOMPARE(app.status(), status);
        QCOMPARE(boxes.texts(), error.isEmpty() ? QStringList() : QStringList{error});
        const Calls writes = AppWindow::calls("vx_writei2c");
        if (sent.isEmpty()) {
            QVERIFY(writes.empty());
            // "---" is the label's initial text, which a refused write must leave in place.
            QCOMPARE(app->lb_i2cstat->text(), QString("---"));
        } else {
            QCOMPARE(writes.size(), size_t(1));
            uint8_t address = 0;
            const auto bytes = lastWrite(&address);
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())), sent);
            // The test leaves the address field alone, so this also pins its initial content,
            // hexadecimal 40.
            QCOMPARE(int(address), 0x40);
            QCOMPARE(app->lb_i2cstat->text(), QString("I2C OK"));
        }
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("address");  // -1: conversion error
        QTest::newRow("40") << "40" << 0x40;
        // The text is read as hexadecimal and cut to its low byte: 0x140 becomes 0x40. In the same
        // way FFFFFFFF becomes 0xFF.
        QTest::newRow("140") << "140" << 0x40;
        QTest::newRow("FF") << "FF" << 0xFF;
        QTest::newRow("FFFFFFFF") << "FFFFFFFF" << 0xFF;
        // Nine digits are accepted here because leading zeros do not count towards the limit of
        // eight. "123456789" below has nine significant digits and is refused.
        QTest::newRow("000000040") << "000000040" << 0x40;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("123456789") << "123456789" << -1;
        QTest::newRow("4G") << "4G" << -1;
        // The handler puts a $ in front of the field's text, so the conversion sees "$0x40" and
        // fails at the x. "+40" fails because no sign may follow the $.
        QTest::newRow("0x40") << "0x40" << -1;
        QTest::newRow("+40") << "+40" << -1;
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(int, address);
        AppWindow app;
        ModalRecorder boxes;
        showPage(app);
        app->ed_slvaddr->setText(text);
        // Read and write must treat the address alike, so both buttons run through the same
        // checks. No camera is opened: the library call is recorded even when it fails.
        for (QPushButton* button : {app->btn_i2cread, app->btn_i2cwrite}) {
            // Clearing inside the loop makes the counts below belong to this button's click alone.
            AppWindow::clearCalls();
            app->To_StatusBar("before");
            AppWindow::click(button);
            const Calls calls = AppWindow::calls(button == app->btn_i2cread ? "vx_readi2c" : "vx_writei2c");
            if (address < 0) {
                QVERIFY(AppWindow::calls().empty());
                QCOMPARE(app.status(), QString("before"));
                // The recorder keeps the boxes of both clicks, so the last one belongs to this
                // button.
                QCOMPARE(boxes.texts().last(), "\"$" + text + "\" is an invalid integer");
            } else {
                QCOMPARE(calls.size(), size_t(1));
                // rfind with position 0 tests for a prefix, such as "vx_readi2c(64,". The
                // arguments after the address differ between read and write and are left out of
                // the comparison.
                QVERIFY2(calls[0].rfind("vx_" + std::string(button == app->btn_i2cread ? "read" : "write") + "i2c(" +
                                            std::to_string(address) + ",", 0) == 0, calls[0].c_str());
            }
        }
    }

    // Both fields are bad: "7" would give the length error and "xy" the conversion error. Just the
    // address is reported, and the empty status shows that the length check was not reached.
    void invalidAddressComesBeforeTheLengthCheck()
    {
        AppWindow app;
        ModalRecorder boxes;
        showPage(app);
        app->ed_i2cdata->setText("7");
        app->ed_slvaddr->setText("xy");
        AppWindow::click(app->btn_i2cwrite);
        QCOMPARE(boxes.texts(), QStringList{"\"$xy\" is an invalid integer"});
        QCOMPARE(app.status(), QString());
    }

    // A megabyte pasted into the address or the count field: the error box quotes a
    // short excerpt, and the handler sends nothing.
    void hugeTextGivesAShortErrorBox_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("address") << "ed_slvaddr";
        QTest::newRow("count") << "ed_i2ccnt";
    }
    void hugeTextGivesAShortErrorBox()
    {
        QFETCH(QString, field);
        AppWindow app;
        ModalRecorder boxes;
        showPage(app);
        const QString huge = QString(1 << 20, 'z');
        app->findChild<QLineEdit*>(field)->setText(huge);
        QCOMPARE(app->findChild<QLineEdit*>(field)->text().size(), huge.size());  // no field limits its text
        AppWindow::clearCalls();
        AppWindow::click(app->btn_i2cread);
        // One box for one click: the handler stops at the first conversion that fails.
        QCOMPARE(boxes.texts().size(), 1);
        // The address is converted with a $ in front, the count as typed. The $ takes one of the
        // 100 quoted characters: "$" and 49 z, the ellipsis, 49 z. For the count it is 50 z, the
        // ellipsis, 49 z.
        const QString prefix = field == "ed_slvaddr" ? "$" : "";
        QCOMPARE(boxes.texts().first(), "\"" + prefix + QString(49 + (prefix.isEmpty() ? 1 : 0), 'z') + QChar(0x2026) +
                                             QString(49, 'z') + "\" is an invalid integer");
        QVERIFY(AppWindow::calls("vx_readi2c").empty());
    }

    void counts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requested");  // -1: conversion error
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("0") << "0" << 0;
        // The count is cut to its low 16 bits: -1 becomes 65535, and 65536 (0x10000) becomes 0.
        QTest::newRow("-1") << "-1" << 65535;
        QTest::newRow("65536") << "65536" << 0;
        QTest::newRow("x") << "x" << -1;
        // This value does not fit in 32 bits, so the conversion refuses it before any cut to 16
        // bits.
        QTest::newRow("4294967296") << "4294967296" << -1;
        // The count is decimal unless the user types the $ himself; the address field is
        // hexadecimal without it.
        QTest::newRow("$10") << "$10" << 16;
    }
    // The field's whole text, a NUL made visible, in a box that ends as it should.
    void aNulInAFieldIsShownInTheWholeMessage()
    {
        AppWindow app;
        ModalRecorder boxes;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        // Three characters with a NUL in the middle. A message built from a zero-terminated string
        // would stop after the 4.
        app->ed_i2ccnt->setText(QString("4") + QChar(0) + "0");
        AppWindow::click(app->btn_i2cread);
        QCOMPARE(boxes.texts(), QStringList{QString("\"4") + QChar(0xFFFD) + "0\" is an invalid integer"});
    }
    void counts()
    {
        QFETCH(QString, text);
        QFETCH(int, requested);
        AppWindow app;
        ModalRecorder boxes;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        app->ed_i2ccnt->setText(text);
        app->ed_slvaddr->setText("zz");  // the count is converted first
        AppWindow::click(app->btn_i2cread);
        if (requested < 0) {
            // The address is bad as well, yet the count's error is the single box.
            QCOMPARE(boxes.texts(), QStringList{"\"" + text + "\" is an invalid integer"});
            return;
        }
        // With a good count, the same click gets as far as the address and reports that instead.
        QCOMPARE(boxes.texts(), QStringList{"\"$zz\" is an invalid integer"});
        app->ed_slvaddr->setText("48");
        AppWindow::click(app->btn_i2cread);
        // The address 48 is hexadecimal, so 72 is expected. The list holds a single call, which
        // also shows that the first click, with the bad address, sent nothing.
        QCOMPARE(AppWindow::calls("vx_readi2c"), Calls{"vx_readi2c(72,&" + std::to_string(requested) + ",&,1000)"});
        QCOMPARE(app.status(), QString("I2C READ: OK"));
        // Reading zero bytes succeeds and updates the status, but adds no line to the log.
        QCOMPARE(memoLines(app->i2cmemo).size(), requested > 0 ? 1 : 0);
        QCOMPARE(app->lb_i2cstat->text(), QString("I2C OK"));
        // A byte is shown as "0x", two digits and a blank, five characters in all: 16 bytes give a
        // line of 80.
        if (requested > 0)
            QCOMPARE(memoLines(app->i2cmemo)[0].size(), requested * 5);
    }

    void readLines()
    {
        AppWindow app;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        app->ed_i2cdata->setText("1000407FA5");  // register 0x10: 00 40 7F A5
        AppWindow::click(app->btn_i2cwrite);
        // A write of the register number alone moves the read position back to 0x10, because the
        // write before it carried data.
        app->ed_i2cdata->setText("10");
        AppWindow::click(app->btn_i2cwrite);
        app->ed_i2ccnt->setText("1");
        AppWindow::click(app->btn_i2cread);
        app->ed_i2ccnt->setText("3");
        AppWindow::click(app->btn_i2cread);
        // One line per read, and the second read goes on where the first stopped: first 00, then
        // 40 7F A5. The blank after the last byte is part of the line.
        QCOMPARE(memoLines(app->i2cmemo), (QStringList{"0x00 ", "0x40 0x7F 0xA5 "}));
        // A failed read leaves the label and the log alone.
        app->lb_i2cstat->setText("kept");
        // The simulated bus fails transfers to address 0x22, for reads and writes alike.
        app->ed_slvaddr->setText("22");
        AppWindow::click(app->btn_i2cread);
        QCOMPARE(app.status(), QString("I2C READ: I2C transfer failed"));
        QCOMPARE(app->lb_i2cstat->text(), QString("kept"));
        QCOMPARE(memoLines(app->i2cmemo).size(), 2);
        // A failed write still shows the status byte.
        AppWindow::click(app->btn_i2cwrite);
        QCOMPARE(app.status(), QString("I2C WRITE: I2C transfer failed"));
        QCOMPARE(app->lb_i2cstat->text(), QString("I2C ADDRESS NACK"));
        // Clear: the log goes, nothing else changes.
        app->To_StatusBar("before");
        AppWindow::clearCalls();
        AppWindow::click(app->btn_clear);
        QCOMPARE(app->i2cmemo->toPlainText(), QString());
        QCOMPARE(app.status(), QString("before"));
        QVERIFY(AppWindow::calls().empty());
        QCOMPARE(app->lb_i2cstat->text(), QString("I2C ADDRESS NACK"));
    }

    // The handlers do not check for an open camera themselves. They call the library and show its
    // error behind their own prefix.
    void withoutCameraEveryButtonCallsTheLibrary()
    {
        AppWindow app;
        showPage(app);
        const std::pair<QPushButton*, QString> cases[] = {
            {app->btn_i2cwrite, "I2C WRITE: No device open"}, {app->btn_i2cread, "I2C READ: No device open"},
            {app->btn_geti2cstat, "GET I2C STAT: No device open"}, {app->btn_getscl, "GET SCL FREQ: No device open"},
            {app->btn_setscl, "SET SCL FREQ: No device open"}};
        for (const auto& [button, status] : cases) {
            AppWindow::click(button);
            QCOMPARE(app.status(), status);
        }
        // The fields' initial contents give address 0x40, 64 in decimal, and a length of one byte
        // for both transfers.
        QCOMPARE(AppWindow::calls("vx_writei2c"), Calls{"vx_writei2c(64,&,1,&,1000)"});
        QCOMPARE(AppWindow::calls("vx_readi2c"), Calls{"vx_readi2c(64,&1,&,1000)"});
        QCOMPARE(app->lb_i2cstat->text(), QString("???"));  // the failed status query
    }

    void busStatus()
    {
        AppWindow app;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        simcam_set_register("i2cstat", 3);
        AppWindow::click(app->btn_geti2cstat);
        QCOMPARE(app->lb_i2cstat->text(), QString("I2C DATA NACK"));
        QCOMPARE(app.status(), QString("GET I2C STAT: OK"));
        simcam_script_result("vx_geti2cstat", -4, 1);
        AppWindow::click(app->btn_geti2cstat);
        QCOMPARE(app->lb_i2cstat->text(), QString("???"));
        QCOMPARE(app.status(), QString("GET I2C STAT: Timeout"));
    }

    void getScl_data()
    {
        QTest::addColumn<int>("reported");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("shown");
        QTest::newRow("0") << 0 << 0 << "100 kHz";
        QTest::newRow("1") << 1 << 0 << "400 kHz";
        // The list has entries for 0 and 1. Another reported value leaves the selection as it was.
        QTest::newRow("2 kept") << 2 << 0 << "400 kHz";
        QTest::newRow("255 kept") << 255 << 0 << "400 kHz";
        // The reported 0 would select 100 kHz, but a failed call's value must not be used.
        QTest::newRow("failure kept") << 0 << -4 << "400 kHz";
    }
    void getScl()
    {
        QFETCH(int, reported);
        QFETCH(int, result);
        QFETCH(QString, shown);
        AppWindow app;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        // Starting at 400 kHz makes the row for 0 prove a change and the "kept" rows prove that
        // nothing moved.
        app->cb_i2cfreq->setCurrentIndex(1);
        simcam_set_register("i2cfreq", uint32_t(reported));
        if (result)
            simcam_script_result("vx_geti2cfreq", result, 1);
        AppWindow::click(app->btn_getscl);
        QCOMPARE(app->cb_i2cfreq->currentText(), shown);
        QCOMPARE(app.status(), "GET SCL FREQ: " + QString(vx_geterrorstring(result)));
    }

    void setSclSendsTheListIndex()
    {
        AppWindow app;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        AppWindow::pick(app->cb_i2cfreq, 1);
        // Choosing an entry sends nothing; the clock changes when the Set button is clicked.
        QVERIFY(AppWindow::calls().empty());
        AppWindow::click(app->btn_setscl);
        // The library gets the list index, 1, and not the frequency of 400.
        QCOMPARE(AppWindow::calls("vx_seti2cfreq"), Calls{"vx_seti2cfreq(1,1000)"});
        QCOMPARE(app.status(), QString("SET SCL FREQ: OK"));
    }

    void longTransfersStayInBounds_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("64") << 64;
        QTest::newRow("65") << 65;
        QTest::newRow("1000") << 1000;
        // The largest length a 16-bit count can hold. The next test goes one byte beyond it.
        QTest::newRow("65535") << 65535;
    }
    void longTransfersStayInBounds()
    {
        QFETCH(int, bytes);
        AppWindow app;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        // The first byte is the register number, so bytes - 1 data bytes make a transfer of
        // exactly the wanted length.
        app->ed_i2cdata->setText("00" + QString("5A").repeated(bytes - 1));
        AppWindow::click(app->btn_i2cwrite);
        QCOMPARE(app.status(), QString("I2C WRITE: OK"));
        QCOMPARE(int(lastWrite().size()), bytes);
        // Sets the read position back to register 0 before the read, as in readLines().
        app->ed_i2cdata->setText("00");
        AppWindow::click(app->btn_i2cwrite);
        app->ed_i2ccnt->setText(QString::number(bytes));
        AppWindow::click(app->btn_i2cread);
        QCOMPARE(app.status(), QString("I2C READ: OK"));
        QCOMPARE(memoLines(app->i2cmemo).last().size(), bytes * 5);
    }

    // 65536 bytes would become 0 in a 16-bit count, so the length has to be checked before it is
    // narrowed. Too long and too short share one message.
    void moreThan65535DataBytesAreRefused()
    {
        AppWindow app;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        app->ed_i2cdata->setText(QString("5A").repeated(65536));
        QCOMPARE(app->ed_i2cdata->text().size(), 131072);  // no field limits its text
        AppWindow::click(app->btn_i2cwrite);
        QCOMPARE(app.status(), QString("ERROR - INVALID I2C LENGTH"));
        QVERIFY(AppWindow::calls("vx_writei2c").empty());
    }

    void reportedCountBeyondTheBufferShowsOnlyTheBuffer()
    {
        AppWindow app;
        showPage(app);
        QVERIFY(AppWindow::openCameraDirectly());
        app->ed_i2ccnt->setText("2");
        // The library claims 500 bytes for a request of 2. The log must stop at the 2 bytes asked
        // for, 10 characters, or it would read past the end of the buffer.
        simcam_script_i2c_reported(500);
        AppWindow::click(app->btn_i2cread);
        QCOMPARE(memoLines(app->i2cmemo).size(), 1);
        QCOMPARE(memoLines(app->i2cmemo)[0].size(), 10);
    }

    // With tabChangesFocus set, the Tab key moves on to the next widget. By default a
    // QPlainTextEdit takes the key as input and holds the keyboard focus.
    void memoPassesTabOn()
    {
        AppWindow app;
        QVERIFY(app->i2cmemo->tabChangesFocus());
        QCOMPARE(app->i2cmemo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(app->i2cmemo->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }
};

// These tests need widgets, so the macro creates a full QApplication. The moc file is included
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestI2c)
#include "tst_i2c.moc"
