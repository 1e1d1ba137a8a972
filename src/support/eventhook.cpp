#include "eventhook.h"

EventHook::EventHook(QObject* target, QEvent::Type type, std::function<void(QEvent*)> action)
    : QObject(target), type_(type), action_(std::move(action))
{
    target->installEventFilter(this);
}

bool EventHook::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == type_)
        action_(event);
    return false;
}
