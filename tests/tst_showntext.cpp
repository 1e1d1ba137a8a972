// Texts from outside the program as the window shows them: the camera library's texts
// and typed text quoted in a message keep their one line and their order, and their
// length is bounded; ordinary texts are shown as they are.
#include "camera/showntext.h"

#include <QTest>

#include <string>

namespace {
const QString fsi(QChar(0x2068)), pdi(QChar(0x2069)), rlo(QChar(0x202E)), rli(QChar(0x2067)), bad(QChar(0xFFFD)),
    cut(QChar(0x2026));
const QString clef = QString::fromUtf8("\xf0\x9d\x84\x9e");  // outside the BMP: a surrogate pair
}  // namespace

class TestShownText : public QObject {
    Q_OBJECT

private slots:
    void libraryTexts_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("a product name") << QByteArray("VLC-1024 (sim)") << "VLC-1024 (sim)";
        QTest::newRow("an error text") << QByteArray("Device not connected") << "Device not connected";
        QTest::newRow("Latin letters") << QByteArray("Caméra Über") << QString::fromUtf8("Caméra Über");
        QTest::newRow("empty") << QByteArray("") << "";
        QTest::newRow("line break") << QByteArray("Time\nout") << "Time" + bad + "out";
        QTest::newRow("tab, carriage return, DEL") << QByteArray("a\tb\rc\x7f") << "a" + bad + "b" + bad + "c" + bad;
        QTest::newRow("next line U+0085") << QByteArray("1\xc2\x85" "2") << "1" + bad + "2";
        QTest::newRow("line separator U+2028") << QByteArray("1\xe2\x80\xa8" "2") << "1" + bad + "2";
        QTest::newRow("paragraph separator U+2029") << QByteArray("1\xe2\x80\xa9" "2") << "1" + bad + "2";
        QTest::newRow("right-to-left override") << ("VLC-1024 " + rlo + "SIM").toUtf8() << fsi + "VLC-1024 " + rlo + "SIM" + pdi;
        QTest::newRow("Hebrew") << QByteArray("\xd7\x90\xd7\x91") << fsi + QString::fromUtf8("\xd7\x90\xd7\x91") + pdi;
        QTest::newRow("an isolate left open") << (rli + "7").toUtf8() << fsi + rli + "7" + pdi + pdi;
        QTest::newRow("a close it did not open") << ("1" + pdi + rlo + "2").toUtf8() << fsi + "1" + bad + rlo + "2" + pdi;
        QTest::newRow("malformed UTF-8") << QByteArray("a\xff" "b") << "a" + bad + "b";
        QTest::newRow("256 characters, whole") << QByteArray(256, 'x') << QString(256, 'x');
        QTest::newRow("257 characters, cut") << QByteArray(257, 'x') << QString(255, 'x') + cut;
        QTest::newRow("two-byte characters") << QString(600, QChar(0xE9)).toUtf8() << QString(255, QChar(0xE9)) + cut;
        QTest::newRow("pairs, cut between them") << clef.repeated(300).toUtf8() << clef.repeated(255) + cut;
        QTest::newRow("cut, then made visible") << QByteArray(300, '\n') << bad.repeated(255) + cut;
        QTest::newRow("an override past the cut") << (QString(300, 'a') + rlo).toUtf8() << QString(255, 'a') + cut;
    }
    void libraryTexts()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, shown);
        QCOMPARE(LibText(text.constData()), shown);
    }

    void aNullTextIsEmpty() { QCOMPARE(LibText(nullptr), QString()); }

    // A megabyte is read only up to the bound: the text shown is as long as any cut one,
    // and the read stops before the text's end (here an unterminated megabyte followed by
    // memory the read must never reach: the sanitizers would tell).
    void aMegabyteIsReadOnlyUpToTheBound()
    {
        std::string megabyte(1 << 20, 'M');
        QCOMPARE(LibText(megabyte.c_str()).size(), kMaxLibTextCharacters);
        std::vector<char> unterminated(4 * kMaxLibTextCharacters + 1, 'u');
        QCOMPARE(LibText(unterminated.data()), QString(255, 'u') + cut);
    }

    // Typed text quoted in a message: the same treatment, cut in the middle at 100.
    void quotedTexts_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("as typed") << "$12x" << "$12x";
        QTest::newRow("line separator") << "$12" + QString(QChar(0x2028)) + "34" << "$12" + bad + "34";
        QTest::newRow("paragraph separator") << "$12" + QString(QChar(0x2029)) + "34" << "$12" + bad + "34";
        QTest::newRow("101 characters") << QString(50, 'a') + "M" + QString(50, 'z') << QString(50, 'a') + cut + QString(49, 'z');
        QTest::newRow("pairs at the cut") << clef.repeated(101) << clef.repeated(50) + cut + clef.repeated(49);
    }
    void quotedTexts()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(QuotedText(typed), shown);
    }
};

QTEST_GUILESS_MAIN(TestShownText)
#include "tst_showntext.moc"
