/*
 * Connects the plot's controls, legend and canvas to a PlotIntake that takes in the received
 * bytes. While the window is open the intake hangs on the main window's traffic, and a timer has
 * the canvas take up new data and refreshes the legend from the store and the last painted
 * picture. The canvas holds the view, so handlers change the canvas first and then
 * syncViewControls() copies its state back into the widgets with their signals blocked. A new
 * source or point count goes through restart(), which empties the store. Closing detaches the
 * intake, stops the timer and saves the choices, provided the main window still exists.
 */
#include "ui/PlotWindow.h"

#include "core/Failure.h"
#include "core/PlotCsv.h"
#include "settings/SettingsFile.h"
#include "ui/Main21.h"
#include "ui/PlotCanvas.h"
#include "ui/ReceiveView.h"
#include "ui/kit/ErrorReport.h"
#include "ui/kit/HandlerGuard.h"
#include "ui/kit/Placement.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QSaveFile>
#include <QSplitter>
#include <QVBoxLayout>
#include <cmath>

namespace quorvel {

namespace {

// The source list, in the order of the settings file's numbers.
struct SourceChoice {
    const char* text;
    PlotForm form;
};
// A row's position is also its index in sourceBox, and settings() and restart() look the form up
// by that index, so the box must be filled from this table in this order. The byte form in the
// text row carries no choice: apply() takes row 0 for text lines whatever byte form was stored.
const SourceChoice kSources[] = {
    {"Text lines", {PlotSource::TextLines, PlotByteForm::U8}},
    {"Bytes (0..255)", {PlotSource::Bytes, PlotByteForm::U8}},
    {"16-bit LE unsigned", {PlotSource::Bytes, PlotByteForm::U16LE}},
    {"16-bit LE signed", {PlotSource::Bytes, PlotByteForm::S16LE}},
    {"16-bit BE unsigned", {PlotSource::Bytes, PlotByteForm::U16BE}},
    {"16-bit BE signed", {PlotSource::Bytes, PlotByteForm::S16BE}},
};

// Five significant digits keep the legend columns narrow: 0.5 stays "0.5", while 123456 reads
// "1.2346e+05".
QString number(double v) {
    return QString::number(v, 'g', 5);
}

QIcon swatch(const QColor& c) {
    QPixmap pm(12, 12);
    pm.fill(c);
    return QIcon(pm);
}

// The throw unwinds the caller's QSaveFile before a successful commit, so the temporary file is
// dropped and a file already at the path keeps its old contents.
[[noreturn]] void exportFailed(const QString& path, const QString& reason) {
    throw Failure(QStringLiteral("Cannot export the plot to %1: %2").arg(path, reason));
}

} // namespace

PlotWindow::PlotWindow(TForm1& form) : QWidget(&form, Qt::Window), form_(form) {
    setObjectName(QStringLiteral("PlotWindow"));
    setWindowTitle(tr("Plot"));
    loaded_ = loadPlotSettings(readSettingsFile(form.IniPath));
    // The order matters from here: the intake needs the loaded settings, the canvas made in
    // createControls() refers to the intake, and apply() writes into the finished controls.
    intake_ = std::make_unique<PlotIntake>(loaded_.points, loaded_.form);
    createControls();
    apply(loaded_);
    resize(loaded_.size.expandedTo(minimumSizeHint()));
    // Lets eventFilter() see the main window being hidden.
    form.installEventFilter(this);
    // 20 pictures a second at most: smooth enough for curves, and the plot's
    // whole cost at a board's 100 lines a second stays a few percent of a core.
    ticks_.setInterval(50);
    connect(&ticks_, &QTimer::timeout, this, [this] {
        canvas->dataTick();
        // The legend is refreshed on one tick in five, 5 x 50 ms = 250 ms, because numbers that
        // change faster cannot be read.
        if (++tick_ % 5 == 0)
            kit::guarded([this] {
                refreshLegend();
                if (canvas->autoY())
                    syncViewControls(); // the automatic range as it stands
            });
    });
}

// The intake leaves the traffic by itself; the main window's traffic may be
// gone already (its members go before its child windows).
PlotWindow::~PlotWindow() = default;

void PlotWindow::createControls() {
    canvas = new PlotCanvas(*intake_, this);

    sourceBox = new QComboBox(this);
    sourceBox->setObjectName(QStringLiteral("PlotSource"));
    for (const SourceChoice& s : kSources)
        sourceBox->addItem(tr(s.text));
    xBox = new QComboBox(this);
    xBox->setObjectName(QStringLiteral("PlotX"));
    // The positions count here: apply() and spanUnitsChanged() take index 1 as arrival time and
    // anything else as sample number.
    xBox->addItem(tr("Sample number"), int(PlotX::Sample));
    xBox->addItem(tr("Arrival time"), int(PlotX::Time));
    spanBox = new QSpinBox(this);
    spanBox->setObjectName(QStringLiteral("PlotSpan"));
    spanBox->setToolTip(tr("How much Follow shows"));
    followButton = new QPushButton(tr("Follow"), this);
    followButton->setCheckable(true);
    followButton->setToolTip(tr("Show the newest data (double-click the plot)"));
    pauseButton = new QPushButton(tr("Pause"), this);
    pauseButton->setCheckable(true);
    pauseButton->setToolTip(tr("Freeze the picture; the data goes on being collected"));
    clearButton = new QPushButton(tr("Clear"), this);
    fromDisplayButton = new QPushButton(tr("Read display"), this);
    fromDisplayButton->setToolTip(tr("Start again from what the receive display still holds"));
    pngButton = new QPushButton(tr("PNG..."), this);
    pngButton->setToolTip(tr("Export the picture as a PNG image"));
    csvButton = new QPushButton(tr("CSV..."), this);
    csvButton->setToolTip(tr("Export the values as CSV, one column per series"));

    autoYBox = new QCheckBox(tr("Automatic Y"), this);
    yFromBox = new QDoubleSpinBox(this);
    yToBox = new QDoubleSpinBox(this);
    for (QDoubleSpinBox* b : {yFromBox, yToBox}) {
        b->setRange(-1e12, 1e12);
        b->setDecimals(3);
        // A typed number arrives once it is finished, not digit by digit, so the picture does not
        // jump through half-typed ranges.
        b->setKeyboardTracking(false);
    }
    keepBox = new QSpinBox(this);
    keepBox->setObjectName(QStringLiteral("PlotKeep"));
    // The box counts thousands, so the limits are 1000 and 50,000,000 points per series; the
    // larger still fits an int when settings() multiplies it out.
    keepBox->setRange(1, 50000);
    keepBox->setSuffix(tr(" k points"));
    keepBox->setToolTip(tr("Points kept per series (changing it clears the plot)"));
    // A change of this box restarts the plot; with tracking on, typing 200 could clear it at 2, at
    // 20 and again at 200.
    keepBox->setKeyboardTracking(false);
    statusLabel = new QLabel(this);

    legend = new QTreeWidget(this);
    legend->setObjectName(QStringLiteral("PlotLegend"));
    legend->setRootIsDecorated(false);
    legend->setHeaderLabels({tr("Series"), tr("Last"), tr("Min"), tr("Max"), tr("Mean")});
    legend->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    legend->header()->setStretchLastSection(false);
    legend->setToolTip(
        tr("Tick to show; double-click the colour to change it. Min, max and mean of what is in view"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(tr("Source:"), this));
    top->addWidget(sourceBox);
    top->addSpacing(8);
    top->addWidget(new QLabel(tr("X:"), this));
    top->addWidget(xBox);
    top->addWidget(spanBox);
    top->addWidget(followButton);
    top->addWidget(pauseButton);
    top->addWidget(clearButton);
    top->addStretch();
    auto* second = new QHBoxLayout;
    second->addWidget(autoYBox);
    second->addWidget(new QLabel(tr("from"), this));
    second->addWidget(yFromBox);
    second->addWidget(new QLabel(tr("to"), this));
    second->addWidget(yToBox);
    second->addSpacing(8);
    second->addWidget(new QLabel(tr("Keep:"), this));
    second->addWidget(keepBox);
    second->addStretch();
    // Right of the picture: the legend, what the plot holds, and the ways out.
    auto* side = new QWidget(this);
    auto* sideColumn = new QVBoxLayout(side);
    sideColumn->setContentsMargins(0, 0, 0, 0);
    sideColumn->addWidget(legend, 1);
    sideColumn->addWidget(statusLabel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(fromDisplayButton);
    buttons->addWidget(pngButton);
    buttons->addWidget(csvButton);
    sideColumn->addLayout(buttons);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(canvas);
    split->addWidget(side);
    // Extra width goes to the picture, while the legend side keeps its own.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({600, 300});
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(6, 6, 6, 6);
    all->addLayout(top);
    all->addLayout(second);
    all->addWidget(split, 1);

    // For button handlers whose work can throw, such as the exports with their Failure. The
    // connections start only here, after the boxes are filled, so filling them sets off no
    // handler.
    auto on = [this](auto* sender, auto signal, auto f) { kit::bindGuarded(sender, signal, this, f); };
    connect(sourceBox, &QComboBox::currentIndexChanged, this,
            [this] { kit::guarded([this] { restart(); }); });
    connect(xBox, &QComboBox::currentIndexChanged, this, [this] { spanUnitsChanged(); });
    connect(spanBox, &QSpinBox::valueChanged, this, [this](int v) {
        canvas->setSpan(v);
        syncViewControls();
    });
    // The click has already flipped the checkable button. Syncing afterwards sets it from the
    // canvas's state, so a click while already following does not leave it unticked.
    on(followButton, &QPushButton::clicked, [this] {
        canvas->setFollow(true);
        syncViewControls();
    });
    connect(pauseButton, &QPushButton::toggled, this, [this](bool p) { canvas->setPaused(p); });
    on(clearButton, &QPushButton::clicked, [this] { restart(); });
    on(fromDisplayButton, &QPushButton::clicked, [this] { readDisplay(); });
    on(pngButton, &QPushButton::clicked, [this] {
        const QString path =
            QFileDialog::getSaveFileName(this, tr("Export plot as PNG"), QString(), tr("PNG images (*.png)"));
        // An empty path means the dialog was cancelled. Otherwise "plot" becomes "plot.png", and
        // "plot.PNG" is kept as typed.
        if (!path.isEmpty())
            exportPng(path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive) ? path : path + ".png");
    });
    on(csvButton, &QPushButton::clicked, [this] {
        const QString path = QFileDialog::getSaveFileName(this, tr("Export plot values as CSV"), QString(),
                                                          tr("CSV files (*.csv)"));
        if (!path.isEmpty())
            exportCsv(path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) ? path : path + ".csv");
    });
    // While the range is automatic, syncViewControls() keeps writing it into the two boxes, so
    // unticking starts the fixed range from about what was last shown.
    connect(autoYBox, &QCheckBox::toggled, this, [this](bool automatic) {
        if (automatic)
            canvas->setAutoY(true);
        else
            canvas->setYRange(yFromBox->value(), yToBox->value());
        syncViewControls();
    });
    for (QDoubleSpinBox* b : {yFromBox, yToBox})
        connect(b, &QDoubleSpinBox::valueChanged, this, [this] {
            // In automatic mode the boxes only display the range, so their values must not be
            // turned into a fixed one.
            if (!autoYBox->isChecked())
                canvas->setYRange(yFromBox->value(), yToBox->value());
        });
    connect(keepBox, &QSpinBox::valueChanged, this, [this] { kit::guarded([this] { restart(); }); });
    // The view can also change on the canvas itself; the buttons and boxes then follow it.
    connect(canvas, &PlotCanvas::viewChanged, this, [this] { syncViewControls(); });
    // This signal reports changes made by code as well as by the user, which is why
    // refreshLegend() blocks it while it fills the rows.
    connect(legend, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { legendClicked(item, column); });
    connect(legend, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        // A row's index is its series number, here and in legendClicked().
        const int s = legend->indexOfTopLevelItem(item);
        const QColor c =
            QColorDialog::getColor(canvas->look.colour(s), this, tr("Colour of %1").arg(item->text(0)));
        if (!c.isValid())
            return;
        // The colour list has no gaps, so series before this one get their palette colours written
        // out. With one colour stored and s = 3, entries 1, 2 and 3 are added and entry 3 is then
        // replaced.
        if (canvas->look.colours.size() <= size_t(s))
            for (int i = int(canvas->look.colours.size()); i <= s; ++i)
                canvas->look.colours.push_back(PlotLook::paletteColour(i));
        canvas->look.colours[size_t(s)] = c;
        // Setting the icon raises itemChanged for column 0, so legendClicked() runs and stores the
        // unchanged tick once more.
        item->setIcon(0, swatch(c));
        canvas->update();
    });
}

