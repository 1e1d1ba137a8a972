#include "lineprofilechart.h"

#include "contrast.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr double kMaxPixel = 2047.0;
constexpr double kMaxCount = 65535.0;
constexpr int kMaxTickSpacingPx = 100;
// A blue that reads on a light and on a dark background alike.
const QColor kTitleBlue(0x3D, 0x82, 0xF0);
const QColor kTraceRed(0xC0, 0x10, 0x10);
// Least contrast against the plot's background: trace and title, and the grid.
constexpr double kLineContrast = 3.0;
constexpr double kGridContrast = 1.5;

}  // namespace

LineProfileChart::LineProfileChart(QWidget* parent) : QCustomPlot(parent)
{
    setLocale(QLocale::c());  // tick labels with "." whatever the desktop's locale
    setInteractions(QCP::Interactions());
    SetUpTitleAndAxes();
    SetUpSeriesLayer();
    ColourFromPalette();
}

// Fixed extent: the whole 16-bit sample range over 2048 pixels, never rescaled.
void LineProfileChart::SetUpTitleAndAxes()
{
    plotLayout()->insertRow(0);
    plotLayout()->addElement(0, 0, new QCPTextElement(this, QStringLiteral("Vexlo"), QFont(font().family(), 11, QFont::Bold)));
    yAxis->setLabel(QStringLiteral("Count"));
    yAxis->setRange(0.0, kMaxCount);
    xAxis->setLabel(QStringLiteral("Pixel"));
    xAxis->setRange(0.0, kMaxPixel);
    xAxis->ticker()->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
    FitPixelAxisTicks(width());
    for (QCPAxis* axis : {xAxis, yAxis})
        axis->setSubTicks(false);
}

// The series gets a buffered layer of its own: a new frame repaints only the line, not
// axes, grid and title. The layers above it (axes, legend, and the overlay, which holds
// nothing here) share one buffer: every update composites three buffers, not four.
void LineProfileChart::SetUpSeriesLayer()
{
    addLayer(QStringLiteral("series"), layer(QStringLiteral("main")), QCustomPlot::limAbove);
    layer(QStringLiteral("series"))->setMode(QCPLayer::lmBuffered);
    layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    series_ = addGraph(xAxis, yAxis);
    series_->setLayer(QStringLiteral("series"));
}

// Marks on the pixel axis at most 100 screen pixels apart: the meet-tick-count strategy
// never picks a step above range / tick count.
void LineProfileChart::FitPixelAxisTicks(int widthPx)
{
    xAxis->ticker()->setTickCount(std::max(2, (widthPx + kMaxTickSpacingPx - 1) / kMaxTickSpacingPx));
}

// Background, axes, tick labels and grid in the window's colours, so that a dark desktop
// theme shows a readable plot as well as a light one. The trace and the title keep their
// red and blue where these stand out from the background (3:1), and are lightened or
// darkened just enough where they do not; the grid recedes but stays visible (1.5:1).
void LineProfileChart::ColourFromPalette()
{
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::WindowText);
    const QColor background = colours.color(QPalette::Button);
    const QColor grid = WithContrast(colours.color(QPalette::Mid), background, kGridContrast);
    setBackground(colours.button());
    series_->setPen(QPen(WithContrast(kTraceRed, background, kLineContrast), 1.0));
    if (auto* title = qobject_cast<QCPTextElement*>(plotLayout()->element(0, 0)))
        title->setTextColor(WithContrast(kTitleBlue, background, kLineContrast));
    for (QCPAxis* axis : {xAxis, yAxis}) {
        axis->setBasePen(QPen(text, 0));
        axis->setTickPen(QPen(text, 0));
        axis->setTickLabelColor(text);
        axis->setLabelColor(text);
        axis->grid()->setPen(QPen(grid, 0, Qt::DotLine));
    }
    replot(rpQueuedReplot);
}

void LineProfileChart::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        ColourFromPalette();
    QCustomPlot::changeEvent(event);
}

// QCustomPlot's own resize: the buffers take the new size and are replotted at once, and
// the refresh it asks for joins the paint the resize brings. So every resize costs one
// replot and one paint, whether its paint comes at once (a window manager's expose) or
// after the posted events; a queued replot would come after such a paint and replot and
// paint again.
void LineProfileChart::resizeEvent(QResizeEvent* event)
{
    FitPixelAxisTicks(event->size().width());
    QCustomPlot::resizeEvent(event);
}
