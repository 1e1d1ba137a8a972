// The main window's presentation: the window fitting the desktop font and the screen,
// the scrolled settings column, the tab chain, the status bar's panels and the names a
// screen reader gives the controls. The camera library is not called from here.
#include "unitmain.h"

#include "support/eventhook.h"
#include "support/fittext.h"

#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>

#include <iterator>

// Everything about how the window looks and is reached, in the order it is built.
void TForm1::SetUpPresentation()
{
    FitControlsToTheFont();
    SetUpSettingsScroll();
    SetUpTabOrder();
    SetUpStatusBar();
    SetUpAccessibleNames();
}

// The form's rows, order and widths stand; where the desktop font needs more room than
// the form gives, buttons and fields grow to their texts, and the window's minimum with
// them. At the default 9 pt nothing moves: 750 x 450, the settings column 184 wide.
void TForm1::FitControlsToTheFont()
{
    for (QWidget* area : {static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Panel2), static_cast<QWidget*>(I2cControls)})
        for (QWidget* control : area->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            FitWidthToText(control);
    setMinimumSize(minimumSize().expandedTo(minimumSizeHint()));
}

// The settings column scrolls where the window is too low for its rows (the Pi's 800 x 480
// screen): its rows are never clipped or squeezed together. The scroll area takes no
// focus, so the tab chain is as before; it keeps the column its width, and makes room
// for its scroll bar while that is shown.
void TForm1::SetUpSettingsScroll()
{
    Panel2Scroll->setFocusPolicy(Qt::NoFocus);
    QScrollBar* bar = Panel2Scroll->verticalScrollBar();
    const auto fitWidth = [this, bar](QEvent* = nullptr) {
        // The rows' preferred widths: their minimums would squeeze a label below its text.
        const int column = Panel2->sizeHint().expandedTo(Panel2->minimumSize()).width();
        Panel2Scroll->setFixedWidth(column + (bar->isVisibleTo(Panel2Scroll) ? bar->sizeHint().width() : 0));
    };
    new EventHook(bar, QEvent::Show, fitWidth);
    new EventHook(bar, QEvent::Hide, fitWidth);
    fitWidth();
}

// Shows the window. Where the screen cannot hold it at its minimum size with a title bar
// and borders (the Pi's 800 x 480 display under its panel), it opens maximised and its
// minimum shrinks to what the screen holds, so that the status line, which carries the
// outcome of every action, stays in view; the settings column scrolls instead.
void TForm1::ShowFittingTheScreen()
{
    // Allowed for the window manager's title bar and borders, before the window has a frame.
    const QSize frame(8, 40);
    const QScreen* display = screen();  // none on a platform without screens: show() says so
    // Qt 6.4 on Wayland reports the whole screen as available: the test is the same there.
    const QRect area = display ? display->availableGeometry() : QRect();
    const QSize needed = minimumSize() + frame;
    if (!display || (area.width() >= needed.width() && area.height() >= needed.height())) {
        show();
        return;
    }
    // The I2C memo gives up height as the settings column does, down to a few lines; the
    // minimum becomes what the rows really need, which a panel (that Wayland does not
    // report) and the compositor's maximised size can then still hold.
    i2cmemo->setMinimumHeight(4 * i2cmemo->fontMetrics().lineSpacing());
    const QSize fits = area.size() - frame;
    setMinimumSize(QSize(0, 0));  // what the rows need, not the minimum set before
    // The layouts above the memo still hold its minimum from before.
    for (QWidget* w = i2cmemo; w && w != this; w = w->parentWidget())
        w->updateGeometry();
    setMinimumSize(minimumSizeHint().boundedTo(fits));
    // Placed and sized by hand as well, for a display without a window manager.
    setGeometry(QRect(area.topLeft() + QPoint(frame.width() / 2, frame.height() - frame.width() / 2), fits));
    showMaximized();
}

