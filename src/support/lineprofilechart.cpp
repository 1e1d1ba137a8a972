#include "lineprofilechart.h"

#include <QImage>
#include <QPaintEvent>

namespace {

// Deeper than the axes' marks reach into the plot, in device pixels.
constexpr int kMaxInset = 32;

bool AllTransparent(const QImage& image, const QRect& area)
{
    if (area.isEmpty())
        return true;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (qAlpha(line[x]) != 0)
                return false;
    }
    return true;
}

// The rows and columns along the edges of `area`.
bool EdgesTransparent(const QImage& image, const QRect& area)
{
    return AllTransparent(image, QRect(area.topLeft(), QSize(area.width(), 1))) &&
           AllTransparent(image, QRect(area.bottomLeft(), QSize(area.width(), 1))) &&
           AllTransparent(image, QRect(area.topLeft(), QSize(1, area.height()))) &&
           AllTransparent(image, QRect(area.topRight(), QSize(1, area.height())));
}

QRect Scaled(const QRect& r, double ratio)
{
    return QRect(QPoint(int(r.left() * ratio), int(r.top() * ratio)), QSize(int(r.width() * ratio), int(r.height() * ratio)));
}

}  // namespace

LineProfileChart::LineProfileChart(QWidget* parent) : QCustomPlot(parent)
{
    // A full replot may redraw any layer: the picture of those that stay put is then
    // rendered again (colours of a new palette included).
    connect(this, &QCustomPlot::beforeReplot, this, [this] {
        picture_ = Picture::Stale;
        resizedSinceReplot_ = false;
    });
}

// The paint buffer of the series layer, or -1, counted as QCustomPlot assigns buffers to
// layers: the layers up to the first buffered one share buffer 0, a buffered layer has
// one of its own, and the logical layers after it share the next.
int LineProfileChart::SeriesPaintBuffer() const
{
    int buffer = 0;
    int series = -1;
    for (int i = 0; i < mLayers.size(); ++i) {
        if (mLayers.at(i)->mode() != QCPLayer::lmBuffered)
            continue;
        ++buffer;
        if (mLayers.at(i) == seriesLayer_)
            series = buffer;
        if (i < mLayers.size() - 1 && mLayers.at(i + 1)->mode() == QCPLayer::lmLogical)
            ++buffer;
    }
    return series < mPaintBuffers.size() ? series : -1;
}

// Renders the background and the layers below the series into one opaque picture, with
// the layers above wherever the series cannot show, and finds where the rest can: the
// series within its clip rect, the layers above within it only outside the widest
// margin they leave transparent (the axes reach into the plot only with their marks).
// False where the picture cannot be the same as QCustomPlot's own paint, which is then
// used.
bool LineProfileChart::RenderTheLayersThatStayPut()
{
    const int seriesBuffer = SeriesPaintBuffer();
    if (seriesBuffer < 0 || hasInvalidatedPaintBuffers() || viewport() != rect() || !mBackgroundBrush.isOpaque() ||
        !qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF()) || seriesLayer_->children().isEmpty())
        return false;

    QRect series;
    for (QCPLayerable* layerable : seriesLayer_->children()) {
        auto* plottable = qobject_cast<QCPAbstractPlottable*>(layerable);
        if (plottable == nullptr || plottable->keyAxis() == nullptr || plottable->valueAxis() == nullptr)
            return false;  // something of unknown extent
        // A plottable's clip rect is its axes' rect, which QCPLayer::draw moves up by one
        // pixel; the area takes in both.
        const QRect clip = plottable->keyAxis()->axisRect()->rect() & plottable->valueAxis()->axisRect()->rect();
        series |= clip | clip.translated(0, -1);
    }

    const double ratio = bufferDevicePixelRatio();
    const QSize pixels(int(width() * ratio), int(height() * ratio));
    QImage above(pixels, QImage::Format_ARGB32_Premultiplied);
    above.setDevicePixelRatio(ratio);
    above.fill(Qt::transparent);
    {
        QCPPainter painter(&above);
        for (int i = seriesBuffer + 1; i < mPaintBuffers.size(); ++i)
            mPaintBuffers.at(i)->draw(&painter);
    }
    // Inward from the series' edges to the first ring the layers above leave transparent,
    // then everything inside it checked once.
    int inset = 0;
    while (inset < kMaxInset && !EdgesTransparent(above, Scaled(series.adjusted(inset, inset, -inset, -inset), ratio)))
        ++inset;
    const QRect inner = series.adjusted(inset, inset, -inset, -inset);
    if (inset == kMaxInset || !AllTransparent(above, Scaled(inner, ratio)))
        return false;

    // Outside the series' area nothing changes from frame to frame: the layers above are
    // part of the picture there too.
    beneath_ = QPixmap(pixels);
    beneath_.setDevicePixelRatio(ratio);
    {
        QCPPainter painter(&beneath_);
        painter.fillRect(rect(), mBackgroundBrush);
        drawBackground(&painter);
        for (int i = 0; i < seriesBuffer; ++i)
            mPaintBuffers.at(i)->draw(&painter);
        painter.setClipRegion(QRegion(rect()) - series);
        for (int i = seriesBuffer + 1; i < mPaintBuffers.size(); ++i)
            mPaintBuffers.at(i)->draw(&painter);
    }
    seriesArea_ = series;
    aboveArea_ = QRegion(series) - inner;
    seriesBuffer_ = seriesBuffer;
    return true;
}

// QCustomPlot replots at every resize, and resizes come in bursts: Qt resizes a tab page
// twice while its window is first shown (to the page's size hint, then into its tab
// widget's frame), and a window dragged by hand many times between two paints. The
// replot is queued, so that a burst costs one.
void LineProfileChart::resizeEvent(QResizeEvent* /*event*/)
{
    setViewport(rect());
    resizedSinceReplot_ = true;
    replot(rpQueuedReplot);
}

// Each part is composited only where it can have visible pixels: what it leaves out is
// transparent there, so the picture is the one QCustomPlot's own paint gives.
void LineProfileChart::paintEvent(QPaintEvent* event)
{
    // The buffers still have the size from before: a paint that comes before the queued
    // replot (a platform that delivers it later) replots first.
    if (resizedSinceReplot_)
        replot(rpQueuedRefresh);
    // The first paint after a full replot is QCustomPlot's own, as it would composite
    // the layers anyway: the picture waits for the next paint, so that the window's
    // first picture (at start, after a resize) is not kept waiting for it.
    if (picture_ == Picture::Stale) {
        picture_ = Picture::Due;
    } else if (picture_ == Picture::Due) {
        picture_ = RenderTheLayersThatStayPut() ? Picture::Ready : Picture::NotUsable;
    }
    // A new device pixel ratio is QCustomPlot's to handle: it replots.
    if (picture_ != Picture::Ready || hasInvalidatedPaintBuffers() || seriesBuffer_ >= mPaintBuffers.size() ||
        !qFuzzyCompare(bufferDevicePixelRatio(), devicePixelRatioF())) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QCPPainter painter(this);
    if (!painter.isActive())
        return;
    painter.drawPixmap(0, 0, beneath_);
    painter.setClipRect(seriesArea_);
    mPaintBuffers.at(seriesBuffer_)->draw(&painter);
    // One rectangle at a time: the raster engine blends within a clip rectangle at full
    // speed, within a clip region of several rectangles several times slower.
    for (const QRect& band : aboveArea_) {
        painter.setClipRect(band);
        for (int i = seriesBuffer_ + 1; i < mPaintBuffers.size(); ++i)
            mPaintBuffers.at(i)->draw(&painter);
    }
}
