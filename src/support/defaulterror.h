// The application's default error handler.
//
// Every event handler runs through Guarded(): whatever it raises is caught here and shown
// in a modal error box, and the program keeps running. An exception must never pass
// through Qt's event loop or a signal emission.
#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>
#include <utility>

// A modal message box whose text is shown as plain text: messages carry what the user
// typed and what the library said, which Qt would otherwise render as rich text.
void ShowPlainMessage(QMessageBox::Icon icon, const QString& text, QWidget* parent);

// The default error handler's box, over the active window.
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
