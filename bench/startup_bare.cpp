// The baseline start: a bare QMainWindow holding a QCustomPlot, the program's size, up
// to its first paint.
#include "startup_probe.h"

#include <QApplication>
#include <QMainWindow>
#include <qcustomplot.h>

int main(int argc, char* argv[])
{
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QMainWindow window;
    auto* plot = new QCustomPlot(&window);
    plot->addGraph();
    window.setCentralWidget(plot);
    window.resize(750, 450);
    FirstPaintProbe probe(plot);
    window.show();
    return QApplication::exec();
}
