// The window as screen readers, dark themes and the information dialog's users get it:
// a name for every control, a readable plot on any palette, a fixed tool window.
#include "apptest.h"

#include "support/contrast.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QSlider>
#include <qcustomplot.h>

#include <cmath>

namespace {

QString accessibleName(QObject* object)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(QAccessible::Name) : QString("<no interface>");
}

QString accessibleDescription(QObject* object)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    return a ? a->text(QAccessible::Description) : QString("<no interface>");
}

// The text of the label a control is tied to (labelled-by), or nothing.
QString labelledBy(QObject* object)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(object);
    if (!a)
        return "<no interface>";
    const auto labels = a->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

// What a control shows as its value, which is no name.
QString currentValue(QWidget* w)
{
    if (auto* combo = qobject_cast<QComboBox*>(w))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(w))
        return edit->text();
    if (auto* slider = qobject_cast<QSlider*>(w))
        return QString::number(slider->value());
    return {};
}

QPalette paletteOf(const QColor& window, const QColor& text)
{
    QPalette palette = QApplication::palette();
    for (auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
        palette.setColor(role, window);
    for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
        palette.setColor(role, text);
    palette.setColor(QPalette::Mid, window.lightness() > 128 ? window.darker(150) : window.lighter(150));
    return palette;
}

// Where each control of the settings column and the I2C page stands in the form (in its
// parent), at the default 9 pt font: exactly there. A label sized to its text has a
// place without a size.
const QMap<QString, QRect>& formGeometry()
{
    static const QMap<QString, QRect> geometry{
        {"btn_start", {56, 8, 75, 25}},        {"Label11", {8, 47, 40, 21}},
        {"cb_mode", {56, 40, 120, 29}},        {"btn_exptime", {8, 73, 75, 25}},
        {"ed_exptime", {88, 71, 64, 33}},      {"Label13", {160, 80, 17, 21}},
        {"tb_gain", {8, 112, 168, 46}},        {"Label17", {8, 160, 33, 21}},
        {"lb_gain", {64, 160, 78, 21}},        {"tb_offset", {8, 192, 168, 46}},
        {"Label14", {8, 240, 42, 21}},         {"lb_offset", {64, 240, 76, 21}},
        {"Label15", {8, 272, 69, 21}},         {"cb_fullscale", {88, 264, 64, 29}},
        {"btn_savesettings", {32, 312, 113, 25}}, {"btn_i2cwrite", {8, 24, 75, 25}},
        {"ed_i2cdata", {96, 22, 384, 27}},     {"btn_i2cread", {8, 56, 75, 25}},
        {"ed_i2ccnt", {96, 54, 80, 27}},       {"btn_geti2cstat", {8, 88, 75, 25}},
        {"lb_i2cstat", {96, 92, 0, 0}},     {"cb_i2cfreq", {380, 54, 100, 27}},
        {"btn_setscl", {216, 56, 75, 25}},     {"btn_getscl", {296, 56, 75, 25}},
        {"Label16", {512, 25, 0, 0}},        {"ed_slvaddr", {584, 22, 40, 27}},
        {"btn_clear", {549, 92, 75, 25}}};
    return geometry;
}

// Where a control stands against its place in the form: empty when exactly there. A
// place without a size (a label sized to its text) is checked for its position only.
QString Misplacement(const QWidget* w, const QRect& given)
{
    const QRect now = w->geometry();
    const bool sized = given.width() > 0;
    if (now.topLeft() == given.topLeft() && (!sized || now.size() == given.size()))
        return {};
    return QString("%1 at %2,%3 %4x%5, placed at %6,%7%8")
        .arg(w->objectName()).arg(now.x()).arg(now.y()).arg(now.width()).arg(now.height())
        .arg(given.x()).arg(given.y())
        .arg(sized ? QString(" %1x%2").arg(given.width()).arg(given.height()) : QString());
}

}  // namespace

