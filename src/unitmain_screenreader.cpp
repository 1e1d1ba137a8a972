// The main window as a screen reader presents it (Orca 43 on Qt 6.4's AT-SPI bridge): the
// names and descriptions of the controls, the outcome of each action spoken as it comes,
// the pages switched from anywhere, the chart described. The camera library is not
// called from here.
#include "unitmain.h"

#include "support/eventhook.h"
#include "support/screenreader.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QShortcut>
#include <QStackedWidget>

#include <algorithm>
#include <memory>

// Everything a screen reader is told beyond Qt's own, set up once the form is built.
void TForm1::SetUpScreenReader()
{
    Notice = new ScreenReaderNotice(this);
    SetUpAccessibleNames();
    PresentAsPlainPane(PageControl1->findChild<QStackedWidget*>());
    NameSlidersByTheirReading();
    NameListsByTheirValue();
    NameTheEmptyCameraList();
    SpeakClosedListChanges();
    SetUpPageKeys();
}

void TForm1::SayToScreenReader(const QString& text)
{
    if (Notice)
        Notice->Say(text);
}

// Names for screen readers where Qt takes none from a label buddy (the form ties I2C ADDR
// to its field): the fields without a label, the chart and the memo. The lists without a
// label and the status texts say what they are in their description.
void TForm1::SetUpAccessibleNames()
{
    cb_devices->setAccessibleDescription(QStringLiteral("Camera"));
    cb_i2cfreq->setAccessibleDescription(QStringLiteral("SCL frequency"));
    lb_i2cstat->setAccessibleDescription(QStringLiteral("I2C status"));
    ed_exptime->setAccessibleName(QStringLiteral("Exposure time (µs)"));
    Chart1->setAccessibleName(QStringLiteral("Line profile"));
    PageControl1->setAccessibleName(QStringLiteral("Pages"));
    ed_i2cdata->setAccessibleName(QStringLiteral("I2C data (hex)"));
    ed_i2ccnt->setAccessibleName(QStringLiteral("I2C bytes to read"));
    i2cmemo->setAccessibleName(QStringLiteral("I2C log"));
}

// A slider is heard as its caption and reading, "Gain 1.0000 V/V", in the camera words'
// one number format, also before a camera is open (when the form shows "0,0000 V/V"):
// its label no longer names it, and its raw position is not its value.
void TForm1::NameSlidersByTheirReading()
{
    for (QLabel* label : findChildren<QLabel*>()) {
        if (auto* slider = qobject_cast<QSlider*>(label->buddy())) {
            SliderCaptions[slider] = label->text();
            label->setBuddy(nullptr);
            PresentSliderByItsName(slider);
        }
    }
    tb_gain->setAccessibleName(SliderReading(tb_gain, GainText(0.0)));
    tb_offset->setAccessibleName(SliderReading(tb_offset, OffsetText(0.0f)));
}

QString TForm1::SliderReading(QSlider* slider, const QString& valueText) const
{
    const auto caption = SliderCaptions.find(slider);
    return caption == SliderCaptions.end() ? valueText : caption->second + QLatin1Char(' ') + valueText;
}

// Qt names a combo box by its current item on Linux, and a screen reader speaks that
// name as the box's value: Qt 6.4's combo box has no selection interface, and where a
// label names the box (its buddy), Orca reads the label instead and the value is never
// heard. So the lists the form gives a label (Mode, Full Scale) say what they are in their
// description, as Camera and SCL do, and the labels keep no buddy (they have no mnemonic).
void TForm1::NameListsByTheirValue()
{
    for (QLabel* label : findChildren<QLabel*>()) {
        if (auto* list = qobject_cast<QComboBox*>(label->buddy())) {
            list->setAccessibleDescription(label->text());
            label->setBuddy(nullptr);
        }
    }
}

