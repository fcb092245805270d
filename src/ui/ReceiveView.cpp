#include "ui/ReceiveView.h"

#include "ui/PixelCopier.h"
#include "ui/WideGlyphs.h"
#include "ui/kit/PlainAccessibleText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

namespace quorvel {

namespace {

constexpr int kMargin = 4;         // left, right and top, as a rich-text document has
constexpr int kTabStopPixels = 80; // a rich-text view's default tab distance
const QColor kText(0, 0, 0);
const QColor kMarked(255, 0, 0);
// Changes reach the screen at most once per frame: every other refresh of a
// 60 Hz screen, so a received byte shows within 50 ms.
constexpr int kFrameMillis = 33;
// A change that comes at least this long after the last frame is shown at
// once, after the handler that made it: the port hands a trickle over once
// per frame, and that hand-over then goes straight to the screen instead of
// waiting up to another frame. A little less than a frame, so that hand-overs
// a frame apart never wait for the timer.
constexpr int kPromptAfterMillis = 30;
constexpr int64_t kNoRow = INT64_MAX;

// What stands on screen for a Latin-1 code: controls get a visible symbol,
// the first of these the font has.
QList<char16_t> shownCandidates(int code) {
    if (code < 0x20)
        return {char16_t(0x2400 + code), 0x25AF, u'?'}; // control pictures
    if (code == 0x7F)
        return {0x2421, 0x25AF, u'?'};
    if (code >= 0x80 && code < 0xA0)
        return {0x25AF, u'?'}; // no picture exists for C1 controls
    return {char16_t(code), u'?'};
}

int clampInt(int64_t v) {
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

} // namespace

// The display's scroll bar: while received text streams in, its range and
// value follow every burst, but it is painted at most once per frame, and
// only when what it shows (the slider, the ends) changed.
class ReceiveView::FrameScrollBar : public QScrollBar {
public:
    using QScrollBar::QScrollBar;
    void hold() { held_ = true; }
    // Its width beside the rows; asked for on every append, so kept until the style changes.
    int extent() const {
        if (extent_ < 0)
            extent_ = sizeHint().width();
        return extent_;
    }
    void release() {
        held_ = false;
        if (std::exchange(pending_, false) && look() != painted_)
            update();
    }

protected:
    void sliderChange(SliderChange change) override {
        if (held_) {
            pending_ = true;
            return;
        }
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        painted_ = look();
    }
    void changeEvent(QEvent* event) override {
        if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
            extent_ = -1;
        QScrollBar::changeEvent(event);
    }

private:
    struct Look {
        QRect slider;
        bool atStart = false, atEnd = false;
        bool operator==(const Look&) const = default;
    };
    Look look() const {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                value() == minimum(), value() == maximum()};
    }

    bool held_ = false;
    bool pending_ = false;
    Look painted_;
    mutable int extent_ = -1;
};

namespace {

// A piece of the text cut out around an offset, so that Qt's own word,
// sentence and line rules run on it instead of on the whole display.
class TextWindow : public kit::PlainAccessibleText {
public:
    TextWindow(const ReceiveText& text, int64_t offset) {
        from_ = std::max<int64_t>(0, offset - ReceiveView::kAccessibleWindow);
        const int64_t to = std::min(text.length(), offset + ReceiveView::kAccessibleWindow);
        text_ = text.text(from_, to);
    }
    int local(int offset) const { return int(offset - from_); }
    QString shift(QString s, int* start, int* end) const {
        if (*start >= 0)
            *start = clampInt(*start + from_);
        if (*end >= 0)
            *end = clampInt(*end + from_);
        return s;
    }

private:
    int64_t from_ = 0;
};

// The accessibility face of the view: a read-only multi-line text. Nothing
// here reads more than a bounded piece of the text, however much it holds.
class ReceiveViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit ReceiveViewAccessible(ReceiveView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

    ReceiveView* view() const { return static_cast<ReceiveView*>(widget()); }
    const ReceiveText& model() const { return view()->model(); }

    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.editable = false;
        s.multiLine = true;
        s.selectableText = true;
        s.hasPopup = true;
        return s;
    }

    // The context menu is one of the actions a reader offers. It opens once
    // the reader's call has returned: the menu runs a loop of its own.
    QStringList actionNames() const override { return QAccessibleWidget::actionNames() << showMenuAction(); }
    void doAction(const QString& name) override {
        if (name != showMenuAction()) {
            QAccessibleWidget::doAction(name);
            return;
        }
        ReceiveView* v = view();
        QTimer::singleShot(0, v, [v] { v->showMenuFromKeyboard(); });
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == showMenuAction())
            return {QKeySequence(Qt::Key_Menu).toString(QKeySequence::NativeText),
                    QKeySequence(Qt::SHIFT | Qt::Key_F10).toString(QKeySequence::NativeText)};
        return QAccessibleWidget::keyBindingsForAction(name);
    }

