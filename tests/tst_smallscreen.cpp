// The window on real X screens that may be too small for it: 800 x 444 (the Pi's 7-inch
// display under its desktop panel), 800 x 480 and 1280 x 720, each run by ctest at
// several display scales (QT_SCALE_FACTOR, QT_FONT_DPI) and here at 9, 12 and 16 pt: the
// status line stays on the screen, the window's minimum shrinks only as far as the screen
// makes it, every control of both pages is wholly visible or can be scrolled wholly into
// view, and the widest frame rate and pipe fill are never cut.
#include "apptest.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// Allowed for the window manager's title bar and borders, as the window allows.
const QSize kFrame(8, 40);

// Scrolls the whole of `w` into view in every scroll area around it, the innermost first,
// as far as its view holds it. (ensureWidgetVisible shows only a field's text cursor.)
void ScrollIntoView(QWidget* w)
{
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p)) {
            const QRect r(w->mapTo(area->widget(), QPoint(0, 0)), w->size());
            area->ensureVisible(r.x() + r.width() / 2, r.y() + r.height() / 2, (r.width() + 1) / 2, (r.height() + 1) / 2);
        }
    QApplication::processEvents();
}

// What of `w` the user cannot see: the part of it outside every parent's clip (a scroll
// area's view, the window), empty when the whole of it shows, or as much of it as the
// narrowest view around it holds (an I2C data field wider than a 400-pixel screen).
QString HiddenPart(QWidget* w)
{
    QSize room = w->size();
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(p))
            room = room.boundedTo(area->viewport()->size());
    const QRegion shown = w->visibleRegion();
    const QRect r = shown.boundingRect();
    if (shown.rectCount() == 1 && r.width() >= room.width() && r.height() >= room.height())
        return {};
    return QString("%1 x %2 of %3 x %4 shown, the view holds %5 x %6")
        .arg(r.width()).arg(r.height()).arg(w->width()).arg(w->height()).arg(room.width()).arg(room.height());
}

// A picture of the window for a person to look at, where VEXLO_SCREENSHOT_DIR names a folder.
void KeepScreenshot(QWidget* window, const QString& name)
{
    const QString dir = qEnvironmentVariable("VEXLO_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        window->grab().save(dir + "/" + name + ".png");
}
}  // namespace

class TestSmallScreen : public QObject {
    Q_OBJECT

private slots:
    void everythingStaysInView_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("12 pt (the Pi's desktop)") << 12;
        QTest::newRow("16 pt") << 16;
    }
    void everythingStaysInView()
    {
        QFETCH(int, points);
        const ApplicationFontSize font(points);
        simcam_reset(2);
        Form1 = new TForm1;
        fminfo = new Tfminfo(Form1);
        const QRect screen = Form1->screen()->availableGeometry();
        const QSize formMinimum = Form1->minimumSize();
        const bool fitsWhole = screen.width() >= formMinimum.width() + kFrame.width() &&
                               screen.height() >= formMinimum.height() + kFrame.height();
        Form1->ShowFittingTheScreen();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_VERIFY(screen.contains(QRect(Form1->mapToGlobal(QPoint(0, 0)), Form1->size())));
        const QString where = QString("screen %1 x %2 (logical), font %3 pt: ").arg(screen.width()).arg(screen.height()).arg(points);

        // The minimum gives up only what the screen cannot hold: the form's width wherever
        // it fits, and a height a compositor's maximised size under a panel can hold.
        const int widthHeld = std::min(formMinimum.width(), screen.width() - kFrame.width());
        QVERIFY2(Form1->minimumWidth() >= widthHeld,
                 qPrintable(where + QString("minimum width %1, the screen holds %2").arg(Form1->minimumWidth()).arg(widthHeld)));
        if (!fitsWhole)
            QVERIFY2(Form1->minimumHeight() <= screen.height() - kFrame.height(),
                     qPrintable(where + QString("minimum height %1").arg(Form1->minimumHeight())));

        const QRect statusBar(Form1->StatusBar1->mapToGlobal(QPoint(0, 0)), Form1->StatusBar1->size());
        QVERIFY2(screen.contains(statusBar), qPrintable(where + QString("status bar at %1,%2 %3 x %4, panels %5 %6 %7")
            .arg(statusBar.x()).arg(statusBar.y()).arg(statusBar.width()).arg(statusBar.height())
            .arg(Form1->StatusPanels[0]->width()).arg(Form1->StatusPanels[1]->width()).arg(Form1->StatusPanels[2]->width())));
        // The widest rate and fill, whole wherever the window holds both panels at the
        // widths their texts need (not 16 pt on 400 logical pixels: there they give up
        // width, and the bar stays on the screen).
        Form1->ShowRateAndPipeFill(20000, 20000, 1000 * 1024);
        QCOMPARE(Form1->StatusPanels[1]->text(), QString("FPS: 20000 (20000)"));
        QCOMPARE(Form1->StatusPanels[2]->text(), QString("MEM: 1000.00 KB"));
        QApplication::processEvents();
        const QFontMetrics metrics = Form1->StatusPanels[1]->fontMetrics();
        const bool barHoldsTheTexts = metrics.horizontalAdvance("FPS: 20000 (20000)") + metrics.horizontalAdvance("MEM: 1000.00 KB") +
                                          4 * metrics.averageCharWidth() <= Form1->width();
        QVERIFY2(barHoldsTheTexts || points == 16, qPrintable(where + "the bar should hold both texts"));
        for (int i = 1; i < 3 && barHoldsTheTexts; ++i) {
            QLabel* panel = Form1->StatusPanels[static_cast<size_t>(i)];
            const QString cut = cutText(panel) + HiddenPart(panel);
            QVERIFY2(cut.isEmpty(), qPrintable(where + panel->objectName() + ": " + cut));
        }

        // The settings column scrolls rather than squeezing its rows, and keeps its width for them.
        QScrollArea* column = Form1->Panel2Scroll;
        QCOMPARE(column->focusPolicy(), Qt::NoFocus);
        QVERIFY2(column->horizontalScrollBar()->maximum() == 0,
                 qPrintable(QString("the column is %1 wide, its view %2").arg(Form1->Panel2->sizeHint().width())
                                .arg(column->viewport()->width())));
        if (auto* contents = Form1->findChild<QScrollArea*>("ContentsScroll"))
            QCOMPARE(contents->focusPolicy(), Qt::NoFocus);
        for (int page = 0; page < 2; ++page) {
            Form1->PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            KeepScreenshot(Form1, QString("page%1-%2pt").arg(page).arg(points));
            QWidget* area = page == 0 ? static_cast<QWidget*>(Form1->Panel2) : Form1->I2cControls;
            QList<QWidget*> controls = area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            controls += Form1->Panel1->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
            for (QWidget* w : controls) {
                ScrollIntoView(w);
                const QString cut = cutText(w) + HiddenPart(w);
                QVERIFY2(cut.isEmpty(), qPrintable(where + w->objectName() + ": " + cut));
            }
        }
        delete Form1;
        Form1 = nullptr;
        fminfo = nullptr;
    }
};

QTEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
