// The window on a screen too small for it (the Pi's 800 x 480 display under its panel),
// on a real X server of 800 x 444: the status line stays on the screen, and every control
// of both pages is visible or reachable by scrolling the settings column.
#include "apptest.h"

#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

class TestSmallScreen : public QObject {
    Q_OBJECT

private slots:
    void everythingStaysInView_data()
    {
        QTest::addColumn<int>("points");
        QTest::newRow("9 pt") << 9;
        QTest::newRow("12 pt (the Pi's desktop)") << 12;
    }
    void everythingStaysInView()
    {
        QFETCH(int, points);
        const ApplicationFontSize font(points);
        simcam_reset(2);
        Form1 = new TForm1;
        fminfo = new Tfminfo(Form1);
        const QRect screen = Form1->screen()->geometry();
        QVERIFY2(screen.height() < 450 + 40, "this test needs a screen lower than the window");
        Form1->ShowFittingTheScreen();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        QTRY_VERIFY(screen.contains(QRect(Form1->mapToGlobal(QPoint(0, 0)), Form1->size())));
        // What the rows need, which a compositor's maximised size under a panel can hold.
        QVERIFY2(Form1->minimumHeight() <= 300, qPrintable(QString::number(Form1->minimumHeight())));

        const QRect statusBar(Form1->StatusBar1->mapToGlobal(QPoint(0, 0)), Form1->StatusBar1->size());
        QVERIFY2(screen.contains(statusBar), qPrintable(QString("status bar at y %1..%2").arg(statusBar.top()).arg(statusBar.bottom())));

        // The column scrolls rather than squeezing its rows, and keeps its width for them,
        // as the window first shows it.
        QScrollArea* column = Form1->Panel2Scroll;
        QCOMPARE(column->focusPolicy(), Qt::NoFocus);
        QApplication::processEvents();
        QVERIFY(column->verticalScrollBar()->isVisible());
        QVERIFY2(column->horizontalScrollBar()->maximum() == 0,
                 qPrintable(QString("the column is %1 wide, its view %2").arg(Form1->Panel2->sizeHint().width())
                                .arg(column->viewport()->width())));
        for (int page = 0; page < 2; ++page) {
            Form1->PageControl1->setCurrentIndex(page);
            QApplication::processEvents();
            QWidget* area = page == 0 ? static_cast<QWidget*>(Form1->Panel2) : Form1->I2cControls;
            for (QWidget* w : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (page == 0)
                    column->ensureWidgetVisible(w, 0, 0);
                QApplication::processEvents();
                const QRect shown(w->mapTo(Form1, QPoint(0, 0)), w->size());
                QVERIFY2(Form1->rect().contains(shown), qPrintable(w->objectName() + " is out of the window"));
                const QString cut = cutText(w);
                QVERIFY2(cut.isEmpty(), qPrintable(w->objectName() + ": " + cut));
                if (page == 0) {
                    const QRect inViewport(w->mapTo(column->viewport(), QPoint(0, 0)), w->size());
                    QVERIFY2(column->viewport()->rect().contains(inViewport),
                             qPrintable(w->objectName() + " cannot be scrolled into view"));
                }
            }
        }
        delete Form1;
        Form1 = nullptr;
        fminfo = nullptr;
    }
};

QTEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