    // The value is the text when it is short, else its last part.
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return model().text(std::max<int64_t>(0, model().length() - ReceiveView::kAccessibleTextLimit),
                                model().length());
        QString s = QAccessibleWidget::text(t);
        if (s.isEmpty() && t == QAccessible::Name)
            s = view()->toolTip();
        return s;
    }

    // QAccessibleTextInterface
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && selectionCount() == 1) {
            *start = clampInt(view()->selectionStart());
            *end = clampInt(view()->selectionEnd());
        }
    }
    int selectionCount() const override { return view()->selectionStart() < view()->selectionEnd() ? 1 : 0; }
    void addSelection(int start, int end) override { view()->setSelection(start, end); }
    void removeSelection(int index) override {
        if (index == 0)
            view()->setSelection(view()->cursorPosition(), view()->cursorPosition());
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            view()->setSelection(start, end);
    }
    int cursorPosition() const override { return clampInt(view()->cursorPosition()); }
    void setCursorPosition(int pos) override { view()->setSelection(pos, pos); }
    // At most kAccessibleTextLimit characters from start: a reader that asks
    // for everything (end -1 or the character count) gets the first part.
    QString text(int start, int end) const override {
        start = std::max(0, start);
        if (end < 0 || end > characterCount())
            end = characterCount();
        return model().text(start,
                            std::min<int64_t>(end, int64_t(start) + ReceiveView::kAccessibleTextLimit));
    }
    int characterCount() const override { return clampInt(view()->length()); }

    using Boundary = QString (QAccessibleTextInterface::*)(int, QAccessible::TextBoundaryType, int*,
                                                           int*) const;
    QString around(int offset, QAccessible::TextBoundaryType type, int* start, int* end,
                   Boundary rule) const {
        if (offset == -1)
            offset = characterCount();
        if (type == QAccessible::NoBoundary) {
            *start = *end = -1;
            return {};
        }
        const TextWindow w(model(), offset);
        return w.shift((w.*rule)(w.local(offset), type, start, end), start, end);
    }

    // Qt's defaults for these read the whole text; the same rules run on a
    // window around the offset (a line longer than the window is cut at it).
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                             int* end) const override {
        return around(offset, type, start, end, &QAccessibleTextInterface::textBeforeOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                            int* end) const override {
        return around(offset, type, start, end, &QAccessibleTextInterface::textAfterOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start,
                         int* end) const override {
        if (type == QAccessible::NoBoundary) {
            *start = 0;
            *end = characterCount();
            return text(0, *end);
        }
        return around(offset, type, start, end, &QAccessibleTextInterface::textAtOffset);
    }

    QRect characterRect(int offset) const override {
        const QRect r = view()->characterRect(offset);
        return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return clampInt(view()->positionAt(local));
    }
    void scrollToSubstring(int start, int) override { view()->ensureVisible(start); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        (void)offset;
        return QString();
    }
};

QAccessibleInterface* accessibleFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(ReceiveView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new ReceiveViewAccessible(static_cast<ReceiveView*>(object));
    return nullptr;
}

} // namespace

ReceiveView::ReceiveView(QWidget* parent) : QAbstractScrollArea(parent) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    bar_ = new FrameScrollBar(Qt::Vertical, this);
    setVerticalScrollBar(bar_);
    // An always-present bar keeps the row width from depending on the text.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With both policies fixed no bar ever shows or hides, so the area's queued
    // look at its bars after each range change (an extra pass of the event
    // loop with every burst) has nothing to do.
    disconnect(bar_, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars()));
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    verticalScrollBar()->setSingleStep(1);
    // The painter fills the background row by row: one fill of the whole
    // view would be handed to Qt's thread pool, which costs more than it saves.
    viewport()->setAutoFillBackground(false);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    frame_.setSingleShot(true);
    frame_.setInterval(kFrameMillis);
    connect(&frame_, &QTimer::timeout, this, &ReceiveView::presentNow);
    markTimer_.setSingleShot(true);
    markTimer_.setInterval(0);
    connect(&markTimer_, &QTimer::timeout, this, &ReceiveView::markStep);
    fontChanged();
}

ReceiveView::~ReceiveView() {
    releaseHeld();
}

// --- font and layout ----------------------------------------------------------

void ReceiveView::fontChanged() {
    rawFont_ = QRawFont::fromFont(font());
    QList<quint32> glyphs(256, 0);
    for (int c = 0; c < 256; ++c) {
        for (char16_t shown : shownCandidates(c)) {
            if (rawFont_.supportsCharacter(QChar(shown))) {
                glyphs[c] = rawFont_.glyphIndexesForString(QString(QChar(shown))).value(0);
                break;
            }
        }
    }
    const QList<QPointF> advances = rawFont_.advancesForGlyphIndexes(glyphs);
    ReceiveMetrics m;
    for (int c = 0; c < 256; ++c) {
        glyph_[size_t(c)] = glyphs.value(c);
        m.advance[size_t(c)] = int32_t(qRound(advances.value(c).x() * kSubPixel));
    }
    m.advance['\r'] = m.advance['\n'] = 0;
    m.advance['\t'] = m.advance[' '];
    m.cell = 0;
    for (char c : QByteArrayLiteral("0123456789ABCDEF "))
        m.cell = std::max(m.cell, m.advance[uint8_t(c)]);
    m.tabStop = kTabStopPixels * kSubPixel;
    wide_ = std::make_shared<WideGlyphs>(rawFont_);
    m.wide = wide_;
    fontMetrics_ = m;
    const QFontMetrics fm(font());
    rowHeight_ = std::max(1, fm.lineSpacing());
    ascent_ = fm.ascent();
    cells_.reset(rawFont_, ascent_, rowHeight_);
    ensureLayout();
    syncScrollBar();
    viewport()->update();
}

