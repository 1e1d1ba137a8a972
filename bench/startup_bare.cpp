// The baseline start: a bare QMainWindow holding a QCustomPlot, the program's size, up
// to its first paint (startup_probe.cpp watches for it).
#include <QApplication>
#include <QMainWindow>
#include <qcustomplot.h>

int main(int argc, char* argv[])
{
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QMainWindow window;
    auto* plot = new QCustomPlot(&window);
    plot->setObjectName(QStringLiteral("Chart1"));
    plot->addGraph();
    window.setCentralWidget(plot);
    window.resize(750, 450);
    window.show();
    return QApplication::exec();
}