// Before the first Enum. Devices the camera list is empty, and its name with it.
void TForm1::NameTheEmptyCameraList()
{
    const auto nameIt = [this] {
        const bool empty = cb_devices->count() == 0;
        cb_devices->setAccessibleName(empty ? QStringLiteral("Camera") : QString());
        cb_devices->setAccessibleDescription(empty ? QString() : QStringLiteral("Camera"));
    };
    QAbstractItemModel* model = cb_devices->model();
    connect(model, &QAbstractItemModel::rowsInserted, this, nameIt);
    connect(model, &QAbstractItemModel::rowsRemoved, this, nameIt);
    connect(model, &QAbstractItemModel::modelReset, this, nameIt);
    nameIt();
}

// A closed list changed with the arrow keys changes its name, which Orca does not present
// for a combo box (it waits for a selection the box cannot give): the new value is said.
// A value chosen from the open list is heard as the list's item, and again as the focus
// returns to the box: only a change by key on the closed box is said.
void TForm1::SpeakClosedListChanges()
{
    for (QComboBox* list : findChildren<QComboBox*>()) {
        auto movedByKey = std::make_shared<bool>(false);
        new EventHook(list, QEvent::KeyPress, [list, movedByKey](QEvent* event) {
            const auto* press = static_cast<QKeyEvent*>(event);
            const int key = press->key();
            // Alt+Down opens the list instead.
            *movedByKey = !list->view()->isVisible() && !(press->modifiers() & Qt::AltModifier) &&
                          (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
                           key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End);
        });
        connect(list, &QComboBox::activated, this, [this, list, movedByKey] {
            if (*movedByKey)
                SayToScreenReader(list->currentText());
            *movedByKey = false;
        });
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab switch pages wherever the focus is (the tab widget takes
// them only from within itself), and the page switched to is said.
void TForm1::SetUpPageKeys()
{
    const auto step = [this](int by) {
        const int count = PageControl1->count();
        PageControl1->setCurrentIndex((PageControl1->currentIndex() + by + count) % count);
        SayToScreenReader(PageControl1->tabText(PageControl1->currentIndex()) + QStringLiteral(" page"));
    };
    auto* next = new QShortcut(QKeySequence::NextChild, this);
    connect(next, &QShortcut::activated, this, [step] { step(1); });
    auto* previous = new QShortcut(QKeySequence::PreviousChild, this);
    connect(previous, &QShortcut::activated, this, [step] { step(-1); });
}

// The chart says what it shows: its pixels and the last shown frame's minimum, mean and
// maximum. A frame is described only while a screen reader listens, and at most once a
// second, so that the display update keeps its cost.
void TForm1::DescribeTheProfile(bool now)
{
    if (Chart1LineSeries1 == nullptr || (FramesShown > 0 && !QAccessible::isActive()))
        return;
    if (!now && ProfileDescribed.isValid() && ProfileDescribed.elapsed() < 1000)
        return;
    ProfileDescribed.start();
    const QCPGraphDataContainer& points = *Chart1LineSeries1->data();
    QString text = QStringLiteral("%1 pixels").arg(points.size());
    if (FramesShown > 0 && !points.isEmpty()) {
        double low = points.constBegin()->value, high = low, sum = 0;
        for (auto point = points.constBegin(); point != points.constEnd(); ++point) {
            low = std::min(low, point->value);
            high = std::max(high, point->value);
            sum += point->value;
        }
        text += QStringLiteral("; last frame: minimum %1, mean %2, maximum %3")
                    .arg(low, 0, 'f', 0)
                    .arg(sum / points.size(), 0, 'f', 1)
                    .arg(high, 0, 'f', 0);
    } else {
        text += QStringLiteral("; no frame shown yet");
    }
    Chart1->setAccessibleDescription(text);
}

// The value text beside a slider, which is also the reading a screen reader speaks.
void TForm1::ShowSliderValue(QSlider* slider, QLabel* valueLabel, const QString& text)
{
    valueLabel->setText(text);
    const QString reading = SliderReading(slider, text);
    slider->setAccessibleName(reading);
    // Orca does not speak the new name of a focused slider: the user moving it hears it.
    if (slider->hasFocus())
        SayToScreenReader(reading);
}
