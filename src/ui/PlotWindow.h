#pragma once
// The "Plot" window: curves of the numbers the connection receives, live.
//
// The window owns a PlotIntake and hangs it on the main window's traffic only
// while it is shown, so a closed plot costs the receive path nothing. Its
// controls choose the source (text lines, or byte values in one of five
// forms), the x axis (sample number or arrival time), the span that Follow
// shows, the y range (automatic or fixed) and how many points each series
// keeps; the legend shows, hides and colours each series and gives its last
// value and the least, greatest and mean of the points in view. Pause
// freezes the picture; the data goes on being collected. Export writes the
// picture as PNG or the values as CSV.
//
// Its place, size and choices are kept in the settings file's "Plot" section,
// written when the window closes (the main window's closing closes it, after
// the main window's own save).

#include "serial/PlotIntake.h"
#include "settings/PlotSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>
#include <memory>

namespace quorvel {

class TForm1;
class PlotCanvas;

class PlotWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlotWindow(TForm1& form);
    ~PlotWindow() override;

    QComboBox* sourceBox;
    QComboBox* xBox;
    QSpinBox* spanBox;
    QPushButton* followButton;
    QPushButton* pauseButton;
    QPushButton* clearButton;
    QPushButton* fromDisplayButton;
    QPushButton* pngButton;
    QPushButton* csvButton;
    QCheckBox* autoYBox;
    QDoubleSpinBox* yFromBox;
    QDoubleSpinBox* yToBox;
    QSpinBox* keepBox; // thousands of points per series
    QLabel* statusLabel;
    QTreeWidget* legend;
    PlotCanvas* canvas;

    PlotIntake& intake() { return *intake_; }
    // Throws Failure when the file cannot be written.
    void exportPng(const QString& path);
    void exportCsv(const QString& path);
    // Reads what the receive display still holds, before the live data.
    void readDisplay();
    // The legend and the status line brought up to date (the timer does it 4 times a second).
    void refreshLegend();
    PlotSettings settings() const;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void createControls();
    void apply(const PlotSettings& s);
    void restart(); // the store emptied in the chosen form
    void spanUnitsChanged();
    void syncViewControls();
    void legendClicked(QTreeWidgetItem* item, int column);
    void saveSection();
    bool mainWindowAlive() const;

    TForm1& form_;
    std::unique_ptr<PlotIntake> intake_;
    QTimer ticks_;
    int tick_ = 0;
    bool placed_ = false;
    bool closingWithMain_ = false;
    PlotSettings loaded_;
};

// The main window's plot window, made on first use (a child window of it).
PlotWindow* plotWindowOf(TForm1& form, bool make = true);
// Opens (or raises) it.
void ShowPlotWindow(TForm1& form);

} // namespace quorvel
