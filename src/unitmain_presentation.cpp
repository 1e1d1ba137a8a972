// The main window's presentation: the window fitting the desktop font and the screen,
// the scrolled settings column, the tab chain and the status bar's panels (what a screen
// reader is told is in unitmain_screenreader.cpp). The camera library is not called from here.
#include "unitmain.h"

#include "support/eventhook.h"
#include "support/fittext.h"

#include <QLabel>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QWindow>

#include <algorithm>
#include <iterator>

// Everything about how the window looks and is reached, in the order it is built.
void TForm1::SetUpPresentation()
{
    FitControlsToTheFont();
    SetUpSettingsScroll();
    SetUpTabOrder();
    SetUpStatusBar();
    SetUpScreenReader();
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
// outcome of every action, stays in view; the settings column scrolls instead, and where
// even the rows do not fit (a scaled display), the whole contents scroll both ways.
void TForm1::ShowFittingTheScreen()
{
    // Allowed for the window manager's title bar and borders, before the window has a frame.
    const QSize frame(8, 40);
    const QScreen* display = screen();  // none on a platform without screens: show() says so
    // Qt 6.4 on Wayland reports the whole screen as available: the test is the same there.
    const QRect area = display ? display->availableGeometry() : QRect();
    const QSize formMinimum = minimumSize();
    const QSize needed = formMinimum + frame;
    if (!display || (area.width() >= needed.width() && area.height() >= needed.height())) {
        show();
        FollowTheScreen();
        return;
    }
    // The I2C memo gives up height as the settings column does, down to a few lines; the
    // minimum height becomes what the rows really need, which a panel (that Wayland does
    // not report) and the compositor's maximised size can then still hold. The width
    // stays the form's wherever the screen holds it.
    i2cmemo->setMinimumHeight(4 * i2cmemo->fontMetrics().lineSpacing());
    const QSize fits = area.size() - frame;
    setMinimumSize(QSize(0, 0));  // what the rows need, not the minimum set before
    // The layouts above the memo still hold its minimum from before.
    for (QWidget* w = i2cmemo; w && w != this; w = w->parentWidget())
        w->updateGeometry();
    const QSize rowsNeed = minimumSizeHint();
    if (rowsNeed.width() > fits.width() || rowsNeed.height() > fits.height())
        ScrollTheContentsWhereTheScreenIsSmall();
    FitStatusBarToWidth(fits.width());
    setMinimumSize(QSize(std::max(formMinimum.width(), rowsNeed.width()), rowsNeed.height()).boundedTo(fits));
    // Placed and sized by hand as well, for a display without a window manager.
    setGeometry(QRect(area.topLeft() + QPoint(frame.width() / 2, frame.height() - frame.width() / 2), fits));
    showMaximized();
    FollowTheScreen();
}

// The panels' widths follow the font's size in pixels, which a screen of another
// resolution changes.
void TForm1::FollowTheScreen()
{
    if (QWindow* window = windowHandle())
        connect(window, &QWindow::screenChanged, this, [this] { FitStatusPanelsToTheFont(); });
}

// The top bar and both pages in one scroll area under the status bar: on a screen smaller
// than the rows (an 800 x 480 display scaled by 4/3 or 2), they scroll both ways instead of
// shrinking their controls out of sight. Like the settings column, it takes no focus, and
// Tab scrolls the control it reaches into view.
void TForm1::ScrollTheContentsWhereTheScreenIsSmall()
{
    auto* contents = new QScrollArea(this);
    contents->setObjectName(QStringLiteral("ContentsScroll"));
    contents->setFrameShape(QFrame::NoFrame);
    contents->setFocusPolicy(Qt::NoFocus);
    contents->setWidgetResizable(true);
    contents->setWidget(takeCentralWidget());
    setCentralWidget(contents);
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

namespace {
// A status bar panel's place: the panel fills it, and its width asks nothing of the
// panel's text. It asks for `preferredWidth` and, where the bar is narrower, gives it up
// down to its minimum.
class PanelPlace : public QWidget {
public:
    using QWidget::QWidget;
    int preferredWidth = 0;
    QSize sizeHint() const override { return {std::max(preferredWidth, minimumWidth()), minimumHeight()}; }
};
}  // namespace

// Panel 0, the status line, asks for 350 and gives up width first where the window is
// narrower than the three panels; panel 1 has a fixed width; panel 2 stretches to the
// window's edge. Panels 1 and 2 are at least as wide as their widest texts.
void TForm1::SetUpStatusBar()
{
    // A screen reader reads a panel's text as its name, and what the panel is from its
    // description.
    const QString what[3] = {QStringLiteral("Status"), QStringLiteral("Frame rate"), QStringLiteral("Pipe fill")};
    for (int i = 0; i < 3; ++i) {
        QWidget* place = i == 1 ? StatusBar1 : PanelPlaceFilledByItsPanel(StatusBar1);
        auto* panel = new QLabel(place);
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        panel->setAccessibleDescription(what[i]);
        panel->setTextFormat(Qt::PlainText);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(i == 1 ? QFrame::Raised : QFrame::Sunken);
        panel->setIndent(2);
        if (i == 0) {
            static_cast<PanelPlace*>(place)->preferredWidth = 350;
            place->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        }
        StatusBar1->addWidget(i == 1 ? panel : place, i == 2 ? 1 : 0);
        StatusPanels[static_cast<size_t>(i)] = panel;
    }
    StatusPanels[1]->setText(QStringLiteral("FPS: 0"));
    StatusPanels[2]->setText(QStringLiteral("MEM: 0"));
    FitStatusPanelsToTheFont();
    new EventHook(StatusPanels[1], QEvent::FontChange, [this](QEvent*) { FitStatusPanelsToTheFont(); });
}

// The panels' sizes from the current font, set when the font or the screen changes, never
// while streaming. Every panel is one line high whatever it says, and the bar holds them
// (its form height, 23, where that is enough). Panels 1 and 2 are as wide as their widest
// texts, and never narrower than the form's 150 and 50: the frame rate is given room for
// five digits in each figure, up to 99,999 frames a second (USB 2.0 carries about 26,000
// frames of 1024 pixels a second); the pipe fill for the widest of "1024 Bytes" and the
// whole pipe's size.
void TForm1::FitStatusPanelsToTheFont()
{
    QLabel sample;
    sample.setFont(StatusPanels[1]->font());
    sample.setFrameShape(StatusPanels[1]->frameShape());
    sample.setIndent(StatusPanels[1]->indent());
    const auto widthOf = [&sample](std::initializer_list<QString> texts) {
        int widest = 0;
        for (const QString& text : texts) {
            sample.setText(text);
            widest = std::max(widest, sample.sizeHint().width());
        }
        return widest;
    };
    sample.setText(QStringLiteral("Ag"));
    const int lineHeight = sample.sizeHint().height();
    for (QLabel* panel : StatusPanels)
        (panel->parentWidget() == StatusBar1 ? static_cast<QWidget*>(panel) : panel->parentWidget())->setFixedHeight(lineHeight);
    StatusBar1->setFixedHeight(std::max(23, StatusBar1->sizeHint().height()));

    constexpr uint32_t fastest = 99999;
    StatusPanels[1]->setFixedWidth(std::max(150, widthOf({RateText(fastest, fastest)})));
    StatusPanels[2]->parentWidget()->setMinimumWidth(
        std::max(50, widthOf({PipeFillText(SizeConst::_1K), PipeFillText(PipeSize)})));
}

// Where even the status bar's panels at their widths are wider than the screen (a large
// font on a small scaled display: 16 pt at 400 logical pixels), panel 2 and then panel 1
// give up width, as panel 0 already has: the bar stays on the screen.
void TForm1::FitStatusBarToWidth(int width)
{
    // The bar's layouts still hold the sizes the panels had before the font fitted them.
    for (QLayout* layout : StatusBar1->findChildren<QLayout*>())
        layout->invalidate();
    int over = StatusBar1->minimumSizeHint().width() - width;
    QWidget* fill = StatusPanels[2]->parentWidget();
    const int fromFill = std::clamp(over, 0, fill->minimumWidth());
    fill->setMinimumWidth(fill->minimumWidth() - fromFill);
    over -= fromFill;
    if (over > 0)
        StatusPanels[1]->setFixedWidth(std::max(0, StatusPanels[1]->minimumWidth() - over));
}

// A new text in a label whose size is not fixed has the layout around it redone, and the
// status bar answers every such request by repainting itself and all its panels. So no
// panel's size depends on its text: panel 1 has a fixed size, and panels 0 and 2 fill
// places of their own without a layout, which the status bar's layout sizes. A new rate
// every update then repaints the rate panel alone.
QWidget* TForm1::PanelPlaceFilledByItsPanel(QWidget* parent)
{
    auto* place = new PanelPlace(parent);
    new EventHook(place, QEvent::Resize, [place](QEvent*) {
        for (QWidget* panel : place->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            panel->setGeometry(place->rect());
    });
    return place;
}
