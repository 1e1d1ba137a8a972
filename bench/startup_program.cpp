// The program's start, as its entry does it, up to the first paint of the window.
#include "startup_probe.h"
#include "unitinfo.h"
#include "unitmain.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    int qtArgc = argc > 0 ? 1 : 0;
    QApplication application(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("vexlopi_example"));
    Form1 = new TForm1;
    fminfo = new Tfminfo(Form1);
    FirstPaintProbe probe(Form1->Chart1);  // the chart is the last to show
    Form1->show();
    return QApplication::exec();
}
