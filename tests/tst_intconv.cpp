// The program's integer conversion: exactly the accepted grammar, and its error text.
#include "camera/intconv_qstring.h"

#include <QTest>

namespace {
// The conversion error's message for `text`, or a note that there was none.
QString conversionMessage(const QString& text)
{
    try {
        // The value is dropped, since only the exception matters here. A text that converts falls
        // through to the note at the end, which equals none of the expected messages and so fails
        // the comparison.
        StrToInt(text);
    } catch (const EConvertError& e) {
        // The message is decoded as UTF-8, because it may hold the ellipsis, the isolate marks or
        // characters quoted from the text.
        return QString::fromUtf8(e.what());
    }
    return "<no conversion error>";
}
}  // namespace

// The accepted and the refused texts go through both StrToInt and StrToIntDef, so the two must
// agree on the grammar. The tests after them look at the wording of the error, and the last one at
// a caller that converts a string two digits at a time.
class TestIntConv : public QObject {
    Q_OBJECT

private slots:
    void accepted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("zero") << "0" << 0;
        QTest::newRow("plain") << "10000" << 10000;
        QTest::newRow("minus") << "-1" << -1;
        QTest::newRow("plus") << "+7" << 7;
        QTest::newRow("leading zeros") << "000123" << 123;
        QTest::newRow("max") << "2147483647" << INT32_MAX;
        QTest::newRow("min") << "-2147483648" << INT32_MIN;
        QTest::newRow("hex") << "$40" << 0x40;
        QTest::newRow("hex mixed case") << "$0a1B" << 0x0A1B;
        // Hex is read as a 32-bit pattern, not as a magnitude: FFFFFFFF is -1 and 80000000 is
        // INT32_MIN, though both exceed INT32_MAX as unsigned numbers.
        QTest::newRow("hex 32-bit pattern") << "$FFFFFFFF" << -1;
        // Nine digits are accepted here because leading zeros do not count. The refused table has
        // nine significant ones.
        QTest::newRow("hex leading zeros") << "$000000040" << 0x40;
        QTest::newRow("hex 8 digits") << "$80000000" << INT32_MIN;
    }
    void accepted()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(StrToInt(text), value);
        // No row has the value 42, so a text that wrongly fell back to the default would show.
        QCOMPARE(StrToIntDef(text, 42), value);
    }

    void refused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "";
        QTest::newRow("sign alone") << "-";
        QTest::newRow("leading blank") << " 1";
        QTest::newRow("trailing blank") << "1 ";
        QTest::newRow("inner blank") << "1 2";
        QTest::newRow("above max") << "2147483648";
        QTest::newRow("below min") << "-2147483649";
        // This is 2 to the power 32, which would become 0 if the conversion kept only the low 32
        // bits.
        QTest::newRow("huge") << "4294967296";
        QTest::newRow("letters") << "x";
        QTest::newRow("0x prefix") << "0x10";
        QTest::newRow("dollar alone") << "$";
        QTest::newRow("plus after dollar") << "$+1";
        QTest::newRow("minus after dollar") << "$-1";
        QTest::newRow("sign before dollar") << "-$1";
        QTest::newRow("9 significant hex digits") << "$123456789";
        QTest::newRow("bad hex digit") << "$4G";
        QTest::newRow("blank in hex") << "$ 2";
        QTest::newRow("double sign") << "--1";
        // Unicode counts this character as a decimal digit, so a digit test that is not limited to
        // ASCII would let it through.
        QTest::newRow("fullwidth digit") << QString::fromUtf8("\xef\xbc\x91");
        QTest::newRow("decimal point") << "1.0";
    }
    void refused()
    {
        QFETCH(QString, text);
        // No text in the table stands for 10000, so that result can only be the default.
        QCOMPARE(StrToIntDef(text, 10000), 10000);
        // These texts are short and hold nothing that has to be made visible or isolated, so each
        // is quoted unchanged, blanks included.
        QCOMPARE(conversionMessage(text), "\"" + text + "\" is an invalid integer");
    }

    // A long text is quoted with its middle elided, at most 100 characters in all, and
    // never cut inside a character; up to 100 it is quoted whole.
    void longTextsAreQuotedShort_data()
    {
        const QString e = QString::fromUtf8("\xc3\xa9");          // two UTF-8 bytes
        const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");  // four bytes, a surrogate pair
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("100 characters") << QString(100, 'x') << QString(100, 'x');
        QTest::newRow("$ and 99 characters") << "$" + QString(99, 'g') << "$" + QString(99, 'g');
        // 101 characters are one too many: the first 50 and the last 49 stay around the ellipsis,
        // 100 in all. The M and one z go.
        QTest::newRow("101 characters") << QString(50, 'a') + "M" + QString(50, 'z')
                                        << QString(50, 'a') + QChar(0x2026) + QString(49, 'z');
        // The dollar sign is one of the first 50, which leaves room for 49 digits after it.
        QTest::newRow("$ counts") << "$" + QString(100, 'g') << "$" + QString(49, 'g') + QChar(0x2026) + QString(49, 'g');
        QTest::newRow("two-byte characters") << e.repeated(300) << e.repeated(50) + QChar(0x2026) + e.repeated(49);
        // Each clef takes two QString units and four UTF-8 bytes but counts as one character.
        // Counting units or bytes would cut at another place, perhaps inside a pair.
        QTest::newRow("four-byte characters") << clef.repeated(101) << clef.repeated(50) + QChar(0x2026) + clef.repeated(49);
        QTest::newRow("a megabyte") << "$" + QString(1 << 20, 'q') << "$" + QString(49, 'q') + QChar(0x2026) + QString(49, 'q');
    }
    void longTextsAreQuotedShort()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(conversionMessage(text), "\"" + quoted + "\" is an invalid integer");
    }

    // Whatever the text holds, the message is one line that ends with " is an invalid
    // integer": control characters are made visible, and a text that can turn the writing
    // direction is isolated, every isolate it opens closed.
    void messagesKeepTheirShape_data()
    {
        const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), rlo(QChar(0x202E)), rli(QChar(0x2067)), bad(QChar(0xFFFD));
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        // The text is put together from parts because a string literal converted to QString would
        // end at the NUL.
        QTest::newRow("NUL") << QString("4") + QChar(0) + "0" << QString("4") + bad + "0";
        QTest::newRow("line break, tab, DEL") << "1\n2\t3\x7f" << QString("1") + bad + "2" + bad + "3" + bad;
        QTest::newRow("C1 control") << QString("5") + QChar(0x85) << QString("5") + bad;
        QTest::newRow("line separator") << "$12" + QString(QChar(0x2028)) + "34" << "$12" + bad + "34";
        QTest::newRow("paragraph separator") << "$12" + QString(QChar(0x2029)) + "34" << "$12" + bad + "34";
        QTest::newRow("right-to-left override") << QString("1") + rlo + "2" << fsi + "1" + rlo + "2" + pdi;
        QTest::newRow("Hebrew") << QString::fromUtf8("\xd7\x90\xd7\x91") << fsi + QString::fromUtf8("\xd7\x90\xd7\x91") + pdi;
        QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("\xd9\xa3") << fsi + QString::fromUtf8("\xd9\xa3") + pdi;
        // The isolate inside the text needs a close of its own before the one that ends the
        // quotation, hence two closes at the end.
        QTest::newRow("an isolate left open") << rli + "7" << fsi + rli + "7" + pdi + pdi;
        // Left as it is, this close would end the isolate around the quotation early and let the
        // override after it act on the rest of the message. It is therefore replaced, while the
        // override stays.
        QTest::newRow("a close it did not open") << QString("1") + pdi + rlo + "2" << fsi + "1" + bad + rlo + "2" + pdi;
        QTest::newRow("Latin text as it is") << QString::fromUtf8("$\xc3\xa9") << QString::fromUtf8("$\xc3\xa9");
        // Of 120 characters the first 50 and the last 49 are kept. The 50 are all NUL and show as
        // 50 replacement characters, and 11 of the 60 z are gone.
        QTest::newRow("cut, then made visible") << QString(60, QChar(0)) + QString(60, 'z')
                                                 << bad.repeated(50) + QChar(0x2026) + QString(49, 'z');
    }
    void messagesKeepTheirShape()
    {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(conversionMessage(text), "\"" + quoted + "\" is an invalid integer");
    }

    // Each pair is converted as a hex number with a dollar sign put before it, which is why the
    // messages quote a "$" that the input does not have. A last character without a partner is
    // ignored, even one that is no hex digit.
    void hexPairs_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("00") << QByteArray("00") << QByteArray::fromHex("00") << "";
        QTest::newRow("odd tail never looked at") << QByteArray("0AZ") << QByteArray::fromHex("0A") << "";
        QTest::newRow("one character") << QByteArray("7") << QByteArray() << "";
        QTest::newRow("empty") << QByteArray() << QByteArray() << "";
        // The pairs are "01", " 0" and a lone "2". The first converts, the second throws, and so
        // no bytes are returned at all.
        QTest::newRow("blank pair") << QByteArray("01 02") << QByteArray() << "\"$ 0\" is an invalid integer";
        QTest::newRow("sign in a pair") << QByteArray("-1") << QByteArray() << "\"$-1\" is an invalid integer";
    }
    void hexPairs()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        try {
            const std::vector<uint8_t> got = HexPairsToBytes(Utf8View(text));
            // Reached only when nothing was thrown, so a row that expects an error fails here.
            QVERIFY(error.isEmpty());
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), qsizetype(got.size())), bytes);
        } catch (const EConvertError& e) {
            // An exception in a row that expects none is compared with the empty text and fails
            // too. In the error rows the bytes column is not looked at.
            QCOMPARE(QString::fromUtf8(e.what()), error);
        }
    }
};

QTEST_GUILESS_MAIN(TestIntConv)
#include "tst_intconv.moc"