int ReceiveView::rowWidth() const {
    int w = contentsRect().width();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn)
        w -= bar_->extent();
    return std::max(1, w - 2 * kMargin);
}

int ReceiveView::shownRowWidth() const {
    return std::max(1, rowWidth() - leftColumn_);
}

void ReceiveView::ensureLayout() {
    ReceiveMetrics m = fontMetrics_;
    m.wrapWidth = int64_t(rowWidth()) * kSubPixel;
    text_.setMetrics(m, leftColumn_ > 0 ? int64_t(shownRowWidth()) * kSubPixel : 0);
}

void ReceiveView::setLeftColumnWidth(int pixels) {
    pixels = std::max(0, pixels);
    if (pixels == leftColumn_)
        return;
    if (frame_.isActive())
        presentNow();
    ensureLayout();
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() == bar->maximum();
    const int64_t top = text_.row(firstVisibleRow()).start;
    leftColumn_ = pixels;
    setViewportMargins(pixels, 0, 0, 0);
    ensureLayout();
    syncScrollBar();
    bar->setValue(atEnd ? bar->maximum() : clampInt(text_.rowOfPosition(top)));
    viewport()->update();
}

QRect ReceiveView::leftColumnRect() const {
    const QRect vp = viewport()->geometry();
    return QRect(vp.left() - leftColumn_, vp.top(), leftColumn_, vp.height());
}

int ReceiveView::visibleRows() const {
    return std::max(1, (viewport()->height() - kMargin) / rowHeight_);
}

void ReceiveView::syncScrollBar() {
    QScrollBar* bar = verticalScrollBar();
    const int page = visibleRows();
    const int64_t rows = text_.layoutRowCount();
    bar->setRange(0, clampInt(std::max<int64_t>(0, rows - page)));
    bar->setPageStep(page);
}

int64_t ReceiveView::firstVisibleRow() const {
    return verticalScrollBar()->value();
}

void ReceiveView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ensureLayout();
    syncScrollBar();
}

void ReceiveView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fontChanged();
    else if (event->type() == QEvent::StyleChange) {
        ensureLayout();
        syncScrollBar();
    }
}

// --- content ------------------------------------------------------------------

void ReceiveView::setMode(ReceiveMode mode) {
    endMarking();
    announceInserted();
    const int64_t before = text_.length();
    // A long text goes unsaid: copying it for the listener would cost as much as the display holds.
    const QString removed =
        before && before <= kAccessibleTextLimit && QAccessible::isActive() ? text_.text() : QString();
    text_.setMode(mode);
    resetEscapes();
    recoloured_ = false;
    anchor_ = cursor_ = 0;
    announced_ = 0;
    dirtyRow_ = kNoRow;
    syncScrollBar();
    viewport()->update();
    if (before && QAccessible::isActive()) {
        QAccessibleTextRemoveEvent ev(this, 0, removed);
        QAccessible::updateAccessibility(&ev);
    }
}

void ReceiveView::clear() {
    setMode(text_.mode());
}

void ReceiveView::setTextEncoding(TextEncoding encoding) {
    if (encoding == text_.encoding())
        return;
    if (text_.mode() == ReceiveMode::Ascii)
        endMarking();
    text_.setEncoding(encoding);
    anchor_ = text_.characterStart(anchor_);
    cursor_ = text_.characterStart(cursor_);
    ensureLayout();
    syncScrollBar();
    viewport()->update();
}

void ReceiveView::appendReceived(const char* bytes, int64_t n, bool keepCR, bool keepLF) {
    ensureLayout();
    // Only the last row can change, and the rows that follow it.
    const int64_t lastRow = text_.layoutRowCount() - 1;
    const bool hadMarks = !text_.marks().empty();
    const bool touched = interpretEscapes_ && text_.mode() == ReceiveMode::Ascii
                             ? appendInterpreted(bytes, n, keepCR, keepLF)
                             : text_.append(bytes, n, keepCR, keepLF);
    if (touched)
        textAppended(lastRow, hadMarks);
}

void ReceiveView::textAppended(int64_t lastRow, bool hadMarks) {
    endMarking(); // its positions were taken from the old text
    dirtyRow_ = std::min(dirtyRow_, lastRow);
    if (hadMarks || recoloured_)
        viewport()->update(); // the red is gone everywhere, sent text has its colour again
    recoloured_ = false;
    requestFrame();
    syncScrollBar();
}

void ReceiveView::holdPaintsUntilFrame(QWidget* widget) {
    if (widget->updatesEnabled()) {
        widget->setUpdatesEnabled(false);
        held_.push_back(widget);
    }
    requestFrame();
}

void ReceiveView::requestFrame() {
    if (frame_.isActive())
        return;
    const qint64 since = lastFrame_.isValid() ? lastFrame_.elapsed() : kFrameMillis;
    frame_.start(since >= kPromptAfterMillis ? 0 : int(kFrameMillis - since));
    bar_->hold();
}

void ReceiveView::releaseHeld() {
    for (const QPointer<QWidget>& w : held_)
        if (w)
            w->setUpdatesEnabled(true);
    held_.clear();
}

