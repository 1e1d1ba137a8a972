// The like-for-like baseline of the program's start: the same widget tree, built from the
// program's own forms (the main window and the hidden information dialog), with the
// chart's title, axis labels and the series' 1024 points the program starts with, shown
// at the form's size up to the chart's first paint (startup_probe.cpp watches for it).
// No camera code: no library call, no reader, none of the program's own presentation.
#include "support/lineprofilechart.h"
#include "ui_unitinfo.h"
#include "ui_unitmain.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>

namespace {

class SameWidgetsWindow : public QMainWindow, public Ui::TForm1 {
public:
    SameWidgetsWindow() { setupUi(this); }
};

class SameWidgetsDialog : public QDialog, public Ui::Tfminfo {
public:
    explicit SameWidgetsDialog(QWidget* parent) : QDialog(parent) { setupUi(this); }
};

}  // namespace

int main(int argc, char* argv[])
{
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    SameWidgetsWindow window;
    SameWidgetsDialog dialog(&window);
    QVector<QCPGraphData> points;
    for (int i = 0; i < 1024; ++i)
        points.append(QCPGraphData(i, 1.0));
    window.Chart1->Series()->data()->set(points, true);
    window.Chart1->replot(QCustomPlot::rpQueuedReplot);
    window.show();
    return QApplication::exec();
}