// Puts loaded settings into the controls. The four boxes are blocked because their handlers would
// restart the plot or pass on a half-set span.
void PlotWindow::apply(const PlotSettings& s) {
    const QSignalBlocker b1(sourceBox), b2(xBox), b3(spanBox), b4(keepBox);
    for (size_t i = 0; i < std::size(kSources); ++i)
        if (kSources[i].form == s.form || (s.form.source == PlotSource::TextLines && i == 0)) {
            sourceBox->setCurrentIndex(int(i));
            break;
        }
    xBox->setCurrentIndex(s.x == PlotX::Time ? 1 : 0);
    // Whole thousands only, and at least one: 2500 points show as 2, and 400 as 1.
    keepBox->setValue(std::max(1, s.points / 1000));
    // Must come before spanUnitsChanged(): with the canvas already on this axis, that method skips
    // saving the box's value, which would overwrite a loaded span with the box's initial number.
    canvas->setXKind(s.x);
    spanUnitsChanged();
    autoYBox->setChecked(true);
    syncViewControls();
}

PlotSettings PlotWindow::settings() const {
    // Starting from the loaded settings carries over what the controls do not show, above all the
    // span of the axis not in use.
    PlotSettings s = loaded_;
    s.position = pos();
    s.size = size();
    s.points = keepBox->value() * 1000;
    // The clamp turns the index -1 of a box without a selection into row 0.
    s.form = kSources[std::clamp(sourceBox->currentIndex(), 0, int(std::size(kSources)) - 1)].form;
    s.x = canvas->xKind();
    (s.x == PlotX::Time ? s.spanSeconds : s.spanSamples) = spanBox->value();
    return s;
}

