// The chart replots once and paints once for each resize, whether the paint comes first
// (a window manager's expose, painted at once) or the posted events do.
#include "apptest.h"

#include "support/lineprofilechart.h"

#include <QSignalSpy>
#include <QVBoxLayout>

namespace {
// Every posted event delivered, the queued replots and the paints they ask for included.
void DeliverEverything()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
}  // namespace

class TestChartResize : public QObject {
    Q_OBJECT

private slots:
    void oneReplotAndOnePaintPerResize_data()
    {
        QTest::addColumn<bool>("paintFirst");
        QTest::newRow("posted events first") << false;
        QTest::newRow("paint first, as a window manager's expose") << true;
    }
    void oneReplotAndOnePaintPerResize()
    {
        QFETCH(bool, paintFirst);
        QWidget window;
        auto* chart = new LineProfileChart(&window);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(chart);
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DeliverEverything();
        chart->setObjectName("chart");
        // A drag moves the window's edge by a few pixels for each pointer event.
        for (int step = 1; step <= 3; ++step) {
            QSignalSpy replots(chart, &QCustomPlot::afterReplot);
            const PaintRecorder painted(chart);
            window.resize(600 - 2 * step, 400);
            QCOMPARE(chart->width(), 600 - 2 * step);
            if (paintFirst)
                chart->repaint();
            DeliverEverything();
            QCOMPARE(replots.count(), 1);
            QCOMPARE(painted.count("chart"), 1);
        }
    }
};

QTEST_MAIN(TestChartResize)
#include "tst_chartresize.moc"