void ReceiveView::presentNow() {
    frame_.stop();
    lastFrame_.start();
    QWidget* vp = viewport();
    const int64_t first = firstVisibleRow();
    if (first != shownFirst_) {
        // Rows already on screen move with the pixels; only new ones are painted.
        const QRect area(0, kMargin, vp->width(), vp->height() - kMargin);
        const int64_t dy = (shownFirst_ - first) * rowHeight_;
        if (std::abs(dy) < area.height())
            vp->scroll(0, int(dy), area);
        else
            vp->update();
        shownFirst_ = first;
    }
    if (dirtyRow_ != kNoRow) {
        const int64_t y = std::max<int64_t>(0, kMargin + (dirtyRow_ - first) * rowHeight_);
        if (y < vp->height())
            vp->update(0, int(y), vp->width(), vp->height() - int(y));
        dirtyRow_ = kNoRow;
    }
    bar_->release();
    releaseHeld();
    announceInserted();
}

void ReceiveView::announceInserted() {
    const int64_t length = text_.length();
    if (length <= announced_) {
        announced_ = length;
        return;
    }
    if (QAccessible::isActive()) {
        // A flood is told by its last part, each character at its own position.
        const int64_t from = std::max(announced_, length - kAccessibleTextLimit);
        QAccessibleTextInsertEvent ev(this, clampInt(from), text_.text(from, length));
        QAccessible::updateAccessibility(&ev);
    }
    announced_ = length;
}

void ReceiveView::scrollContentsBy(int, int) {
    // A scroll inside a burst waits for the frame; any other shows at once.
    if (!frame_.isActive())
        presentNow();
}

int64_t ReceiveView::displayedLineCount() {
    ensureLayout();
    return text_.rowCount();
}

void ReceiveView::scrollToEnd() {
    ensureLayout();
    syncScrollBar();
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void ReceiveView::setFontFamily(const QString& family) {
    QFont f = font();
    f.setFamilies({family});
    setFont(f);
}

void ReceiveView::setMarks(MarkRanges marks) {
    endMarking();
    text_.setMarks(std::move(marks));
    recoloured_ = !styles_.empty(); // only styled text can hold sent text
    viewport()->update();
}

void ReceiveView::clearMarks() {
    endMarking();
    text_.clearMarks();
    recoloured_ = !styles_.empty();
    viewport()->update();
}

void ReceiveView::startMarking(const QStringList& tokens, bool lineBreakAsBlank) {
    clearMarks();
    ensureLayout();
    const auto shown = text_.rows(firstVisibleRow(), visibleRows() + 1);
    const int64_t from = shown.empty() ? 0 : shown.front().start;
    const int64_t to = shown.empty() ? 0 : shown.back().next;
    marking_ = std::make_unique<MarkSearchJob>(text_, tokens, lineBreakAsBlank, from, to);
    markPartsShown_ = 0;
    markClock_.start();
    markStep();
}

void ReceiveView::markStep() {
    if (!marking_)
        return;
    QElapsedTimer clock;
    clock.start();
    constexpr int64_t kPiece = 1 << 20;
    while (!marking_->step(kPiece) && clock.elapsed() < kMarkStepMillis) {
    }
    if (marking_->done()) {
        text_.setMarks(marking_->takeFound());
        viewport()->update();
    } else {
        // The rows in view, and each part as it is done.
        if (marking_->partsDone() != markPartsShown_) {
            markPartsShown_ = marking_->partsDone();
            text_.setMarks(marking_->found());
            viewport()->update();
        }
        if (markProgressShown() >= 0)
            viewport()->update(markProgressRect());
        markTimer_.start(); // after the events that queued up meanwhile
        return;
    }
    endMarking();
    emit markingFinished();
}

void ReceiveView::endMarking() {
    if (markProgressShown() >= 0)
        viewport()->update(markProgressRect());
    marking_.reset();
    markTimer_.stop();
}

int ReceiveView::markProgressShown() const {
    if (!marking_ || markClock_.elapsed() < markProgressAfter_)
        return -1;
    const int64_t total = std::max<int64_t>(1, marking_->charsTotal());
    return int(std::min<int64_t>(1000, marking_->charsRead() * 1000 / total));
}

QRect ReceiveView::markProgressRect() const {
    constexpr int kHeight = 3;
    const QRect vp = viewport()->rect();
    return QRect(vp.left(), vp.bottom() + 1 - kHeight, vp.width(), kHeight);
}

void ReceiveView::paintMarkProgress(QPainter& p) const {
    const int done = markProgressShown();
    if (done < 0)
        return;
    const QRect strip = markProgressRect();
    p.fillRect(strip, palette().color(QPalette::Midlight));
    p.fillRect(QRect(strip.left(), strip.top(), strip.width() * done / 1000, strip.height()), kMarked);
}

// --- selection ----------------------------------------------------------------

QString ReceiveView::selectedText() const {
    return text_.text(selectionStart(), selectionEnd());
}

void ReceiveView::setSelection(int64_t anchor, int64_t cursor) {
    // A selection never splits a character.
    anchor = text_.characterStart(std::clamp<int64_t>(anchor, 0, text_.length()));
    cursor = text_.characterStart(std::clamp<int64_t>(cursor, 0, text_.length()));
    if (anchor == anchor_ && cursor == cursor_)
        return;
    const bool hadSelection = anchor_ != cursor_;
    anchor_ = anchor;
    cursor_ = cursor;
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent moved(this, clampInt(cursor_));
        QAccessible::updateAccessibility(&moved);
        if (hadSelection || anchor_ != cursor_) {
            QAccessibleTextSelectionEvent sel(this, clampInt(selectionStart()), clampInt(selectionEnd()));
            QAccessible::updateAccessibility(&sel);
        }
    }
    emit selectionChanged();
}

