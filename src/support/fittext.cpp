#include "fittext.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

#include <algorithm>

namespace {

int buttonTextWidth(const QPushButton* button)
{
    const QStyle* style = button->style();
    const int textWidth = button->fontMetrics().size(Qt::TextShowMnemonic, button->text()).width();
    return textWidth + 2 * style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
           2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) + 4;
}

int editTextWidth(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
    const QMargins margins = edit->textMargins();
    // The text, the cursor after it, and QLineEdit's own inner margin of 2 px on each side.
    const int textWidth = edit->fontMetrics().horizontalAdvance(edit->text()) + margins.left() + margins.right() + 1 + 4;
    return edit->style()
        ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(textWidth, edit->fontMetrics().height()), edit)
        .width();
}

// The widest entry, with the list's frame and arrow around it.
int listTextWidth(const QComboBox* list)
{
    QStyleOptionComboBox option;
    option.initFrom(list);
    int widest = 0;
    for (int i = 0; i < list->count(); ++i)
        widest = std::max(widest, list->fontMetrics().horizontalAdvance(list->itemText(i)));
    return list->style()
        ->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(widest, list->fontMetrics().height()), list)
        .width();
}

}  // namespace

void FitWidthToText(QWidget* control)
{
    int needed = 0;
    if (auto* button = qobject_cast<QPushButton*>(control))
        needed = buttonTextWidth(button);
    else if (auto* edit = qobject_cast<QLineEdit*>(control))
        needed = editTextWidth(edit);
    else if (auto* list = qobject_cast<QComboBox*>(control); list && list->count() > 0)
        needed = listTextWidth(list);
    else if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setMinimumWidth(std::max(label->minimumWidth(), label->sizeHint().width()));
        return;
    } else
        return;
    control->setFixedWidth(std::max(control->minimumWidth(), needed));
}
