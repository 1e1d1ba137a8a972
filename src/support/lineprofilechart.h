// The chart of the line profile: a QCustomPlot whose window paint, when only the series'
// own buffered layer has been redrawn, copies what lies beneath it from one opaque
// picture and composites the rest only where it can show; and which replots once for all
// the resizes between two paints.
#pragma once

#include <qcustomplot.h>

#include <QPixmap>
#include <QRegion>

class LineProfileChart : public QCustomPlot {
    Q_OBJECT

public:
    explicit LineProfileChart(QWidget* parent = nullptr);

    // The buffered layer that is redrawn alone for each new frame; the layers below it and
    // above it never change between frames. Without one, QCustomPlot's own paint is used.
    void SetSeriesLayer(QCPLayer* layer)
    {
        seriesLayer_ = layer;
        picture_ = Picture::Stale;
    }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int SeriesPaintBuffer() const;
    bool RenderTheLayersThatStayPut();

    QCPLayer* seriesLayer_ = nullptr;
    // Resized since the last full replot: the replot is queued, and a paint that comes
    // before it replots first.
    bool resizedSinceReplot_ = false;
    // Background and the layers below the series, and outside the series' area the layers
    // above it too, composited once after every full replot.
    QPixmap beneath_;
    // Where the series, and within its area the layers above it, can have visible pixels.
    QRect seriesArea_;
    QRegion aboveArea_;
    int seriesBuffer_ = -1;
    // Stale after a full replot; its first paint (QCustomPlot's own) makes it due, and the
    // paint after renders it: ready, or not usable where it could differ from QCustomPlot's
    // own paint, until the next full replot.
    enum class Picture { Stale, Due, Ready, NotUsable };
    Picture picture_ = Picture::Stale;
};
