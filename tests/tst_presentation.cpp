// The window as screen readers, dark themes and the information dialog's users get it:
// a name for every control, a readable plot on any palette, a fixed tool window.
#include "apptest.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QSlider>
#include <qcustomplot.h>

#include <cmath>

namespace {

double luminance(const QColor& c)
{
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Contrast ratio of two colours, 1 (none) to 21 (black on white).
double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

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

}  // namespace

class TestPresentation : public QObject {
    Q_OBJECT

private slots:
    // Every control a user can reach with the keyboard, in both windows, has a name that
    // is not its current value.
    void everyFocusableControlHasAName()
    {
        AppWindow app;
        fminfo->show();
        QVERIFY(QTest::qWaitForWindowExposed(fminfo));
        for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(fminfo)}) {
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->focusPolicy() == Qt::NoFocus || w->window() != window)
                    continue;
                const QString name = accessibleName(w);
                const QString label = w->objectName().isEmpty() ? QString(w->metaObject()->className()) : w->objectName();
                QVERIFY2(!name.trimmed().isEmpty(), qPrintable(label + " has no name"));
                QVERIFY2(name != currentValue(w), qPrintable(label + " is named by its value \"" + name + "\""));
            }
        }
        fminfo->hide();
    }

    void namesOfTheControls_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("device list") << "cb_devices" << "Camera";
        QTest::newRow("mode") << "cb_mode" << "Mode";
        QTest::newRow("exposure") << "ed_exptime" << QString::fromUtf8("Exposure time (\xc2\xb5s)");
        QTest::newRow("gain") << "tb_gain" << "Gain";
        QTest::newRow("offset") << "tb_offset" << "Offset";
        QTest::newRow("full scale") << "cb_fullscale" << "Full Scale";
        QTest::newRow("chart") << "Chart1" << "Line profile";
        QTest::newRow("I2C address") << "ed_slvaddr" << "I2C ADDR";
        QTest::newRow("status") << "StatusPanel0" << "Status";
        QTest::newRow("frame rate") << "StatusPanel1" << "Frame rate";
        QTest::newRow("pipe fill") << "StatusPanel2" << "Pipe fill";
    }
    void namesOfTheControls()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        AppWindow app;
        QWidget* w = Form1->findChild<QWidget*>(control);
        QVERIFY(w);
        QCOMPARE(accessibleName(w), name);
    }

    // A label that names a control is its buddy, in the same parent.
    void labelsAreBuddiesOfWhatTheyName_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("control");
        QTest::newRow("Mode") << "Label11" << "cb_mode";
        QTest::newRow("Gain") << "Label17" << "tb_gain";
        QTest::newRow("Offset") << "Label14" << "tb_offset";
        QTest::newRow("Full Scale") << "Label15" << "cb_fullscale";
        QTest::newRow("I2C ADDR") << "Label16" << "ed_slvaddr";
    }
    void labelsAreBuddiesOfWhatTheyName()
    {
        QFETCH(QString, label);
        QFETCH(QString, control);
        AppWindow app;
        auto* l = Form1->findChild<QLabel*>(label);
        QVERIFY(l);
        QVERIFY(l->buddy());
        QCOMPARE(l->buddy()->objectName(), control);
    }

    // The sliders describe themselves with the value text beside them, kept current.
    void slidersAreDescribedByTheirValueText()
    {
        AppWindow app;
        QVERIFY(AppWindow::openCameraDirectly());
        app->tb_gain->setValue(32);
        app->tb_offset->setValue(-10);
        QCOMPARE(accessibleDescription(app->tb_gain), app->lb_gain->text());
        QCOMPARE(accessibleDescription(app->tb_offset), app->lb_offset->text());
        QVERIFY(app->lb_gain->text().endsWith("V/V"));
        QVERIFY(app->lb_offset->text().endsWith("mV"));
        app->ReadSettings();
        QCOMPARE(accessibleDescription(app->tb_gain), app->lb_gain->text());
        QCOMPARE(accessibleDescription(app->tb_offset), app->lb_offset->text());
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
        const double trace = contrast(app->Chart1LineSeries1->pen().color(), background);
        const double grid = contrast(chart->xAxis->grid()->pen().color(), background);
        const double heading = contrast(title->textColor(), background);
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