// Swaps the span box between samples and seconds. The old axis's span is put into loaded_ first,
// as the new range could clip it: 200000 samples would become 100000 under the limit for seconds.
void PlotWindow::spanUnitsChanged() {
    const PlotX x = xBox->currentIndex() == 1 ? PlotX::Time : PlotX::Sample;
    // Each axis keeps its own span.
    if (canvas->xKind() != x)
        (canvas->xKind() == PlotX::Time ? loaded_.spanSeconds : loaded_.spanSamples) = spanBox->value();
    canvas->setXKind(x);
    // setRange() may clip the old number and setValue() changes it again; blocked, neither reaches
    // the canvas, which gets the finished span once at the end.
    const QSignalBlocker block(spanBox);
    if (x == PlotX::Time) {
        spanBox->setRange(1, 100000);
        spanBox->setSuffix(tr(" s"));
        spanBox->setValue(loaded_.spanSeconds);
    } else {
        spanBox->setRange(2, 50000000);
        spanBox->setSuffix(tr(" samples"));
        spanBox->setValue(loaded_.spanSamples);
    }
    canvas->setSpan(spanBox->value());
    syncViewControls();
}

// Copies the canvas's state into the controls. Without the blockers these writes would come back
// as user edits, and a displayed automatic range could be set as a fixed one.
void PlotWindow::syncViewControls() {
    const QSignalBlocker b1(followButton), b2(autoYBox), b3(yFromBox), b4(yToBox);
    followButton->setChecked(canvas->following());
    autoYBox->setChecked(canvas->autoY());
    yFromBox->setEnabled(!canvas->autoY());
    yToBox->setEnabled(!canvas->autoY());
    const bool fixed = !canvas->autoY();
    // A fixed range is read from the view; an automatic one is known only from the last painting.
    yFromBox->setValue(fixed ? canvas->view().y0 : canvas->painted().y0);
    yToBox->setValue(fixed ? canvas->view().y1 : canvas->painted().y1);
}

