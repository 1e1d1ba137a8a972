// The camera's words: each register's meaning and text, against texts written out by
// hand, so that a changed formula shows as a changed text.
#include "camera/camerawords.h"

#include <QTest>

// Tests come in pairs: a slot named with _data fills the table and the slot of the same name runs
// once for each row. The columns are plain int and the casts to uint8_t or uint16_t stand at the
// calls, because QFETCH must name exactly the type that addColumn was given.
class TestCameraWords : public QObject {
    Q_OBJECT

private slots:
    // The rows sit on both sides of each change of unit: a size equal to the limit keeps the
    // smaller unit, and one byte more moves up. So 1024 stays in bytes and 1025 becomes 1.00 KB.
    // Negative sizes stay in bytes, however large.
    void sizeText_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("-1") << -1 << "-1 Bytes";
        QTest::newRow("min") << INT32_MIN << "-2147483648 Bytes";
        QTest::newRow("0") << 0 << "0 Bytes";
        QTest::newRow("1024") << 1024 << "1024 Bytes";
        QTest::newRow("1025") << 1025 << "1.00 KB";
        // 1152 / 1024 is exactly 1.125, so this row fixes how a tie rounds: up to 1.13, not to the
        // even digit 1.12.
        QTest::newRow("1152 tie") << 1152 << "1.13 KB";
        QTest::newRow("2048") << 2048 << "2.00 KB";
        QTest::newRow("1024000") << 1024000 << "1000.00 KB";
        QTest::newRow("1024001") << 1024001 << "1.00 MB";
        // Tells the MB divisor apart from 1024 * 1024: 1048576 / 1024000 is 1.024, shown as 1.02,
        // where a binary megabyte would give 1.00.
        QTest::newRow("1048576") << 1048576 << "1.02 MB";
        QTest::newRow("1024000000") << 1024000000 << "1000.00 MB";
        QTest::newRow("1024000001") << 1024000001 << "1.00 GB";
        // The GB divisor is 1024000000 in the same way: 2147483647 / 1024000000 is 2.097, shown as
        // 2.10.
        QTest::newRow("max") << INT32_MAX << "2.10 GB";
    }
    void sizeText()
    {
        QFETCH(int, size);
        QFETCH(QString, text);
        QCOMPARE(SizeText(size), text);
    }

    // What the slider's position writes and the label shows; a register read back is held
    // to the 1 to 6 V/V the register can mean.
    void gain_data()
    {
        QTest::addColumn<int>("reg");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("readBack");
        // The written texts fit 6 / (1 + 5 * (63 - reg) / 63). For 32 that is 6 / (1 + 155 / 63),
        // or 1.7339.
        QTest::newRow("0") << 0 << "1.0000 V/V" << "1.0000 V/V";
        QTest::newRow("1") << 1 << "1.0134 V/V" << "1.0134 V/V";
        QTest::newRow("32") << 32 << "1.7339 V/V" << "1.7339 V/V";
        QTest::newRow("62") << 62 << "5.5588 V/V" << "5.5588 V/V";
        QTest::newRow("63") << 63 << "6.0000 V/V" << "6.0000 V/V";
        // Above 63 the divisor shrinks towards zero and then turns negative: 75 gives 6 / (3 / 63)
        // = 126, and 76 gives 6 / (-2 / 63) = -189. Reading back holds the first to 6 and the
        // second to 1.
        QTest::newRow("75") << 75 << "126.0000 V/V" << "6.0000 V/V";
        QTest::newRow("76") << 76 << "-189.0000 V/V" << "1.0000 V/V";
    }
    void gain()
    {
        QFETCH(int, reg);
        QFETCH(QString, written);
        QFETCH(QString, readBack);
        QCOMPARE(GainText(GainValue(reg)), written);
        QCOMPARE(GainText(ShownGain(reg)), readBack);
    }

    // Sign and magnitude both ways; the text at 1.2 mV a step, held to +-300 mV.
    void offset_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << 0x000 << "0.0 mV";
        QTest::newRow("1") << 1 << 0x001 << "1.2 mV";
        // The sign is bit 8 and the magnitude the low eight bits, so -1 is 0x100 + 0x01 and not a
        // two's complement word.
        QTest::newRow("-1") << -1 << 0x101 << "-1.2 mV";
        QTest::newRow("165") << 165 << 0x0A5 << "198.0 mV";
        QTest::newRow("250") << 250 << 0x0FA << "300.0 mV";
        // 255 * 1.2 would be 306.0, so the text stops at 300.0, while the word still carries the
        // full 255.
        QTest::newRow("255") << 255 << 0x0FF << "300.0 mV";
        QTest::newRow("-255") << -255 << 0x1FF << "-300.0 mV";
    }
    void offset()
    {
        QFETCH(int, position);
        QFETCH(int, word);
        QFETCH(QString, text);
        QCOMPARE(int(OffsetWord(position)), word);
        // The word is turned back into the position it came from, so a change to one direction
        // alone fails here.
        QCOMPARE(OffsetPosition(uint16_t(word)), position);
        QCOMPARE(OffsetText(OffsetValue(position)), text);
    }

    // Bits above the sign are not looked at; "-0" reads as 0.
    void offsetWordReadBack_data()
    {
        QTest::addColumn<int>("word");
        QTest::addColumn<int>("position");
        QTest::newRow("minus zero") << 0x100 << 0;
        // In 0xFE05 bit 8 is clear, so the value is plus 5 although each bit above it is set.
        QTest::newRow("high bits") << 0xFE05 << 5;
        QTest::newRow("all bits") << 0xFFFF << -255;
    }
    void offsetWordReadBack()
    {
        QFETCH(int, word);
        QFETCH(int, position);
        QCOMPARE(OffsetPosition(uint16_t(word)), position);
    }

    void fullScale_data()
    {
        QTest::addColumn<int>("config");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "2 V";
        QTest::newRow("bit 7") << 0x80 << "4 V";
        // Together with the row before it, this shows that bit 7 alone decides: each other bit set
        // still reads as 2 V.
        QTest::newRow("all but bit 7") << 0xFF7F << "2 V";
        QTest::newRow("all") << 0xFFFF << "4 V";
    }
    void fullScale()
    {
        QFETCH(int, config);
        QFETCH(QString, name);
        QCOMPARE(QString(kFullScaleNames[FullScaleIndex(uint16_t(config))]), name);
    }

    // The way out: the index gives the register bit, and a voltage gives the index. A voltage that
    // is not on offer, such as 3, gives no index rather than the nearest one.
    void fullScaleWritten()
    {
        QCOMPARE(int(FullScaleWord(0)), 0x00);
        QCOMPARE(int(FullScaleWord(1)), 0x80);
        QCOMPARE(FullScaleIndexOfVolts(2), std::optional<int>(0));
        QCOMPARE(FullScaleIndexOfVolts(4), std::optional<int>(1));
        QCOMPARE(FullScaleIndexOfVolts(3), std::nullopt);
    }

    void mode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("name");
        QTest::newRow("0") << 0 << "One Shot";
        QTest::newRow("1") << 1 << "Ext. Trigger";
        QTest::newRow("2") << 2 << "Free Running";
        // 5 is binary 101 and its low two bits are 1. A mode whose low bits are 3 has no row here,
        // because mode() indexes the name table directly and 3 has no name.
        QTest::newRow("5: low bits") << 5 << "Ext. Trigger";
        QTest::newRow("6: low bits") << 6 << "Free Running";
    }
    void mode()
    {
        QFETCH(int, mode);
        QFETCH(QString, name);
        QCOMPARE(QString(kModeNames[ShownModeIndex(uint8_t(mode))]), name);
    }

    void modeWords()
    {
        QCOMPARE(ModeOfWord("one-shot"), std::optional<uint8_t>(0));
        QCOMPARE(ModeOfWord("ext-trigger"), std::optional<uint8_t>(1));
        QCOMPARE(ModeOfWord("free-running"), std::optional<uint8_t>(2));
        // The words are matched as they stand: the label shown for a mode is not accepted in place
        // of its word.
        QCOMPARE(ModeOfWord("Free Running"), std::nullopt);
        QCOMPARE(ModeOfWord(""), std::nullopt);
        QCOMPARE(ShownModeIndex(3), 3);  // no name: the callers say so
    }

    void i2cClock()
    {
        QCOMPARE(QString(kI2cClockNames[0]), QString("100 kHz"));
        QCOMPARE(QString(kI2cClockNames[1]), QString("400 kHz"));
        // The index found for a frequency is also the place of its name in kI2cClockNames, so the
        // two must keep the same order.
        QCOMPARE(I2cClockIndexOfKilohertz(100), std::optional<uint8_t>(0));
        QCOMPARE(I2cClockIndexOfKilohertz(400), std::optional<uint8_t>(1));
        QCOMPARE(I2cClockIndexOfKilohertz(200), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestCameraWords)
#include "tst_camerawords.moc"
