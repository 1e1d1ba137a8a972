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
    void everythingStaysInView()
    {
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

        QScrollArea* column = Form1->Panel2Scroll;
        QCOMPARE(column->focusPolicy(), Qt::NoFocus);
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
                if (page == 0) {
                    const QRect inViewport(w->mapTo(column->viewport(), QPoint(0, 0)), w->size());
                    QVERIFY2(column->viewport()->rect().contains(inViewport),
                             qPrintable(w->objectName() + " cannot be scrolled into view"));
                }
            }
        }
        // The column scrolls rather than squeezing its rows, and keeps its width for them.
        Form1->PageControl1->setCurrentIndex(0);
        QApplication::processEvents();
        QVERIFY(column->verticalScrollBar()->isVisible());
        QVERIFY(column->viewport()->width() >= Form1->Panel2->minimumWidth());
        delete Form1;
        Form1 = nullptr;
        fminfo = nullptr;
    }
};

QTEST_MAIN(TestSmallScreen)
#include "tst_smallscreen.moc"