void ReceiveView::selectAll() {
    setSelection(0, text_.length());
}

void ReceiveView::copy() const {
    if (selectionStart() < selectionEnd())
        QGuiApplication::clipboard()->setText(selectedText());
}

void ReceiveView::moveCursor(int64_t pos, bool extend) {
    setSelection(extend ? anchor_ : pos, pos);
    ensureVisible(cursor_);
}

void ReceiveView::ensureVisible(int64_t pos) {
    ensureLayout();
    syncScrollBar();
    const int64_t row = text_.rowOfPosition(pos);
    QScrollBar* bar = verticalScrollBar();
    if (row < bar->value())
        bar->setValue(clampInt(row));
    else if (row >= bar->value() + visibleRows())
        bar->setValue(clampInt(row - visibleRows() + 1));
}

// --- geometry -----------------------------------------------------------------

void ReceiveView::rowOffsets(const ReceiveText::Row& row, std::vector<int64_t>& xs) const {
    const int64_t n = row.end - row.start;
    xs.resize(size_t(n + 1));
    const ReceiveMetrics& m = text_.metrics();
    if (text_.mode() != ReceiveMode::Ascii) {
        for (int64_t i = 0; i <= n; ++i)
            xs[size_t(i)] = i * m.cell;
        return;
    }
    QByteArray chars(n, Qt::Uninitialized);
    text_.copyText(row.start, n, chars.data(), 0);
    int64_t x = 0;
    if (text_.utf8()) {
        rowCodes_.resize(size_t(n));
        const auto* p = reinterpret_cast<const uint8_t*>(chars.constData());
        for (int64_t i = 0; i < n;) {
            xs[size_t(i)] = x;
            if (p[i] < 0x80) {
                rowCodes_[size_t(i)] = p[i];
                x += p[i] == '\t' ? tabAdvance(m, x) : m.advance[p[i]];
                ++i;
                continue;
            }
            const Utf8Char c = readUtf8Char(p + i, n - i);
            rowCodes_[size_t(i)] = c.complete ? c.code : kInsideCharacter;
            if (c.complete) // an unfinished one at the end shows nothing
                x += characterAdvance(m, c.code);
            for (int k = 1; k < c.length; ++k) {
                xs[size_t(i + k)] = x;
                rowCodes_[size_t(i + k)] = kInsideCharacter;
            }
            i += c.length;
        }
        xs[size_t(n)] = x;
        return;
    }
    for (int64_t i = 0; i < n; ++i) {
        xs[size_t(i)] = x;
        const uint8_t c = uint8_t(chars.constData()[i]);
        x += c == '\t' ? tabAdvance(m, x) : m.advance[c];
    }
    xs[size_t(n)] = x;
}

int64_t ReceiveView::positionInRow(const ReceiveText::Row& row, int x) {
    std::vector<int64_t> xs;
    rowOffsets(row, xs);
    const int64_t target = int64_t(x - kMargin) * kSubPixel;
    const bool utf8 = text_.utf8();
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        if ((!utf8 || rowCodes_[i] != kInsideCharacter) && target < (xs[i] + xs[i + 1]) / 2)
            return row.start + int64_t(i);
    return row.end;
}

int64_t ReceiveView::positionAt(QPoint p) {
    if (frame_.isActive())
        presentNow(); // map against what the screen will show
    ensureLayout();
    const int64_t rows = text_.layoutRowCount();
    // Floor division: a point above the first row lies in the row before it.
    const int dy = p.y() - kMargin;
    const int64_t offset = dy >= 0 ? dy / rowHeight_ : -((-dy + rowHeight_ - 1) / rowHeight_);
    const int64_t r = std::clamp<int64_t>(firstVisibleRow() + offset, 0, rows - 1);
    return positionInRow(text_.row(r), p.x());
}

QRect ReceiveView::characterRect(int64_t pos) {
    if (frame_.isActive())
        presentNow();
    ensureLayout();
    pos = std::clamp<int64_t>(pos, 0, text_.length());
    const int64_t r = text_.rowOfPosition(pos);
    const ReceiveText::Row row = text_.row(r);
    std::vector<int64_t> xs;
    rowOffsets(row, xs);
    const size_t i = size_t(std::min(pos, row.end) - row.start);
    const int64_t x0 = xs[i];
    const int64_t x1 = i + 1 < xs.size() ? xs[i + 1] : x0 + fontMetrics_.advance[' '];
    const int y = kMargin + int(r - firstVisibleRow()) * rowHeight_;
    return QRect(kMargin + int(x0 / kSubPixel), y, std::max(1, int((x1 - x0 + kSubPixel - 1) / kSubPixel)),
                 rowHeight_);
}