// One tab chain for the whole window: the top bar left to right, the page tabs, then the
// controls of both pages (Tab passes over those of the hidden page). It is built here
// rather than in the form: Qt 6.4 tangles the chain when it orders a widget after a
// compound one whose focus proxy is its own child, and the window has two, the page
// control (proxy: its tab bar) and the I2C memo's viewport (proxy: the memo). Their
// proxies are set aside while the chain is built, with each placed where Tab and
// Shift+Tab reach its proxy exactly once: the page control before its tab bar, the
// viewport after the memo. The viewport never takes focus itself.
void TForm1::SetUpTabOrder()
{
    QWidget* viewport = i2cmemo->viewport();
    QWidget* const compounds[] = {PageControl1, viewport};
    QWidget* proxies[std::size(compounds)];
    for (size_t i = 0; i < std::size(compounds); ++i) {
        proxies[i] = compounds[i]->focusProxy();
        compounds[i]->setFocusProxy(nullptr);
    }
    const Qt::FocusPolicy viewportPolicy = viewport->focusPolicy();
    viewport->setFocusPolicy(Qt::TabFocus);  // setTabOrder passes over NoFocus widgets

    const std::initializer_list<QWidget*> chain = {
        btn_enum, cb_devices, btn_open, btn_info, PageControl1, PageControl1->tabBar(),
        btn_start, cb_mode, btn_exptime, ed_exptime, tb_gain, tb_offset, cb_fullscale, btn_savesettings,
        btn_i2cwrite, ed_i2cdata, btn_i2cread, ed_i2ccnt, i2cmemo, viewport, btn_geti2cstat, cb_i2cfreq,
        btn_setscl, btn_getscl, ed_slvaddr, btn_clear};
    QWidget* previous = nullptr;
    for (QWidget* next : chain) {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }

    viewport->setFocusPolicy(viewportPolicy);
    for (size_t i = 0; i < std::size(compounds); ++i)
        compounds[i]->setFocusProxy(proxies[i]);
}

void TForm1::SetUpStatusBar()
{
    const int widths[3] = {350, 150, 50};
    // A screen reader reads a panel's text as its name, and what the panel is from its
    // description.
    const QString what[3] = {QStringLiteral("Status"), QStringLiteral("Frame rate"), QStringLiteral("Pipe fill")};
    for (int i = 0; i < 3; ++i) {
        // The last panel stretches to the window's edge, so "MEM: 1000.00 KB" is not cut.
        QWidget* place = i < 2 ? StatusBar1 : PanelPlaceFilledByItsPanel(StatusBar1);
        auto* panel = new QLabel(place);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setAccessibleDescription(what[i]);
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(i == 1 ? QFrame::Raised : QFrame::Sunken);
        panel->setIndent(2);
        KeepHeightFixedForTheFont(place == StatusBar1 ? static_cast<QWidget*>(panel) : place, panel);
        if (i < 2) {
            panel->setFixedWidth(widths[i]);
            StatusBar1->addWidget(panel);
        } else {
            place->setMinimumWidth(widths[i]);
            StatusBar1->addWidget(place, 1);
        }
        StatusPanels[static_cast<size_t>(i)] = panel;
    }
    StatusPanels[1]->setText(QStringLiteral("FPS: 0"));
    StatusPanels[2]->setText(QStringLiteral("MEM: 0"));
}

// A new text in a label whose size is not fixed has the layout around it redone, and the
// status bar answers every such request by repainting itself and all its panels. So no
// panel's size depends on its text: panels 0 and 1 have fixed sizes, and panel 2 fills a
// place of its own without a layout, which the status bar's layout stretches. A new rate
// every update then repaints the rate panel alone.
QWidget* TForm1::PanelPlaceFilledByItsPanel(QWidget* parent)
{
    auto* place = new QWidget(parent);
    new EventHook(place, QEvent::Resize, [place](QEvent*) {
        for (QWidget* panel : place->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            panel->setGeometry(place->rect());
    });
    return place;
}

// One line of text needs the same height whatever it says: the height of `sized` is
// that of a one-line `panel` in the current font, and follows the font when it changes.
void TForm1::KeepHeightFixedForTheFont(QWidget* sized, QLabel* panel)
{
    const auto fixHeight = [sized, panel] {
        QLabel oneLine(QStringLiteral("Ag"));
        oneLine.setFont(panel->font());
        oneLine.setFrameShape(panel->frameShape());
        oneLine.setIndent(panel->indent());
        sized->setFixedHeight(oneLine.sizeHint().height());
    };
    fixHeight();
    new EventHook(panel, QEvent::FontChange, [fixHeight](QEvent*) { fixHeight(); });
}

// Names for screen readers where Qt takes none from a label buddy (the form ties Mode,
// Gain, Offset, Full Scale and I2C ADDR to their controls): the fields without a label,
// the chart and the memo. Qt names a combo box by its current item on Linux, as screen
// readers expect, and ties it to its label through the buddy: the two lists without a
// label say what they are in their description, and so do the status texts.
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
    ShowSliderValue(tb_gain, lb_gain, lb_gain->text());
    ShowSliderValue(tb_offset, lb_offset, lb_offset->text());
}

// The value text beside a slider, which is also how a screen reader describes the slider.
void TForm1::ShowSliderValue(QSlider* slider, QLabel* valueLabel, const QString& text)
{
    valueLabel->setText(text);
    slider->setAccessibleDescription(text);
}