void PlotWindow::restart() {
    const PlotForm form =
        kSources[std::clamp(sourceBox->currentIndex(), 0, int(std::size(kSources)) - 1)].form;
    // Widened before multiplying, so the product is computed in 64 bits.
    intake_->reset(form, int64_t(keepBox->value()) * 1000);
    // refreshLegend() makes the rows anew, as the new form may give other series. Colours and
    // hidden flags stay in the canvas's look and apply again by series number.
    legend->clear();
    canvas->setFollow(true);
    syncViewControls();
}

// Restarts first, so bytes already plotted are not counted twice, then feeds the stored text to
// the intake. The pieces share one arrival time, taken before the loop, so on the time axis they
// do not show when they really came.
void PlotWindow::readDisplay() {
    restart();
    const ReceiveText& text = form_.RE_ASCII_Dec_Hex->model();
    const int64_t now = Traffic::systemClock();
    text.visitStored(0, text.storedBytes(), [&](const char* bytes, int64_t n) {
        if (n > 0)
            intake_->received(bytes, n, now);
    });
}

// Copies names and last values out of the store first and touches the widgets afterwards, so the
// store is not held during widget work.
void PlotWindow::refreshLegend() {
    struct Row {
        QString name;
        double last;
        // False for an empty series, whose last value is then shown blank instead of the 0 filled
        // in for it.
        bool any;
    };
    std::vector<Row> rows = intake_->withStore([](const PlotStore& store) {
        std::vector<Row> r;
        for (int s = 0; s < store.seriesCount(); ++s) {
            const PlotSeries& series = store.series(s);
            r.push_back({QString::fromUtf8(store.name(s)),
                         series.size() ? series.at(series.size() - 1).value : 0, series.size() > 0});
        }
        return r;
    });
    const QSignalBlocker block(legend);
    // This comes from the last painting and can be shorter than the rows when a series has
    // appeared since, hence the size check below.
    const std::vector<PlotSummary>& visible = canvas->painted().visible;
    for (size_t s = 0; s < rows.size(); ++s) {
        QTreeWidgetItem* item = legend->topLevelItem(int(s));
        // Name, tick and colour are set only when the row is made; later passes rewrite just the
        // numbers. Rows are added in ascending order, so a new one lands at index s.
        if (!item) {
            item = new QTreeWidgetItem(legend);
            item->setText(0, rows[s].name);
            item->setCheckState(0, canvas->look.shown(int(s)) ? Qt::Checked : Qt::Unchecked);
            item->setIcon(0, swatch(canvas->look.colour(int(s))));
            for (int c = 1; c <= 4; ++c)
                item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
        }
        item->setText(1, rows[s].any ? number(rows[s].last) : QString());
        const bool seen = s < visible.size() && visible[s].count > 0;
        item->setText(2, seen ? number(visible[s].min) : QString());
        item->setText(3, seen ? number(visible[s].max) : QString());
        if (seen) {
            // A mean that is rounding noise around zero reads as 0.
            double mean = visible[s].sum / double(visible[s].count);
            // For values from -1 to 1 the limit is 2e-9, so a mean of 3e-17 becomes 0. In a
            // constant series the limit is 0, so its mean is left alone.
            if (std::abs(mean) < (visible[s].max - visible[s].min) * 1e-9)
                mean = 0;
            item->setText(4, number(mean));
        } else {
            item->setText(4, QString());
        }
    }
    const auto [samples, bytes] = intake_->withStore([](const PlotStore& store) {
        return std::pair{store.samples(), store.memoryBytes()};
    });
    // Megabytes are decimal here: 2500000 bytes read as "2.5 MB".
    QString status = tr("%1 samples, %2 MB").arg(samples).arg(double(bytes) / 1e6, 0, 'f', 1);
    if (const int64_t dropped = intake_->droppedBytes())
        status += tr(", %1 bytes too fast to plot").arg(dropped);
    statusLabel->setText(status);
}