// --- painting -----------------------------------------------------------------

void ReceiveView::paintEvent(QPaintEvent* event) {
    ensureLayout();
    QPainter p(viewport());
    // Over the rows, whichever way the paint ends.
    struct Last {
        const ReceiveView* view;
        QPainter& painter;
        ~Last() { view->paintMarkProgress(painter); }
    } last{this, p};
    const QRect dirty = event->rect();
    if (dirty.contains(viewport()->rect()))
        shownFirst_ = firstVisibleRow(); // nothing old stays on screen
    // Bands no taller than a row: see the constructor.
    const QColor base = palette().color(QPalette::Base);
    for (int y = dirty.top(); y <= dirty.bottom(); y += rowHeight_)
        p.fillRect(QRect(dirty.left(), y, dirty.width(), std::min(rowHeight_, dirty.bottom() + 1 - y)), base);
    // Only the rows the paint touches.
    const int fromRow = std::max(0, (dirty.top() - kMargin) / rowHeight_);
    const int toRow = std::max(0, (dirty.bottom() - kMargin) / rowHeight_ + 1);
    const int64_t firstRow = shownFirst_ + fromRow;
    const auto rows = text_.rows(firstRow, toRow - fromRow);
    if (rows.empty())
        return;
    const int64_t s0 = selectionStart(), s1 = selectionEnd();
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlighted = palette().color(QPalette::HighlightedText);
    const MarkRanges& marks = text_.marks();
    size_t mi = text_.marks().firstEndingAfter(rows.front().start);

    std::vector<int64_t> xs;
    QByteArray chars;
    const bool utf8 = text_.utf8();
    // Glyphs are copied from images drawn ahead (see GlyphCells.h), when the
    // painter draws whole pixels.
    const bool preDrawn = preDrawnGlyphs_ && movesByWholePixels(p.deviceTransform());
    const QRgb baseRgb = base.rgb(), highlightRgb = highlight.rgb(), highlightedRgb = highlighted.rgb();
    // Plain text (no received colours) asks nothing of the style runs.
    const bool styled = !styles_.empty();
    const QColor plainPen = styledPen(StyleRuns::npos);
    const QRgb markedRgb = kMarked.rgb(), plainPenRgb = plainPen.rgb();
    PixelCopier copier(p);
    QList<quint32> glyphs;
    QList<QPointF> positions;
    // Glyphs that are blended after the copied ones: bold, or with shared ink.
    struct Blended {
        quint32 glyph;
        qreal x;
        QColor pen;
        bool bold;
    };
    std::vector<Blended> blended;
    for (size_t i = 0; i < rows.size(); ++i) {
        const ReceiveText::Row& row = rows[i];
        const int top = kMargin + (fromRow + int(i)) * rowHeight_;
        const qreal baseline = top + ascent_;
        const int64_t n = row.end - row.start;
        rowOffsets(row, xs);
        chars.resize(n);
        text_.copyText(row.start, n, chars.data(), 0);
        auto px = [&](int64_t x) { return kMargin + qreal(x) / kSubPixel; };

        // Selection background first, glyphs over it.
        const int64_t selFrom = std::max(s0, row.start), selTo = std::min(s1, row.end);
        if (selFrom < selTo)
            p.fillRect(
                QRectF(px(xs[size_t(selFrom - row.start)]), top,
                       qreal(xs[size_t(selTo - row.start)] - xs[size_t(selFrom - row.start)]) / kSubPixel,
                       rowHeight_),
                highlight);
        paintStyleBackgrounds(p, row, xs, kMargin, top);
        if (row.lineBreak && s0 <= row.end && row.end < s1)
            p.fillRect(
                QRectF(px(xs[size_t(n)]), top, qreal(fontMetrics_.advance[' ']) / kSubPixel, rowHeight_),
                highlight);

        // Selected beats marked, marked beats the received colours.
        QColor pen;
        bool bold = false;
        bool started = false;
        size_t styleRun = StyleRuns::npos;
        auto flush = [&] {
            if (glyphs.isEmpty())
                return;
            QGlyphRun run;
            run.setRawFont(rawFont_);
            run.setGlyphIndexes(glyphs);
            run.setPositions(positions);
            p.setPen(pen);
            p.drawGlyphRun(QPointF(0, 0), run);
            if (bold) // the font has no bold cut loaded: a second pass a little to the right
                p.drawGlyphRun(QPointF(0.7, 0), run);
            glyphs.clear();
            positions.clear();
        };
        auto add = [&](quint32 glyph, qreal x, const QColor& wantPen, bool wantBold) {
            if (!started || wantPen != pen || wantBold != bold) {
                flush();
                pen = wantPen;
                bold = wantBold;
                started = true;
            }
            glyphs.append(glyph);
            positions.append(QPointF(x, baseline));
        };
        blended.clear();
        // A copied glyph must not cover ink drawn before it: right of every ink so far.
        int inkEnd = INT_MIN;
        // Ink that reaches into a neighbour's box lies on that box's background.
        const bool plainRow = !styled && (s1 <= row.start || s0 > row.end);
        while (mi < marks.size() && marks[mi].end <= row.start)
            ++mi;
        const bool rowMarked = mi < marks.size() && marks[mi].start < row.end;
        // The last glyph copied onto nothing but its background, while it is
        // the rightmost ink: a glyph whose ink meets it is copied with it as a
        // pair drawn ahead instead of being blended. Neither reaches outside
        // the row, so neither does the pair, and the pair's ink ends where the
        // later of the two ends.
        struct Alone {
            quint32 glyph;
            int subPixel;
            int64_t whole;
            int left;
            QRgb pen;
        };
        std::optional<Alone> alone;
        // A drawn-ahead glyph is copied when it covers no ink drawn before it,
        // else blended after the row's copies.
        auto place = [&](quint32 glyph, int64_t k, QRgb penRgb, QRgb background, const QColor& pen,
                         bool bold) {
            const int64_t x = int64_t(kMargin) * kSubPixel + xs[size_t(k)];
            const int subPixel = int(x % kSubPixel);
            const int64_t whole = x / kSubPixel;
            const GlyphCells::Cell& cell = cells_.cell(glyph, subPixel, penRgb, background);
            if (cell.pixels.width == 0)
                return;
            const QPoint at(int(whole) + cell.place.x(), top + cell.place.y());
            const bool copy = !bold && !cell.outside && at.x() >= inkEnd && (!cell.shared || plainRow);
            const bool withAlone = !copy && alone && plainRow && !bold && !cell.outside &&
                                   penRgb == alone->pen && at.x() >= alone->left;
            // Bold is drawn a second time a little to the right.
            inkEnd = std::max(inkEnd, at.x() + cell.pixels.width + (bold ? 1 : 0));
            if (copy) {
                copier.copy(at, cell.ink, cell.pixels);
                alone = Alone{glyph, subPixel, whole, at.x(), penRgb};
                return;
            }
            if (withAlone) {
                const GlyphCells::Cell& both = cells_.pair(alone->glyph, alone->subPixel, glyph, subPixel,
                                                           int(whole - alone->whole), penRgb, background);
                copier.copy(QPoint(int(alone->whole) + both.place.x(), top + both.place.y()), both.ink,
                            both.pixels);
            } else {
                blended.push_back({glyph, px(xs[size_t(k)]), pen, bold});
            }
            alone.reset();
        };
        if (preDrawn && plainRow && !rowMarked && !utf8) {
            // Most rows: every glyph in the text's pen on the base, nothing to look up per glyph.
            for (int64_t k = 0; k < n; ++k) {
                const uint8_t c = uint8_t(chars.constData()[k]);
                if (c != ' ' && c != '\t')
                    place(glyph_[c], k, plainPenRgb, baseRgb, plainPen, false);
            }
        } else {
            for (int64_t k = 0; k < n; ++k) {
                const int64_t pos = row.start + k;
                const uint8_t c = uint8_t(chars.constData()[k]);
                if (c == ' ' || c == '\t')
                    continue;
                quint32 glyph = glyph_[c];
                if (utf8) {
                    const char32_t code = rowCodes_[size_t(k)];
                    if (code == kInsideCharacter)
                        continue;
                    glyph = code < 256 ? glyph_[code] : wide_->glyph(code);
                }
                while (mi < marks.size() && marks[mi].end <= pos)
                    ++mi;
                const bool selected = pos >= s0 && pos < s1;
                const bool marked = !selected && mi < marks.size() && marks[mi].start <= pos;
                if (styled)
                    seekStyleRun(pos, styleRun);
                const QColor wantPen = selected ? highlighted
                                       : marked ? kMarked
                                       : styled ? styledPen(styleRun)
                                                : plainPen;
                const bool wantBold = !selected && !marked && styled && styledBold(styleRun);
                if (preDrawn) {
                    // A received background lies over the selection's (see above).
                    const QRgb plainBackground = selected ? highlightRgb : baseRgb;
                    const QRgb background =
                        styled ? styledBackground(styleRun, plainBackground) : plainBackground;
                    const QRgb penRgb = selected ? highlightedRgb
                                        : marked ? markedRgb
                                        : styled ? wantPen.rgb()
                                                 : plainPenRgb;
                    place(glyph, k, penRgb, background, wantPen, wantBold);
                    continue;
                }
                add(glyph, px(xs[size_t(k)]), wantPen, wantBold);
            }
        }
        for (const Blended& b : blended)
            add(b.glyph, b.x, b.pen, b.bold);
        flush();
    }

    if (hasFocus()) {
        const int64_t r = text_.rowOfPosition(cursor_) - firstRow;
        if (r >= 0 && r < int64_t(rows.size())) {
            const ReceiveText::Row& row = rows[size_t(r)];
            rowOffsets(row, xs);
            const qreal x = kMargin + qreal(xs[size_t(std::min(cursor_, row.end) - row.start)]) / kSubPixel;
            const int top = kMargin + (fromRow + int(r)) * rowHeight_;
            p.setPen(kText);
            p.drawLine(QPointF(x, top), QPointF(x, top + rowHeight_ - 1));
        }
    }
}

