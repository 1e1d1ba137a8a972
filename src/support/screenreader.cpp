#include "screenreader.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QSet>
#include <QSlider>
#include <QTimer>

namespace {
QSet<QObject*>& PlainPanes()
{
    static QSet<QObject*> panes;
    return panes;
}

QSet<QObject*>& NamedSliders()
{
    static QSet<QObject*> sliders;
    return sliders;
}

// The roles Qt would give otherwise, replaced for the widgets registered here. Qt asks
// installed factories before its own.
QAccessibleInterface* Interface(const QString& /*className*/, QObject* object)
{
    if (auto* notice = dynamic_cast<ScreenReaderNotice*>(object))
        return new QAccessibleWidget(notice, QAccessible::Notification);
    if (PlainPanes().contains(object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
    if (NamedSliders().contains(object))
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Slider);
    return nullptr;
}

void InstallTheFactory()
{
    static const bool installed = (QAccessible::installFactory(&Interface), true);
    (void)installed;
}

// A widget whose interface Qt made before it was registered gets the new one from now on.
void Register(QSet<QObject*>& set, QWidget* widget)
{
    InstallTheFactory();
    set.insert(widget);
    QObject::connect(widget, &QObject::destroyed, [&set, widget] { set.remove(widget); });
    if (QAccessible::isActive()) {
        if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    }
}
}  // namespace

ScreenReaderNotice::ScreenReaderNotice(QWidget* parent) : QWidget(parent)
{
    InstallTheFactory();
    setObjectName(QStringLiteral("ScreenReaderNotice"));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(0, 0, 0, 0);
    hide();
}

void ScreenReaderNotice::Say(const QString& text)
{
    if (text.isEmpty())
        return;
    if (pending_.isEmpty())
        QTimer::singleShot(0, this, [this] { ShowPending(); });
    else
        pending_ += QStringLiteral(". ");
    pending_ += text;
}

// Hidden and shown again, so that the same words said twice are spoken twice.
void ScreenReaderNotice::ShowPending()
{
    hide();
    setAccessibleName(pending_);
    pending_.clear();
    show();
}

void PresentAsPlainPane(QWidget* container) { Register(PlainPanes(), container); }

void PresentSliderByItsName(QSlider* slider) { Register(NamedSliders(), slider); }
