// The real window on Qt's wayland platform, inside a compositor (run by
// wayland_window.sh under a headless weston): driven in-process as the user would, it
// streams a live profile, and the compositor's own screenshot shows that profile.
#include "apptest.h"
#include "profilecheck.h"

#include <QGuiApplication>
#include <QDir>
#include <QImage>
#include <QFile>

#include <cstdlib>

namespace {

// The compositor's screenshot of its whole output, through weston-screenshooter, which
// writes it into the working directory. Started through the shell: QProcess cannot start
// a program under qemu's user-mode emulation, which the Raspberry Pi builds test in.
QImage compositorScreenshot(const QString& dir)
{
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    if (dir.contains('\''))
        return {};
    const QByteArray command = "cd '" + QFile::encodeName(dir) + "' && weston-screenshooter";
    if (std::system(command.constData()) != 0)
        return {};
    const QStringList shots = QDir(dir).entryList({"*.png"});
    return shots.isEmpty() ? QImage() : QImage(dir + "/" + shots.first());
}

}  // namespace

class TestWayland : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QString("wayland")); }

    void liveProfileReachesTheCompositor()
    {
        AppWindow app;
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        const QString shots = qEnvironmentVariable("VEXLO_SCREENSHOT_DIR", QDir::tempPath() + "/vexlo-wayland");
        const QImage start = compositorScreenshot(shots + "/start");
        QVERIFY(!start.isNull());
        QVERIFY(!ShowsLiveProfile(start));  // the check can fail

        AppWindow::click(app->btn_enum);
        QCOMPARE(app.status(), QString("OPEN DEVICE: OK"));
        AppWindow::pick(app->cb_mode, 2);  // Free Running
        AppWindow::click(app->btn_start);
        QCOMPARE(app->btn_start->text(), QString("Stop"));
        QTRY_VERIFY_WITH_TIMEOUT(app.seriesY()[100] != 1.0, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ShowsLiveProfile(compositorScreenshot(shots + "/streaming")), 20000);
        QCOMPARE(Form1->windowTitle(), QString("Vexlo - libvexlopi.so - Example for Raspberry"));
    }
};

QTEST_MAIN(TestWayland)
#include "tst_wayland.moc"
