#pragma once
// The plot's drawing area and its mouse: the wheel zooms the x axis about the
// pointer (with Ctrl the y axis), a drag with the left button pans, a drag
// with the right button (or Shift and the left) zooms to the rectangle drawn,
// a double click follows again. Any of them stops following; Follow and the
// span bring it back.
//
// While following, the x range ends at the newest sample (or arrival time) and
// spans the chosen number of samples (or seconds). Paused, the picture is the
// one shown when Pause was pressed until the user moves the view; the data
// goes on being collected meanwhile.

#include "serial/PlotIntake.h"
#include "ui/PlotPicture.h"

#include <QImage>
#include <QPoint>
#include <QRubberBand>
#include <QWidget>

namespace quorvel {

class PlotCanvas : public QWidget {
    Q_OBJECT
public:
    explicit PlotCanvas(const PlotIntake& intake, QWidget* parent = nullptr);

    PlotLook look;

    void setXKind(PlotX kind);
    PlotX xKind() const { return view_.x; }
    // Samples, or seconds on a time axis.
    void setSpan(double span);
    void setFollow(bool on);
    bool following() const { return follow_; }
    void setAutoY(bool on);
    void setYRange(double y0, double y1); // turns automatic y off
    bool autoY() const { return view_.autoY; }
    void setPaused(bool on);
    bool paused() const { return paused_; }

    // The view as last painted (the range follow computed, the auto y range).
    const PlotView& view() const { return view_; }
    const PlotPainted& painted() const { return painted_; }
    // Repaints when the data changed, unless paused (the window's timer).
    void dataTick();
    // Sets the x range (stops following); for the mouse and for tests.
    void showXRange(double x0, double x1);

signals:
    // The user changed the view (following stopped, or y became fixed).
    void viewChanged();

protected:
    void paintEvent(QPaintEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    void followLatest(const PlotStore& store);
    double xAt(double pixel) const;
    double yAt(double pixel) const;
    void userMoved();

    const PlotIntake& intake_;
    PlotPicture picture_;
    PlotView view_;
    PlotPainted painted_;
    bool follow_ = true;
    double span_ = 1000;
    bool paused_ = false;
    bool frozen_ = false; // paused and not moved since: the last picture stands
    QImage image_;        // the last picture drawn
    uint64_t shownGeneration_ = 0;

    enum class Drag { None, Pan, Band } drag_ = Drag::None;
    QPoint dragFrom_;
    PlotView dragView_;
    QRubberBand* band_ = nullptr;
};

} // namespace quorvel