// --- input --------------------------------------------------------------------

void ReceiveView::keyPressEvent(QKeyEvent* e) {
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if ((e->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
        (e->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
        showMenuFromKeyboard();
        return;
    }
    if (e == QKeySequence::SelectAll) {
        selectAll();
        return;
    }
    if (e == QKeySequence::Copy) {
        copy();
        return;
    }
    ensureLayout();
    struct Move {
        QKeySequence::StandardKey move, select;
        int what;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, 0},
        {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, 1},
        {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, 2},
        {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, 3},
        {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, 4},
        {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, 5},
        {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, 6},
        {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, 7},
        {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, 8},
        {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, 9},
    };
    for (const Move& m : moves) {
        const bool extend = e->matches(m.select);
        if (!extend && !e->matches(m.move))
            continue;
        const int64_t r = text_.rowOfPosition(cursor_);
        const ReceiveText::Row row = text_.row(r);
        const int x = characterRect(cursor_).left();
        auto toRow = [&](int64_t target) {
            target = std::clamp<int64_t>(target, 0, text_.layoutRowCount() - 1);
            return positionInRow(text_.row(target), x);
        };
        int64_t pos = cursor_;
        switch (m.what) {
        case 0:
            pos = text_.nextCharacter(cursor_);
            break;
        case 1:
            pos = text_.previousCharacter(cursor_);
            break;
        case 2:
            pos = r + 1 < text_.layoutRowCount() ? toRow(r + 1) : text_.length();
            break;
        case 3:
            pos = r > 0 ? toRow(r - 1) : 0;
            break;
        case 4:
            pos = row.start;
            break;
        case 5:
            pos = row.end;
            break;
        case 6:
            pos = 0;
            break;
        case 7:
            pos = text_.length();
            break;
        case 8:
            pos = toRow(r + visibleRows());
            break;
        case 9:
            pos = toRow(r - visibleRows());
            break;
        }
        moveCursor(std::clamp<int64_t>(pos, 0, text_.length()), extend);
        return;
    }
    // Read-only: typing changes nothing and goes on to the parent.
    QAbstractScrollArea::keyPressEvent(e);
}

void ReceiveView::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(e);
        return;
    }
    const int64_t pos = positionAt(e->position().toPoint());
    setSelection(e->modifiers() & Qt::ShiftModifier ? anchor_ : pos, pos);
    dragging_ = true;
}

