// What a screen reader is told beyond what Qt 6.4's widgets tell it (as Orca 43 presents
// it): words no widget holds, a container that should not be spoken, a slider read as
// its reading.
#pragma once

#include <QString>
#include <QWidget>

class QSlider;

// Words for a screen reader that no widget holds: the outcome of an action, a caption
// that changed. Qt 6.4 has no announcement API; a screen reader speaks an object of the
// notification role when it is shown, so the notice is a widget that takes no room, draws
// nothing and is shown once for each message.
class ScreenReaderNotice : public QWidget {
public:
    explicit ScreenReaderNotice(QWidget* parent);

    // `text` is spoken once, after what the current event said: messages said in one
    // turn of the event loop are spoken together, in order, so none cuts off another.
    // It costs a hide and a show of an empty widget: a notice comes with a user's action,
    // never with a display update.
    void Say(const QString& text);

private:
    void ShowPending();

    QString pending_;
};

// `container` is presented as a plain pane, which a screen reader passes over in silence
// (Qt presents a tab widget's page stack as a "layered pane", spoken each time the focus
// enters a page).
void PresentAsPlainPane(QWidget* container);

// `slider` is presented by its accessible name alone ("Gain 1.0000 V/V"), spoken on focus
// and whenever the name changes: Qt reports a slider's raw position as its value, which a
// screen reader would speak before the reading. The caller keeps the name up to date and
// gives the slider no labelling buddy.
void PresentSliderByItsName(QSlider* slider);
