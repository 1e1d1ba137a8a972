// Linked into the start-up benchmark's children, the program and the bare window: from
// the application's construction on, it watches for the first paint of the widget named
// Chart1, lets it paint, then reports the peak memory so far ("painted <KiB>") and ends
// the process.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>

namespace {

class FirstPaintProbe : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint || watched->objectName() != QLatin1String("Chart1"))
            return false;
        // The chart paints, then the report: the end of its first paint, exactly.
        QCoreApplication::instance()->removeEventFilter(this);
        QCoreApplication::sendEvent(watched, event);
        Report();
        return true;
    }

private:
    static void Report()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("painted %ld\n", usage.ru_maxrss);
        std::fflush(stdout);
        std::_Exit(0);
    }
};

void WatchForTheFirstPaint() { qApp->installEventFilter(new FirstPaintProbe); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchForTheFirstPaint)
