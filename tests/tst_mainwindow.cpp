// Start-up, layout, the status line, the size text and the default error handler.
#include "apptest.h"

#include "support/contrast.h"
#include "support/defaulterror.h"

#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <qcustomplot.h>

#include <clocale>
#include <cmath>
#include <stdexcept>

namespace {

// Hue is in degrees and saturation runs from 0 to 255. A grey has no hue, which Qt reports as -1,
// so it fails the first comparison.
bool isBlue(const QColor& c) { return c.hslHue() >= 200 && c.hslHue() <= 240 && c.hslSaturation() > 128; }

}  // namespace

// Except for the locale check, each test builds an AppWindow of its own and reads the real widgets
// through it, so no test depends on what an earlier one left behind. Tests that measure geometry
// or paints first wait until the window is exposed, because layouts and paint events are settled
// only then.
class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    void runsInTheLocaleItWasGiven()
    {
        // The numbers below are checked in a locale with a decimal comma; make sure the
        // process really is in it, or the checks would prove nothing.
        const QByteArray wanted = qgetenv("VEXLO_TEST_LOCALE");
        if (wanted.isEmpty())
            QSKIP("run without a test locale");
        // Called with a null pointer, setlocale changes nothing and only returns the name in
        // force.
        QCOMPARE(QByteArray(std::setlocale(LC_NUMERIC, nullptr)), wanted);
        QCOMPARE(QByteArray(std::localeconv()->decimal_point), QByteArray(","));
    }

    void startUpState()
    {
        AppWindow app;
        QCOMPARE(app.status(), QString());
        QCOMPARE(app.panel(1), QString("FPS: 0"));
        QCOMPARE(app.panel(2), QString("MEM: 0"));
        QCOMPARE(app->windowTitle(), QString("Vexlo - libvexlopi.so - Example for Raspberry"));
        QCOMPARE(app->btn_open->text(), QString("Open"));
        // An empty combo box has the current index -1. Nothing is listed until the devices are
        // asked for.
        QCOMPARE(app->cb_devices->count(), 0);
        QCOMPARE(app->cb_devices->currentIndex(), -1);
        QCOMPARE(app->cb_mode->currentText(), QString("One Shot"));
        QCOMPARE(app->cb_fullscale->currentText(), QString("2 V"));
        QCOMPARE(app->cb_i2cfreq->currentText(), QString("100 kHz"));
        QCOMPARE(app->PageControl1->currentWidget(), app->TabSheet5);
        QCOMPARE(app->PageControl1->tabText(0), QString("Camera"));
        QCOMPARE(app->PageControl1->tabText(1), QString("I2C"));
        QCOMPARE(app->btn_start->text(), QString("Start"));
        QCOMPARE(app->ed_exptime->text(), QString("10000"));
        // This start text has a comma where GainText writes a point, as in 1.0000 V/V. It is
        // compared character for character.
        QCOMPARE(app->lb_gain->text(), QString("0,0000 V/V"));
        QCOMPARE(app->lb_offset->text(), QString("0,0000 mV"));
        QCOMPARE(app->tb_gain->minimum(), 0);
        QCOMPARE(app->tb_gain->maximum(), 63);
        QCOMPARE(app->tb_offset->minimum(), -255);
        QCOMPARE(app->tb_offset->maximum(), 255);
        QCOMPARE(app->ed_i2cdata->text(), QString("00"));
        QCOMPARE(app->ed_slvaddr->text(), QString("40"));
        QCOMPARE(app->ed_i2ccnt->text(), QString("1"));
        QCOMPARE(app->lb_i2cstat->text(), QString("---"));
        QCOMPARE(app->i2cmemo->toPlainText(), QString());
        // These two values are the arguments of the vx_initialize call that the next test expects.
        QCOMPARE(PipeSize, 1024000);
        QCOMPARE(PacketLength, 2048);
        QCOMPARE(int(wPixelCount), 1024);
        QCOMPARE(int(wSensorType), 0);
        QVERIFY(CamThread == nullptr);
    }

    void libraryInitialisedOnceBeforeAnythingElse()
    {
        AppWindow app;
        const Calls calls = AppWindow::calls();
        // The whole list is compared, so a second initialisation, or any other recorded call
        // before or after it, fails as well.
        QCOMPARE(calls, Calls{"vx_initialize(1024000,2048)"});
    }

    void plotStartsFlatOverTheFirst1024Pixels()
    {
        AppWindow app;
        QCOMPARE(app.seriesCount(), 1024);
        int x = 0;
        // The plot keeps its points sorted by key, so counting x along with them proves that the
        // keys are 0 to 1023 without a gap or a duplicate.
        for (const QCPGraphData& p : *app->Chart1LineSeries1->data()) {
            QCOMPARE(p.key, double(x++));
            QCOMPARE(p.value, 1.0);
        }
        QCOMPARE(app->Chart1LineSeries1->objectName(), QString("Chart1LineSeries1"));
        QCOMPARE(app->Chart1->graphCount(), 1);
    }

    // The chart takes its colours from the window's palette, light or dark; its blue
    // title reads on both.
    void chartFollowsThePalette_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::newRow("light") << QColor(0xEF, 0xEF, 0xEF) << QColor(Qt::black);
        QTest::newRow("dark") << QColor(0x35, 0x35, 0x35) << QColor(0xEE, 0xEE, 0xEE);
    }
    void chartFollowsThePalette()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        AppWindow app;
        // Starts from the window's present palette, so that the roles not set below keep their
        // colours.
        QPalette palette = app->palette();
        for (auto role : {QPalette::Window, QPalette::Button})
            palette.setColor(role, window);
        for (auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(role, text);
        // The grid colour has to differ from the background in both cases: a light window gets a
        // darker shade and a dark one a lighter shade.
        palette.setColor(QPalette::Mid, window.lightness() > 128 ? window.darker(150) : window.lighter(150));
        app->setPalette(palette);
        QCustomPlot* chart = app->Chart1;
        chart->replot();
        // A pixel this close to the corner lies outside the axes and the title, so it shows the
        // bare background.
        QCOMPARE(chart->grab().toImage().pixelColor(2, 2), window);
        for (QCPAxis* axis : {chart->xAxis, chart->yAxis}) {
            QCOMPARE(axis->tickLabelColor(), text);
            QCOMPARE(axis->labelColor(), text);
            QCOMPARE(axis->basePen().color(), text);
            QCOMPARE(axis->grid()->pen().color(), palette.color(QPalette::Mid));
        }
        auto* title = qobject_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0));
        // The title keeps its blue whatever the palette, so its readability is measured against
        // each background instead of its colour being compared with the text's.
        QVERIFY2(ContrastRatio(title->textColor(), window) >= 3.0, qPrintable(QString::number(ContrastRatio(title->textColor(), window))));
    }

    void chartHasFixedAxes()
    {
        AppWindow app;
        QCustomPlot* chart = app->Chart1;
        // The axis spans 2048 pixels although the start-up trace has 1024 points, so that trace
        // fills only the left half.
        QCOMPARE(chart->xAxis->range(), QCPRange(0, 2047));
        QCOMPARE(chart->yAxis->range(), QCPRange(0, 65535));
        QCOMPARE(chart->xAxis->label(), QString("Pixel"));
        QCOMPARE(chart->yAxis->label(), QString("Count"));
        QVERIFY(!chart->xAxis->subTicks());
        QVERIFY(!chart->yAxis->subTicks());
        auto* title = qobject_cast<QCPTextElement*>(chart->plotLayout()->element(0, 0));
        QVERIFY(title);
        QCOMPARE(title->text(), QString("Vexlo"));
        QVERIFY(isBlue(title->textColor()));
        // With no interactions enabled, the user cannot drag or zoom the fixed ranges away.
        QCOMPARE(chart->interactions(), QCP::Interactions());
        // New data never rescales the axes.
        app->Chart1LineSeries1->data()->begin()->value = 1e6;
        // The sample just set lies far above the axis end of 65535, so a replot that adapted the
        // range would show in the next line.
        chart->replot();
        QCOMPARE(chart->yAxis->range(), QCPRange(0, 65535));
    }

    void pixelAxisMarksAtMost100PixelsApart_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("minimum") << 750;
        QTest::newRow("wide") << 1400;
        QTest::newRow("very wide") << 2500;
    }
    void pixelAxisMarksAtMost100PixelsApart()
    {
        QFETCH(int, width);
        AppWindow app;
        app->resize(width, 600);
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // The tick positions depend on the axis width and are worked out during a replot, so they
        // are read only after one at the new size.
        app->Chart1->replot();
        QCPAxis* x = app->Chart1->xAxis;
        const QVector<double> ticks = x->tickVector();
        // With fewer than two ticks the loop below would check nothing and pass.
        QVERIFY(ticks.size() >= 2);
        for (int i = 1; i < ticks.size(); ++i)
            QVERIFY2(x->coordToPixel(ticks[i]) - x->coordToPixel(ticks[i - 1]) <= 100.0,
                     qPrintable(QString::number(x->coordToPixel(ticks[i]) - x->coordToPixel(ticks[i - 1]))));
    }

    void minimumSizeHoldsEveryControl()
    {
        AppWindow app;
        QCOMPARE(app->minimumSize(), QSize(750, 450));
        // Asks for less than the minimum, and Qt holds the window to 750 by 450, the tightest case
        // for the controls.
        app->resize(100, 100);
        QCOMPARE(app->size(), QSize(750, 450));
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        for (int page = 0; page < 2; ++page) {
            app->PageControl1->setCurrentIndex(page);
            // Lets the page just selected be laid out before its controls are measured.
            QApplication::processEvents();
            const QRect window = app->rect();
            for (QWidget* w : app->findChildren<QWidget*>()) {
                // Controls on the other page are not visible and get their turn in the other pass.
                // Widgets without a name, or with a name starting with "qt_", are Qt's own inner
                // parts, such as a scroll area's viewport.
                if (!w->isVisible() || w->objectName().isEmpty() || w->objectName().startsWith("qt_"))
                    continue;
                // A widget's position is relative to its parent, so it is mapped to the window
                // before the comparison. Form1 must be an ancestor of the widget for mapTo to
                // work.
                const QRect r(w->mapTo(Form1, QPoint(0, 0)), w->size());
                QVERIFY2(window.contains(r), qPrintable(w->objectName()));
            }
        }
    }

    void wideningGivesTheChartTheSpace()
    {
        AppWindow app;
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // The distance from the right edge of btn_info to the right edge of the window. It is a
        // lambda because it is measured again after the resize.
        const auto rightGap = [&] { return app->width() - app->btn_info->mapTo(Form1, QPoint(app->btn_info->width(), 0)).x(); };
        const int gap = rightGap();
        const int chartWidth = app->Chart1->width();
        app->resize(1050, 650);
        // A window system may carry out a resize later, so the width is waited for rather than
        // compared once.
        QTRY_COMPARE(app->width(), 1050);
        QApplication::processEvents();
        QCOMPARE(rightGap(), gap);
        QCOMPARE(app->Panel2->width(), 184);
        QCOMPARE(app->Panel1->height(), 48);
        // The window grows from 750 to 1050 while Panel2 keeps its 184, so all 300 new pixels must
        // reach the chart.
        QCOMPARE(app->Chart1->width(), chartWidth + 300);
        app->PageControl1->setCurrentIndex(1);
        QApplication::processEvents();
        QCOMPARE(app->i2cmemo->height(), 229);
        // The memo's lower edge, mapped to its page, meets the bottom of the page, so the memo
        // takes up the height left under the other controls.
        QCOMPARE(app->i2cmemo->mapTo(app->TabSheet1, QPoint(0, app->i2cmemo->height())).y(), app->TabSheet1->height());
        QCOMPARE(app->i2cmemo->width(), app->TabSheet1->width());
    }

    // One chain for the whole window, walked with real key presses: the top bar left to
    // right, the page tabs, the visible page's controls, and round to the start again.
    void tabChain_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QStringList>("pageOrder");
        QTest::newRow("Camera") << 0
            << QStringList{"btn_start", "cb_mode", "btn_exptime", "ed_exptime", "tb_gain", "tb_offset", "cb_fullscale",
                           "btn_savesettings"};
        // From i2cmemo, Tab has to move on to btn_geti2cstat instead of typing a tab character
        // into the text.
        QTest::newRow("I2C") << 1
            << QStringList{"btn_i2cwrite", "ed_i2cdata", "btn_i2cread", "ed_i2ccnt", "i2cmemo", "btn_geti2cstat",
                           "cb_i2cfreq", "btn_setscl", "btn_getscl", "ed_slvaddr", "btn_clear"};
    }
    void tabChain()
    {
        QFETCH(int, page);
        QFETCH(QStringList, pageOrder);
        AppWindow app;
        app->PageControl1->setCurrentIndex(page);
        app->activateWindow();
        // Only an active window has a focus widget that key presses can reach.
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        // The first name is repeated at the end, so the walk also proves that the last control of
        // the page leads back to the top bar.
        const QStringList chain = QStringList{"btn_enum", "cb_devices", "btn_open", "btn_info", "tab bar"} + pageOrder +
                                  QStringList{"btn_enum"};
        const auto focused = [] {
            QWidget* w = QApplication::focusWidget();
            if (!w)
                return QString("(none)");
            // The tab bar is created inside the tab widget, so it is recognised by its class and
            // not by an object name.
            return qobject_cast<QTabBar*>(w) ? QString("tab bar") : w->objectName();
        };

        app->btn_enum->setFocus(Qt::OtherFocusReason);
        QCOMPARE(focused(), chain.first());
        for (qsizetype i = 1; i < chain.size(); ++i) {
            // Each key goes to the widget that has the focus at that moment, as it would from a
            // keyboard, so one wrong step shows at once with its number.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY2(focused() == chain[i], qPrintable(QString("Tab %1: %2, expected %3").arg(i).arg(focused(), chain[i])));
        }
        // The forward walk ended on the repeated btn_enum, the last entry, so the way back starts
        // one before it: on the Camera page that is entry 12 of 0 to 13, btn_savesettings.
        for (qsizetype i = chain.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QVERIFY2(focused() == chain[i],
                     qPrintable(QString("Shift+Tab to %1: %2, expected %3").arg(i).arg(focused(), chain[i])));
        }
        // Passing through the tab bar must not have switched the page.
        QCOMPARE(app->PageControl1->currentIndex(), page);
    }

    void statusPanels()
    {
        AppWindow app;
        QCOMPARE(app->StatusPanels[0]->width(), 350);
        QCOMPARE(app->StatusPanels[1]->width(), 150);
        QVERIFY(app->StatusPanels[2]->width() >= 50);
        QCOMPARE(app->StatusBar1->height(), 23);
        // The text holds markup on purpose: the panel has to show the tags as characters and not
        // turn them into bold type.
        app->To_StatusBar("<b>1</b> SET GAIN: OK");
        QCOMPARE(app.status(), QString("<b>1</b> SET GAIN: OK"));
        QCOMPARE(app->StatusPanels[0]->textFormat(), Qt::PlainText);
        // A null string clears the first panel and leaves the other two as they were.
        app->To_StatusBar(QString());
        QCOMPARE(app.status(), QString());
        QCOMPARE(app.panel(1), QString("FPS: 0"));
        QCOMPARE(app.panel(2), QString("MEM: 0"));
    }

    // A display update with a new rate and the same pipe fill repaints the rate panel
    // and no other panel; a new pipe fill repaints that panel too.
    void panelsRepaintOnlyForANewText_data()
    {
        QTest::addColumn<int>("bytesAvailable");
        QTest::addColumn<QStringList>("repainted");
        QTest::newRow("same pipe fill") << 0 << QStringList{"StatusPanel1"};
        QTest::newRow("new pipe fill") << 45056 << QStringList{"StatusPanel1", "StatusPanel2"};
    }
    void panelsRepaintOnlyForANewText()
    {
        QFETCH(int, bytesAvailable);
        QFETCH(QStringList, repainted);
        AppWindow app;
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        // Gives the panels a first text, and the events processed next paint it, so that the
        // recorder created afterwards sees only the second update.
        app->ShowRateAndPipeFill(19998, 19997, 0);
        QCoreApplication::processEvents();
        PaintRecorder painted(app->StatusBar1);
        // The rate goes from 19998 to 19990 in both rows, so panel 1 always has a new text. The
        // pipe fill is 0 again in the first row, which leaves panel 2 with the text it had.
        app->ShowRateAndPipeFill(19990, 19996, bytesAvailable);
        QCoreApplication::processEvents();
        // A second round delivers what the first one may have posted.
        QCoreApplication::processEvents();
        // The status bar itself paints only the background under a panel being repainted.
        QCOMPARE(painted.names().filter(QRegularExpression("^StatusPanel")), repainted);
        // The first number is the first argument and the one in brackets the second.
        QCOMPARE(app.panel(1), QString("FPS: 19990 (19996)"));
    }

    // The empty overlay shares the axes' buffer: the chart looks exactly as it does with
    // the overlay in a buffer of its own, for a trace at zero, full scale and the marks.
    void sharedLayerBufferLeavesThePictureAsItWas()
    {
        AppWindow app;
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        auto& points = *app->Chart1LineSeries1->data();
        int i = 0;
        // A staircase with steps 40 points wide, from 0 up to 70000, which is held to 65535. After
        // 320 points it starts again at 0, so the trace touches both the bottom and the top of the
        // axis.
        for (auto& point : points)
            point.value = std::min(65535.0, double((i++ / 40) % 8) * 10000.0);
        QCPLayer* overlay = app->Chart1->layer("overlay");
        // In logical mode a layer draws into the paint buffer of its neighbour. This confirms the
        // starting point, without which the two pictures would be made in the same way.
        QCOMPARE(overlay->mode(), QCPLayer::lmLogical);
        app->Chart1->replot();
        const QImage shared = app->Chart1->grab().toImage();
        overlay->setMode(QCPLayer::lmBuffered);
        app->Chart1->replot();
        const QImage ownBuffer = app->Chart1->grab().toImage();
        // Two null images compare as equal, so an empty picture is ruled out first.
        QVERIFY(!shared.isNull());
        QVERIFY(shared == ownBuffer);
    }

    // A window resized several times between two paints (while Qt lays the page out as
    // the window is first shown) replots its chart once for each resize, at once, and
    // paints it once.
    void resizesBeforeAPaintCostTheChartOnePaint()
    {
        AppWindow app;
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QApplication::processEvents();
        QSignalSpy replots(app->Chart1, &QCustomPlot::beforeReplot);
        PaintRecorder painted(app->Chart1);
        const int width = app->Chart1->width();
        for (int step = 1; step <= 3; ++step) {
            app->resize(750 + 50 * step, 450 + 20 * step);
            // No events are processed inside the loop, so a replot that was only queued would not
            // have been counted yet.
            QCOMPARE(replots.count(), step);
        }
        // The last size is 900 by 510, 150 wider than at the start, and the chart has received all
        // of it.
        QCOMPARE(app->Chart1->width(), width + 150);
        QApplication::processEvents();
        // Processing the events brings the paint but no further replot: the three resizes end in
        // one paint of the last state.
        QCOMPARE(replots.count(), 3);
        QCOMPARE(painted.count("Chart1"), 1);
    }

    // A paint that comes at once after a resize (a grab) shows the chart at its new size.
    void chartPaintedRightAfterAResizeIsUpToDate()
    {
        AppWindow app;
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QApplication::processEvents();
        app->resize(1000, 600);
        // Taken without processing events in between, so a replot left waiting in the queue would
        // show here as an outdated picture.
        const QImage early = app->Chart1->grab().toImage();
        // This replot at the final size makes the picture to compare with. If the early one was up
        // to date, it changes nothing.
        app->Chart1->replot();
        QCOMPARE(early.size(), app->Chart1->grab().size());
        QVERIFY(early == app->Chart1->grab().toImage());
    }

    // The member the panels use follows the size rule (its table is the camera words' test).
    void formatSizeIsTheSizeRule()
    {
        AppWindow app;
        // The two sizes next to each other on the KB to MB limit are enough to tell this rule from
        // one that changes unit at 1024 * 1024.
        QCOMPARE(app->FormatSize(1024000), QString("1000.00 KB"));
        QCOMPARE(app->FormatSize(1024001), QString("1.00 MB"));
    }

    void defaultErrorHandlerShowsPlainTextAndKeepsGoing()
    {
        AppWindow app;
        // The recorder has to be there before the exception is thrown, so that it sees the message
        // box.
        ModalRecorder recorder;
        // Guarded takes the exception and reports it in a box, so the test goes on after this
        // line.
        Guarded([] { throw std::runtime_error("<b>1</b> went wrong"); });
        QCOMPARE(recorder.boxes.size(), 1);
        // The tags come through unchanged, and the box carries the exception's own text with
        // nothing added.
        QCOMPARE(recorder.boxes[0].text, QString("<b>1</b> went wrong"));
        QCOMPARE(recorder.boxes[0].icon, QMessageBox::Critical);
        // The window still works after a handler failed.
        AppWindow::click(app->btn_savesettings);
        QCOMPARE(app.status(), QString("SAVE SETTINGS: No device open"));
    }

    void errorInAHandlerReachesTheDefaultHandler()
    {
        AppWindow app;
        ModalRecorder recorder;
        app->PageControl1->setCurrentIndex(1);
        // The address is read as hex with a dollar sign put before it, so this text fails to
        // convert once the read button's handler uses it.
        app->ed_slvaddr->setText("<i>zz</i>");
        AppWindow::click(app->btn_i2cread);
        // The exception leaves a real click handler here, not a lambda as in the test before, and
        // exactly one box must appear. The message quotes the field with the added dollar sign.
        QCOMPARE(recorder.texts(), QStringList{"\"$<i>zz</i>\" is an invalid integer"});
        AppWindow::click(app->btn_savesettings);
        // A later click still runs its handler and reaches the status line, so the failed one has
        // not stopped the window from working.
        QCOMPARE(app.status(), QString("SAVE SETTINGS: No device open"));
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