class TestPresentation : public QObject {
    Q_OBJECT

private slots:
    // Desktop fonts from 9 to 16 pt: every caption and value is whole, no two controls of
    // an area overlap, and the window at its minimum size holds them all. At 9 pt every
    // control stands where the form puts it.
    void textsFitTheDesktopFont_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("12 pt (the Pi's desktop)") << 12;
        QTest::newRow("16 pt") << 16;
    }
    void textsFitTheDesktopFont()
    {
        QFETCH(int, points);
        // The places are those of the form's font: DejaVu Sans, the font the program's
        // packages bring, also where the desktop's default font is another.
        const ApplicationFontSize font(points, QStringLiteral("DejaVu Sans"));
        QCOMPARE(QFontInfo(QApplication::font()).family(), QString("DejaVu Sans"));
        {
            AppWindow app;
            app->resize(app->minimumSize());
            QVERIFY(QTest::qWaitForWindowExposed(Form1));
            AppWindow::click(app->btn_enum);  // the device list holds its entries
            QApplication::processEvents();
            if (points == 9) {
                QCOMPARE(app->minimumSize(), QSize(750, 450));
                QCOMPARE(app->Panel2->width(), 184);
            }
            QStringList misplaced;
            for (int page = 0; page < 2; ++page) {
                app->PageControl1->setCurrentIndex(page);
                QApplication::processEvents();
                QWidget* area = page == 0 ? static_cast<QWidget*>(app->Panel2) : app->I2cControls;
                const QList<QWidget*> controls = area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly) +
                                                 app->Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
                for (QWidget* w : controls) {
                    const QString cut = cutText(w);
                    QVERIFY2(cut.isEmpty(), qPrintable(w->objectName() + ": " + cut));
                    const QRect inWindow(w->mapTo(Form1, QPoint(0, 0)), w->size());
                    QVERIFY2(Form1->rect().contains(inWindow), qPrintable(w->objectName() + " is outside the window"));
                    for (QWidget* other : controls)
                        if (other != w && other->parentWidget() == w->parentWidget())
                            QVERIFY2(!w->geometry().intersects(other->geometry()),
                                     qPrintable(w->objectName() + " overlaps " + other->objectName()));
                    if (points == 9 && formGeometry().contains(w->objectName())) {
                        const QString wrong = Misplacement(w, formGeometry()[w->objectName()]);
                        if (!wrong.isEmpty())
                            misplaced += wrong;
                    }
                }
            }
            QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced.join("; ")));
        }
    }

    // Every control a user can reach with the keyboard, in both windows, has a name that
    // is not merely its current value. A combo box is named by its current item, as Qt
    // does on Linux: it says what it is in its description, or, while it is empty, by its
    // name; a label naming it would be read instead of its item.
    void everyFocusableControlHasAName()
    {
        AppWindow app;
        fminfo->show();
        QVERIFY(QTest::qWaitForWindowExposed(fminfo));
        for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(fminfo)}) {
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->focusPolicy() == Qt::NoFocus || w->window() != window)
                    continue;
                const QString label = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
                if (auto* list = qobject_cast<QComboBox*>(w)) {
                    QVERIFY2(labelledBy(w).isEmpty(), qPrintable(label + " is named by a label, not its item"));
                    QVERIFY2(!accessibleDescription(w).isEmpty() || (list->count() == 0 && !accessibleName(w).isEmpty()),
                             qPrintable(label + " does not say what it is"));
                    continue;
                }
                const QString name = accessibleName(w);
                QVERIFY2(!name.trimmed().isEmpty(), qPrintable(label + " has no name"));
                QVERIFY2(name != currentValue(w), qPrintable(label + " is named by its value \"" + name + "\""));
            }
        }
        fminfo->hide();
    }

    // What a screen reader reads of each control: its name (for a combo box and a status
    // text what it shows), its description, and the label it is tied to.
    void namesOfTheControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("label");
        QTest::newRow("device list, empty") << "cb_devices" << "Camera" << "" << "";
        QTest::newRow("mode") << "cb_mode" << "One Shot" << "Mode" << "";
        QTest::newRow("exposure") << "ed_exptime" << QString::fromUtf8("Exposure time (\xc2\xb5s)") << "" << "";
        QTest::newRow("gain, before a camera") << "tb_gain" << "Gain 0.0000 V/V" << "" << "";
        QTest::newRow("offset, before a camera") << "tb_offset" << "Offset 0.0 mV" << "" << "";
        QTest::newRow("full scale") << "cb_fullscale" << "2 V" << "Full Scale" << "";
        QTest::newRow("chart") << "Chart1" << "Line profile" << "1024 pixels; no frame shown yet" << "";
        QTest::newRow("pages") << "PageControl1" << "Pages" << "" << "";
        QTest::newRow("I2C address") << "ed_slvaddr" << "I2C ADDR" << "" << "I2C ADDR";
        QTest::newRow("SCL frequency") << "cb_i2cfreq" << "100 kHz" << "SCL frequency" << "";
        QTest::newRow("I2C status") << "lb_i2cstat" << "---" << "I2C status" << "";
        QTest::newRow("status") << "StatusPanel0" << "" << "Status" << "";
        QTest::newRow("frame rate") << "StatusPanel1" << "FPS: 0" << "Frame rate" << "";
        QTest::newRow("pipe fill") << "StatusPanel2" << "MEM: 0" << "Pipe fill" << "";
    }
    void namesOfTheControls()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(QString, label);
        AppWindow app;
        QWidget* w = Form1->findChild<QWidget*>(control);
        QVERIFY(w);
        QCOMPARE(accessibleName(w), name);
        QCOMPARE(accessibleDescription(w), description);
        QCOMPARE(labelledBy(w), label);
    }

    // A status text read as it changes: the panel's name is its text.
    void statusTextsAreReadAsTheyChange()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        QCOMPARE(accessibleName(app->StatusPanels[0]), QString("OPEN DEVICE: OK"));
        app->ShowRateAndPipeFill(19998, 19997, 2048);
        QCOMPARE(accessibleName(app->StatusPanels[1]), QString("FPS: 19998 (19997)"));
        QCOMPARE(accessibleName(app->StatusPanels[2]), QString("MEM: 2.00 KB"));
    }

    // A label that names a field is its buddy, in the same parent. The labels of the
    // lists and sliders name nothing: Orca would read a label instead of the list's item
    // or the slider's reading.
    void labelsAreBuddiesOfWhatTheyName_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("control");
        QTest::newRow("Mode") << "Label11" << "";
        QTest::newRow("Gain") << "Label17" << "";
        QTest::newRow("Offset") << "Label14" << "";
        QTest::newRow("Full Scale") << "Label15" << "";
        QTest::newRow("I2C ADDR") << "Label16" << "ed_slvaddr";
    }
    void labelsAreBuddiesOfWhatTheyName()
    {
        QFETCH(QString, label);
        QFETCH(QString, control);
        AppWindow app;
        auto* l = Form1->findChild<QLabel*>(label);
        QVERIFY(l);
        QCOMPARE(l->buddy() ? l->buddy()->objectName() : QString(), control);
    }

    // A slider is named by its caption and the reading beside it, kept current, and has no
    // raw position for a screen reader to speak first.
    void slidersAreNamedByTheirReading()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        app->tb_gain->setValue(32);
        app->tb_offset->setValue(-10);
        QCOMPARE(accessibleName(app->tb_gain), "Gain " + app->lb_gain->text());
        QCOMPARE(accessibleName(app->tb_offset), "Offset " + app->lb_offset->text());
        QVERIFY(app->lb_gain->text().endsWith("V/V"));
        QVERIFY(app->lb_offset->text().endsWith("mV"));
        app->ReadSettings();
        QCOMPARE(accessibleName(app->tb_gain), "Gain " + app->lb_gain->text());
        QCOMPARE(accessibleName(app->tb_offset), "Offset " + app->lb_offset->text());
        QAccessibleInterface* slider = QAccessible::queryAccessibleInterface(app->tb_gain);
        QCOMPARE(slider->role(), QAccessible::Slider);
        QVERIFY(slider->valueInterface() == nullptr);
    }

    // The trace, grid and title stand out from the plot's background on a light and on a
    // dark palette, also after a change of palette while running.
    void plotContrast_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(0xEF, 0xEF, 0xEF) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(0x35, 0x35, 0x35) << QColor(0xEE, 0xEE, 0xEE);
        QTest::newRow("black") << QColor(Qt::black) << QColor(Qt::white);
    }
    void plotContrast()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        AppWindow app;
        app->setPalette(paletteOf(window, text));
        QCustomPlot* chart = app->Chart1;
        chart->replot();
        const QColor background = chart->grab().toImage().pixelColor(2, 2);
        QCOMPARE(background, window);
        auto* title = qobject_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0));
        const double trace = ContrastRatio(app->Chart1LineSeries1->pen().color(), background);
        const double grid = ContrastRatio(chart->xAxis->grid()->pen().color(), background);
        const double heading = ContrastRatio(title->textColor(), background);
        QVERIFY2(trace >= 3.0, qPrintable(QString("trace %1").arg(trace)));
        QVERIFY2(grid >= 1.5, qPrintable(QString("grid %1").arg(grid)));
        QVERIFY2(heading >= 3.0, qPrintable(QString("title %1").arg(heading)));
        QCOMPARE(chart->yAxis->grid()->pen().color(), chart->xAxis->grid()->pen().color());
    }

    // On the default light palette the plot looks as it always has.
    void lightPlotAsBefore()
    {
        AppWindow app;
        app->setPalette(paletteOf(QColor(0xEF, 0xEF, 0xEF), Qt::black));
        QCOMPARE(app->Chart1LineSeries1->pen().color().rgb(), QColor(0xC0, 0x10, 0x10).rgb());
        auto* title = qobject_cast<QCPTextElement*>(app->Chart1->plotLayout()->element(0, 0));
        QCOMPARE(title->textColor().rgb(), QColor(0x3D, 0x82, 0xF0).rgb());
    }

    // The information dialog: a tool window of fixed size with no maximise button, closed
    // by Enter, Space and Esc on its focused Close button.
    void informationDialogWindow()
    {
        AppWindow app;
        const Qt::WindowFlags flags = fminfo->windowFlags();
        QVERIFY(flags.testFlag(Qt::Tool));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(fminfo->minimumSize(), fminfo->maximumSize());
    }
    void informationDialogClosesFromTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void informationDialogClosesFromTheKeyboard()
    {
        QFETCH(int, key);
        AppWindow app;
        fminfo->show();
        QVERIFY(QTest::qWaitForWindowActive(fminfo));
        fminfo->btn_close->setFocus();
        QTest::keyClick(fminfo->btn_close, Qt::Key(key));
        QTRY_VERIFY(!fminfo->isVisible());
    }
};

QTEST_MAIN(TestPresentation)
#include "tst_presentation.moc"
