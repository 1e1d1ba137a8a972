// Runs an action when a widget receives an event of one type, without subclassing the
// widget: the forms keep their handlers as plain methods.
#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

class EventHook : public QObject {
public:
    EventHook(QObject* target, QEvent::Type type, std::function<void(QEvent*)> action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QEvent::Type type_;
    std::function<void(QEvent*)> action_;
};
