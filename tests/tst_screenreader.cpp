// What the window tells a screen reader as it is worked: each action's outcome shown as a
// notice (which Orca speaks), the new Start caption, the I2C status when it changes, a
// closed list's new value, the page switched to from anywhere, and the chart's
// description; and what it does not tell: the rate and pipe fill panels of each display
// update.
#include "apptest.h"

#include "support/eventhook.h"
#include "support/screenreader.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QKeyEvent>

#include <memory>
#include <vector>
#include <qcustomplot.h>

namespace {

// The notices of the window (and its dialog) shown while it lives, as a screen reader
// hears them: each shown notice's name, in order.
class NoticeRecorder {
public:
    NoticeRecorder()
    {
        for (QWidget* notice : Form1->findChildren<QWidget*>("ScreenReaderNotice")) {
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(notice);
            QCOMPARE(a->role(), QAccessible::Notification);
            hooks_.push_back(std::make_unique<EventHook>(notice, QEvent::Show, [this, a](QEvent*) {
                heard_.append(a->text(QAccessible::Name));
            }));
        }
    }

    // What was said up to the next turn of the event loop, then forgotten.
    QStringList said()
    {
        QCoreApplication::processEvents();
        QStringList words = heard_;
        heard_.clear();
        return words;
    }

private:
    std::vector<std::unique_ptr<EventHook>> hooks_;
    QStringList heard_;
};

}  // namespace

class TestScreenReader : public QObject {
    Q_OBJECT

private slots:
    // Each action's status line is said as it comes, with what changed with it: the
    // status texts themselves are as specified.
    void outcomesAreSaidAsTheyCome()
    {
        AppWindow app;
        NoticeRecorder notices;
        AppWindow::click(app->btn_enum);
        QCOMPARE(notices.said(), QStringList{"2 DEVICE(S) FOUND. OPEN DEVICE: OK"});
        QCOMPARE(app->StatusPanels[0]->text(), QString("OPEN DEVICE: OK"));

        app->cb_mode->setCurrentIndex(2);
        QCOMPARE(notices.said(), QStringList{"SET MODE: OK"});
        AppWindow::click(app->btn_start);  // a start that works leaves the status line as it was
        QCOMPARE(notices.said(), QStringList{"Stop"});
    }

    // The Start button's new caption is said once, when it changes: the display update
    // writes it again and again.
    void theStartCaptionIsSaidWhenItChanges()
    {
        AppWindow app;
        NoticeRecorder notices;
        app->ShowStartCaption(true);
        QCOMPARE(notices.said(), QStringList{"Stop"});
        app->ShowStartCaption(true);
        QCOMPARE(notices.said(), QStringList{});
        app->ShowStartCaption(false);
        QCOMPARE(notices.said(), QStringList{"Start"});
    }

    // A display update's rate and pipe fill are never said. The chart says how many
    // pixels it shows; a frame's figures only while a screen reader listens (the AT-SPI
    // window test hears them), so that no display update pays for them otherwise.
    void displayUpdatesSayNothing()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        NoticeRecorder notices;
        notices.said();  // what Enum. Devices said
        QCOMPARE(app->Chart1->accessibleDescription(), QString("1024 pixels; no frame shown yet"));
        QVERIFY(!QAccessible::isActive());
        for (int k = 0; k < 5; ++k)
            app->ShowRateAndPipeFill(50, 50, 2048);
        QCOMPARE(app->Chart1->accessibleDescription(), QString("1024 pixels; no frame shown yet"));
        QCOMPARE(notices.said(), QStringList{});
    }

    // The I2C status result is said when it changes, with the action's outcome after it.
    void theI2cStatusIsSaidWhenItChanges()
    {
        AppWindow app;
        NoticeRecorder notices;
        QVERIFY(AppWindow::openCameraDirectly());
        app->ShowI2cStatus("I2C ADDRESS NACK");
        app->To_StatusBar("I2C WRITE: OK");
        QCOMPARE(notices.said(), QStringList{"I2C status I2C ADDRESS NACK. I2C WRITE: OK"});
        app->ShowI2cStatus("I2C ADDRESS NACK");
        QCOMPARE(notices.said(), QStringList{});
    }

    // A closed list changed with an arrow key says its new value after the outcome; the
    // slider being moved says its reading; a value chosen in the open list is not said
    // again.
    void closedListsAndSlidersSayTheirNewValue()
    {
        AppWindow app;
        AppWindow::click(app->btn_enum);
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        NoticeRecorder notices;
        app->cb_mode->setFocus();
        QTest::keyClick(app->cb_mode, Qt::Key_Down);
        QCOMPARE(notices.said(), QStringList{"SET MODE: OK. " + app->cb_mode->currentText()});
        app->tb_offset->setFocus();
        QTest::keyClick(app->tb_offset, Qt::Key_Right);
        QCOMPARE(notices.said(), QStringList{"Offset " + app->lb_offset->text() + ". SET OFFSET: OK"});
        // Chosen in the open list, the value is heard as the list's item and on the box:
        // only the outcome is said.
        app->cb_mode->setFocus();
        QTest::keyClick(app->cb_mode, Qt::Key_Down, Qt::AltModifier);
        QTRY_VERIFY(app->cb_mode->view()->isVisible());
        QTest::keyClick(app->cb_mode->view(), Qt::Key_Up);
        QTest::keyClick(app->cb_mode->view(), Qt::Key_Return);
        QTRY_VERIFY(!app->cb_mode->view()->isVisible());
        QCOMPARE(notices.said(), QStringList{"SET MODE: OK"});
    }

    // Ctrl+Tab and Ctrl+Shift+Tab switch pages wherever the focus is, and say the page.
    void pagesSwitchFromAnywhere()
    {
        AppWindow app;
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1));
        NoticeRecorder notices;
        app->btn_enum->setFocus();
        QCOMPARE(app->PageControl1->currentIndex(), 0);
        QTest::keyClick(app->btn_enum, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(app->PageControl1->currentIndex(), 1);
        QCOMPARE(notices.said(), QStringList{app->PageControl1->tabText(1) + " page"});
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(app->PageControl1->currentIndex(), 0);
        QCOMPARE(notices.said(), QStringList{app->PageControl1->tabText(0) + " page"});
    }

};

QTEST_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
