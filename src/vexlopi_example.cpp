// Program entry: the main window Form1, then the hidden information dialog, then the
// event loop until the main window is closed.
#include "support/eventhook.h"
#include "support/startupguard.h"
#include "unitinfo.h"
#include "unitmain.h"

#include <QApplication>
#include <QIcon>

#include <memory>
#include <utility>

// The icon built into the program is the file the package installs into the icon theme:
// taking it from there spares reading the theme's index. It is an SVG, which X11 wants
// rendered at four sizes; that is done once the main window has painted its first
// picture, which is then not kept waiting. Every window gets it, the dialogs included.
static void SetTheWindowIconAfterTheFirstPicture(QWidget* window)
{
    auto painted = std::make_shared<bool>(false);
    new EventHook(window, QEvent::Paint, [painted](QEvent*) {
        if (std::exchange(*painted, true))
            return;
        // Queued: it runs once the whole first picture has been painted.
        QMetaObject::invokeMethod(
            qApp, [] { QApplication::setWindowIcon(QIcon(QStringLiteral(":/vexlopi-example.svg"))); },
            Qt::QueuedConnection);
    });
}

int main(int argc, char* argv[])
{
    // The program takes no arguments: Qt sees the program name only.
    int qtArgc = argc > 0 ? 1 : 0;
    StartupGuard guard(argc > 0 ? argv[0] : nullptr);
    QApplication application(qtArgc, argv);
    // The name message boxes carry in their title. Only the application name is set: a
    // display name would be appended to every window's title in the title bar.
    QApplication::setApplicationName(QStringLiteral("vexlopi_example"));
    // The window matches its menu entry (X11 WM_CLASS, Wayland app id) and shows its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("vexlopi-example"));

    Form1 = new TForm1;
    fminfo = new Tfminfo(Form1);
    SetTheWindowIconAfterTheFirstPicture(Form1);
    Form1->ShowFittingTheScreen();
    // Some platforms (linuxfb without a frame buffer) fail only when the first window
    // is shown: the guard stands until then.
    guard.Started();
    const int result = QApplication::exec();

    // A display update must never run against a window being destroyed: stop the
    // reader while Form1 still exists. The device is left as it is.
    Form1->StopCamThread();
    delete Form1;
    Form1 = nullptr;
    fminfo = nullptr;
    return result;
}
