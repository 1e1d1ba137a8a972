// The application's default error handler.
//
// Every event handler runs through Guarded(): whatever it raises is caught here and shown
// in a modal error box, and the program keeps running. An exception must never pass
// through Qt's event loop or a signal emission.
#pragma once

#include <QString>

#include <exception>
#include <utility>

class QWidget;

// Shows the message as plain text (it may hold what the user typed) in a modal box.
void ShowErrorMessage(const QString& message);

template <typename Handler>
void Guarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (const std::exception& e) {
        ShowErrorMessage(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown error"));
    }
}
