// The chart of the line profile: the title, the fixed axes over the 16-bit sample range
// and 2048 pixels, and one series on a buffered layer of its own, so that a new frame
// redraws only the line; coloured from the window's palette, with marks fitted to its
// width, and one replot and one paint for each resize.
#pragma once

#include <qcustomplot.h>

class LineProfileChart : public QCustomPlot {
    Q_OBJECT

public:
    explicit LineProfileChart(QWidget* parent = nullptr);

    // The line series; replotting its layer repaints the line alone.
    QCPGraph* Series() const { return series_; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void SetUpTitleAndAxes();
    void SetUpSeriesLayer();
    void FitPixelAxisTicks(int widthPx);
    void ColourFromPalette();

    QCPGraph* series_ = nullptr;
};
