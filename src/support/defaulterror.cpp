#include "defaulterror.h"

#include <QApplication>

void ShowPlainMessage(QMessageBox::Icon icon, const QString& text, QWidget* parent)
{
    QMessageBox box(icon, QApplication::applicationDisplayName(), text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ShowErrorMessage(const QString& message)
{
    ShowPlainMessage(QMessageBox::Critical, message, QApplication::activeWindow());
}
