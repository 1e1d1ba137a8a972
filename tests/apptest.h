// Fixtures shared by the window tests: the application's two forms against a freshly
// reset camera simulation, and a recorder that closes modal boxes as they appear.
#pragma once

#include "simcam_control.h"
#include "unitinfo.h"
#include "unitlib.h"
#include "unitmain.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// The application's font at `points` (and of `family`, where given) for as long as it
// lives, the font before put back also where a failed check ends the test early.
class ApplicationFontSize {
public:
    explicit ApplicationFontSize(int points, const QString& family = QString()) : before_(QApplication::font())
    {
        QFont font = before_;
        font.setPointSize(points);
        if (!family.isEmpty())
            font.setFamilies({family});
        QApplication::setFont(font);
    }
    ~ApplicationFontSize() { QApplication::setFont(before_); }
    ApplicationFontSize(const ApplicationFontSize&) = delete;
    ApplicationFontSize& operator=(const ApplicationFontSize&) = delete;

private:
    QFont before_;
};

// Records which named widgets inside `root` (itself included) receive a paint event.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* root)
    {
        for (QWidget* w : root->findChildren<QWidget*>())
            w->installEventFilter(this);
        root->installEventFilter(this);
    }
    QStringList names() const
    {
        QStringList sorted = painted_;
        sorted.sort();
        sorted.removeDuplicates();
        return sorted;
    }
    // How many paint events the widget of that name received.
    qsizetype count(const QString& name) const { return painted_.count(name); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted_ << (watched->objectName().isEmpty() ? QString(watched->metaObject()->className()) : watched->objectName());
        return false;
    }

private:
    QStringList painted_;
};

// The two forms as the program entry creates them, over `cameras` simulated cameras,
// with the library's call log on.
class AppWindow {
public:
    explicit AppWindow(int cameras = 2, int logLevel = 1)
    {
        simcam_reset(cameras);
        simcam_log_calls(logLevel);
        Form1 = new TForm1;
        fminfo = new Tfminfo(Form1);
        Form1->show();
    }
    ~AppWindow()
    {
        Form1->StopCamThread();
        delete Form1;
        Form1 = nullptr;
        fminfo = nullptr;
        simcam_reset(2);
    }
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    TForm1* operator->() const { return Form1; }
    QString status() const { return Form1->StatusPanels[0]->text(); }
    QString panel(int i) const { return Form1->StatusPanels[static_cast<size_t>(i)]->text(); }

    // The library calls since the last clearCalls(), optionally only those of one function.
    static std::vector<std::string> calls(const std::string& prefix = {})
    {
        std::vector<std::string> all = simcam_calls(), picked;
        std::copy_if(all.begin(), all.end(), std::back_inserter(picked),
                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        return picked;
    }
    static void clearCalls() { simcam_clear_calls(); }

    // Opens camera 0 through the library alone, so one panel can be tested on its own;
    // the call log starts empty afterwards.
    static bool openCameraDirectly()
    {
        const bool opened = vx_enumdevices() == 2 && vx_opendevicebyindex(0) == RET_OK;
        clearCalls();
        return opened;
    }

    static void click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // What a user's pick of another entry does to the list.
    static void pick(QComboBox* list, int index) { list->setCurrentIndex(index); }

    std::vector<double> seriesY() const
    {
        std::vector<double> y;
        for (const auto& p : *Form1->Chart1LineSeries1->data())
            y.push_back(p.value);
        return y;
    }
    int seriesCount() const { return Form1->Chart1LineSeries1->data()->size(); }
};

// Closes every modal box as it appears and records its text with the status line of
// that moment, so sequences of several boxes can be checked in order.
class ModalRecorder : public QObject {
public:
    struct Box {
        QString text;
        QString status;
        QMessageBox::Icon icon;
        bool operator==(const Box&) const = default;
    };

    ModalRecorder()
    {
        connect(&timer_, &QTimer::timeout, this, &ModalRecorder::closeModal);
        timer_.start(5);
    }
    QList<Box> boxes;
    QStringList texts() const
    {
        QStringList t;
        for (const Box& b : boxes)
            t << b.text;
        return t;
    }
    // Called for a modal dialog other than a message box, before it is closed.
    std::function<void(QDialog*)> onDialog;

private:
    void closeModal()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.append({box->text(), Form1 ? Form1->StatusPanels[0]->text() : QString(), box->icon()});
            box->done(QMessageBox::Ok);
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            if (onDialog)
                onDialog(dialog);
            dialog->done(QDialog::Rejected);
        }
    }
    QTimer timer_;
};

// Whether the control shows its whole text: the font's advance of it fits the rectangle
// the style gives the text. Empty when it does, else what is cut.
inline QString cutText(QWidget* w)
{
    const QFontMetrics fm = w->fontMetrics();
    const auto check = [&](const QString& text, int room) {
        return fm.horizontalAdvance(text) <= room ? QString() : QString("\"%1\" needs %2, has %3").arg(text).arg(fm.horizontalAdvance(text)).arg(room);
    };
    if (auto* label = qobject_cast<QLabel*>(w))
        return check(label->text(), label->contentsRect().width());
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return check(button->text(), button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width());
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        QStyleOptionFrame option;
        option.initFrom(edit);
        option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
        const int room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit).width() - 4;
        return check(edit->text(), room);
    }
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        QStyleOptionComboBox option;
        option.initFrom(combo);
        const int room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
        for (int i = 0; i < combo->count(); ++i)
            if (const QString cut = check(combo->itemText(i), room); !cut.isEmpty())
                return cut;
    }
    return {};
}

using Calls = std::vector<std::string>;

// Readable comparison failures for call logs.
namespace QTest {
template <>
inline char* toString(const Calls& calls)
{
    std::string joined;
    for (const std::string& c : calls)
        joined += "\n    " + c;
    return qstrdup(joined.c_str());
}
}  // namespace QTest