void ReceiveView::mouseMoveEvent(QMouseEvent* e) {
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    QPoint pt = e->position().toPoint();
    QScrollBar* bar = verticalScrollBar();
    if (pt.y() < 0)
        bar->setValue(bar->value() - 1);
    else if (pt.y() > viewport()->height())
        bar->setValue(bar->value() + 1);
    setSelection(anchor_, positionAt(pt));
}

void ReceiveView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && dragging_) {
        dragging_ = false;
        QClipboard* cb = QGuiApplication::clipboard();
        if (cb->supportsSelection() && selectionStart() < selectionEnd())
            cb->setText(selectedText(), QClipboard::Selection);
    }
}

void ReceiveView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
        return;
    const int64_t pos = positionAt(e->position().toPoint());
    auto word = [&](int64_t i) {
        const uint8_t c = text_.charAt(i);
        return !isBlankChar(c) && !isLineBreakChar(c);
    };
    int64_t a = pos, b = pos;
    while (a > 0 && word(a - 1))
        --a;
    while (b < text_.length() && word(b))
        ++b;
    setSelection(a, b);
    dragging_ = true;
}

void ReceiveView::contextMenuEvent(QContextMenuEvent* e) {
    // The platform's menu key reports the mouse pointer's place; the menu
    // belongs where the keyboard user is looking.
    if (e->reason() == QContextMenuEvent::Mouse)
        execMenu(e->globalPos(), false);
    else
        showMenuFromKeyboard();
}

void ReceiveView::showMenuFromKeyboard() {
    execMenu(keyboardMenuPlace(), true);
}

QString ReceiveView::menuAccessibleName() {
    return tr("Display menu");
}

QPoint ReceiveView::keyboardMenuPlace() {
    const QRect cell = characterRect(cursor_);
    const QRect shown = viewport()->rect();
    const QPoint local =
        shown.contains(cell.bottomLeft()) ? cell.bottomLeft() : shown.topLeft() + QPoint(4, 4);
    return viewport()->mapToGlobal(local);
}

void ReceiveView::execMenu(QPoint globalPos, bool fromKeyboard) {
    QMenu menu(this);
    menu.setAccessibleName(menuAccessibleName());
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &ReceiveView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(selectionStart() < selectionEnd());
    QAction* all = menu.addAction(tr("Select All"), this, &ReceiveView::selectAll);
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(length() > 0);
    if (menuExtension_)
        menuExtension_(menu);
    if (fromKeyboard) {
        // Opened from the keyboard, the first entry is at hand (and a screen
        // reader says it) once the menu is up, as in a menu bar.
        QTimer::singleShot(0, &menu, [&menu] {
            for (QAction* a : menu.actions()) {
                if (a->isEnabled() && !a->isSeparator() && a->isVisible()) {
                    menu.setActiveAction(a);
                    break;
                }
            }
        });
    }
    menu.exec(globalPos);
}

void ReceiveView::focusInEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusInEvent(e);
    viewport()->update();
}

void ReceiveView::focusOutEvent(QFocusEvent* e) {
    QAbstractScrollArea::focusOutEvent(e);
    viewport()->update();
}

} // namespace quorvel