void PlotWindow::legendClicked(QTreeWidgetItem* item, int column) {
    // Only column 0 carries the tick; changes in the number columns say nothing about visibility.
    if (column != 0)
        return;
    const int s = legend->indexOfTopLevelItem(item);
    if (s < 0)
        return;
    // The list grows only as far as needed, and false keeps the series in between shown.
    if (canvas->look.hidden.size() <= size_t(s))
        canvas->look.hidden.resize(size_t(s) + 1, false);
    canvas->look.hidden[size_t(s)] = item->checkState(0) != Qt::Checked;
    canvas->update();
}

void PlotWindow::exportPng(const QString& path) {
    // Renders the canvas widget at its present size, so the image shows the current view.
    const QPixmap picture = canvas->grab();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        exportFailed(path, file.errorString());
    // save() reports only success or failure, so the reason is worded here.
    if (!picture.save(&file, "PNG"))
        exportFailed(path, tr("the picture could not be written"));
    // The file appears under its own name only with this step; until then the data sits in a
    // temporary file.
    if (!file.commit())
        exportFailed(path, file.errorString());
}

// Writes from the whole store, passing on neither the view nor the hidden flags, so zooming or
// unticking a series does not narrow the export.
void PlotWindow::exportCsv(const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        exportFailed(path, file.errorString());
    bool ok = true;
    intake_->withStore([&](const PlotStore& store) {
        writePlotCsv(store, canvas->xKind(), [&](std::string_view part) {
            // After one short write, ok stays false and later parts are skipped; the failure is
            // thrown once the store has been left.
            ok = ok && file.write(part.data(), qint64(part.size())) == qint64(part.size());
        });
        return 0;
    });
    // After a failed write commit() is not called at all, so an incomplete file never replaces an
    // existing one.
    if (!ok || !file.commit())
        exportFailed(path, file.errorString());
}

void PlotWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Placed only on the first showing; reopened later, the window stays where the user left it.
    if (!placed_) {
        placed_ = true;
        const QRect main = form_.frameGeometry();
        // Without a stored position it goes beside the main window: a frame at x = 100, 800 wide,
        // has right() = 899, which puts the plot at x = 907.
        kit::placeWithinScreen(this, loaded_.position.value_or(QPoint(main.right() + 8, main.top())));
    }
    form_.traffic.addSink(intake_.get());
    ticks_.start();
}

// Minimised it goes on collecting; closed it costs nothing.
void PlotWindow::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // Done before the check on the main window, because detaching and stopping the timer are
    // needed in either case.
    intake_->leaveTraffic();
    ticks_.stop();
    if (!mainWindowAlive())
        return;
    // When the user closes the plot alone, a failed save is reported through kit::guarded.
    if (!closingWithMain_) {
        kit::guarded([this] { saveSection(); });
        return;
    }
    // After the main window's own save, so the file keeps its sections first.
    // A failure is not shown again: that save met the same file and said so.
    try {
        saveSection();
    } catch (const std::exception&) {
    }
}

// The main window deletes its child windows only after its own members (the
// traffic, the settings file's place) are gone; a close then must not touch them.
bool PlotWindow::mainWindowAlive() const {
    // Once TForm1's own destructor has finished, the object's dynamic type is only a base class,
    // so the cast gives null although the address is still the same.
    return qobject_cast<const TForm1*>(&form_) != nullptr;
}

bool PlotWindow::eventFilter(QObject* watched, QEvent* e) {
    // The main window's closing takes the plot with it.
    if (watched == &form_ && e->type() == QEvent::Hide && isVisible() && mainWindowAlive()) {
        // close() runs closeEvent() before it returns, so the flag covers exactly this one close
        // and a later one by the user is treated as such.
        closingWithMain_ = true;
        close();
        closingWithMain_ = false;
    }
    return QWidget::eventFilter(watched, e);
}

void PlotWindow::saveSection() {
    // Without a settings file there is nowhere to save.
    if (form_.IniPath.file.isEmpty())
        return;
    const PlotSettings s = settings();
    updateSettingsFile(form_.IniPath, [&](IniFile& ini) { storePlotSettings(ini, s); });
}

// Finds the window by the object name its constructor sets, so the two strings must stay equal or
// a second window would be made. The form owns the new window as its parent. Null comes back only
// when none exists and make is false.
PlotWindow* plotWindowOf(TForm1& form, bool make) {
    auto* w = form.findChild<PlotWindow*>(QStringLiteral("PlotWindow"), Qt::FindDirectChildrenOnly);
    if (!w && make)
        w = new PlotWindow(form);
    return w;
}

void ShowPlotWindow(TForm1& form) {
    // The default for make creates the window if needed, so the pointer is not null.
    PlotWindow* w = plotWindowOf(form);
    w->show();
    w->raise();
    w->activateWindow();
}

} // namespace quorvel
