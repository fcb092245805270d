#pragma once
// The receive display: a read-only text view over the receive text model.
//
// It paints only the rows in view, so its cost does not grow with what was
// received. Rows are broken by the model's rule with this widget's font
// widths and width, and painted at exactly the places the model counted, so
// displayedLineCount() is what the eye sees. Text is black, marked ranges
// red; selection by mouse and keyboard, Ctrl+A, Ctrl+C and accessibility work
// as in a read-only text view; what accessibility reads or is told of the
// text is bounded (kAccessibleTextLimit). Characters without a glyph of their own (C0
// and C1 controls, DEL) are shown as a symbol; the text keeps the real code.

#include "core/AnsiInterpreter.h"
#include "core/MarkRanges.h"
#include "core/MarkSearch.h"
#include "core/ReceiveText.h"
#include "core/StyleRuns.h"
#include "core/TextEncoding.h"
#include "ui/GlyphCells.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPointer>
#include <QRawFont>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QMenu;

namespace quorvel {

class WideGlyphs;

class ReceiveView : public QAbstractScrollArea {
    Q_OBJECT
public:
    // Accessibility reads and announces at most this many characters at a
    // time, so a display of any size costs a listener no more than this.
    static constexpr int64_t kAccessibleTextLimit = 64 * 1024;
    // Word, sentence and line questions look this far either side of the offset.
    static constexpr int64_t kAccessibleWindow = 8 * 1024;

    explicit ReceiveView(QWidget* parent = nullptr);
    ~ReceiveView() override;

    const ReceiveText& model() const { return text_; }
    ReceiveMode mode() const { return text_.mode(); }
    // Glyphs are copied from images drawn ahead (the default) or blended
    // anew at each paint; both give the same pixels but where two glyphs ink
    // one pixel.
    void setPreDrawnGlyphs(bool on) {
        preDrawnGlyphs_ = on;
        viewport()->update();
    }
    const GlyphCells& preDrawnGlyphs() const { return cells_; }

    // --- what the receive handlers use -----------------------------------
    // Empties the display; what comes next is rendered in `mode`.
    void setMode(ReceiveMode mode);
    // Renders and appends received bytes. The text, the row count and the
    // scroll bar's range are exact at once; the screen and accessibility
    // listeners catch up at the next frame (at most 33 ms later), where only
    // the rows that changed are painted and rows already shown are scrolled.
    void appendReceived(const char* bytes, int64_t n, bool keepCR, bool keepLF);
    // Paints of `widget` (e.g. a counter beside the display) wait for the next
    // frame; what it holds stays exact meanwhile.
    void holdPaintsUntilFrame(QWidget* widget);
    // Brings the screen and accessibility listeners up to date now.
    void presentNow();
    void clear();
    // Rows as displayed: a wrapped line counts once per row, an empty last row not at all.
    int64_t displayedLineCount();
    void scrollToEnd();
    // Keeps the size and everything else of the font.
    void setFontFamily(const QString& family);

    // How ASCII mode reads the received bytes (Latin-1 at creation). A change
    // in ASCII mode reads what the display holds anew (the bytes are kept)
    // and drops the marks; Dec and Hex show the same either way.
    void setTextEncoding(TextEncoding encoding);
    TextEncoding textEncoding() const { return text_.encoding(); }

    // --- escape sequences (ASCII mode) -------------------------------------
    // On (as at creation): escape sequences are taken out of the shown text
    // and colour sequences colour what follows, kept as runs beside the text.
    // Off: every received character is shown. Switching drops a sequence
    // under way; setMode() and clear() also start from the default style.
    void setInterpretEscapes(bool on);
    bool interpretEscapes() const { return interpretEscapes_; }
    const StyleRuns& styles() const { return styles_; }

    // --- sent data (the option to show it) ----------------------------------
    // Appends bytes that went out, rendered as received ones are, shown in
    // sentColour(): a style run of their own (TextStyle::sent) before them,
    // and the style in force before them again after them. Escape sequences
    // in them are shown, not interpreted, and a sequence the received text
    // has under way goes on after them (a UTF-8 character the received text
    // has begun is cut by them, as any byte in its place would). The screen
    // catches up as for appendReceived().
    void appendSent(const char* bytes, int64_t n, bool keepCR, bool keepLF);
    static QColor sentColour();
    // A marking or a clear mark shows the whole text black and red as it
    // always did, sent text too, until the text next changes.
    bool sentColourShown() const { return !recoloured_; }

    // --- marking ---------------------------------------------------------
    const MarkRanges& marks() const { return text_.marks(); }
    // setMarks, clearMarks and any change of the text end a marking under way.
    // Both also show sent text black until the text changes (see appendSent).
    void setMarks(MarkRanges marks);
    void clearMarks();
    // Colours every occurrence of the tokens red (after clearing the old
    // marks). A big display is searched in steps of at most kMarkStepMillis,
    // the rows in view first, with the window answering between them; a small
    // one is done when this returns. markingFinished() tells the end.
    void startMarking(const QStringList& tokens, bool lineBreakAsBlank);
    bool markingUnderWay() const { return marking_ != nullptr; }
    static constexpr int kMarkStepMillis = 40;
    // A marking that runs longer than this shows how far it is as a slim line
    // along the foot of the display; the line goes with the marking.
    static constexpr int kMarkProgressAfterMillis = 500;
    void setMarkProgressAfter(int millis) { markProgressAfter_ = millis; }
    // The share of the marking done (0..1000) while its line is shown, else -1.
    int markProgressShown() const;

    // --- text and selection ----------------------------------------------
    // Line breaks read as "\n".
    QString text() const { return text_.text(); }
    int64_t length() const { return text_.length(); }
    QString selectedText() const;
    int64_t selectionStart() const { return std::min(anchor_, cursor_); }
    int64_t selectionEnd() const { return std::max(anchor_, cursor_); }
    int64_t cursorPosition() const { return cursor_; }
    void setSelection(int64_t anchor, int64_t cursor);
    void selectAll();
    void copy() const;

    // --- geometry ----------------------------------------------------------
    // The scroll bar's row; the screen shows it from the next frame on.
    int64_t firstVisibleRow() const;
    // Position nearest to a point of the viewport.
    int64_t positionAt(QPoint viewportPoint);
    // The cell of the character at pos, in viewport coordinates.
    QRect characterRect(int64_t pos);
    // Scrolls so that the row of pos is in view.
    void ensureVisible(int64_t pos);
    // Width of a row in pixels, from the widget's own geometry (valid before
    // it is shown): the width rows are counted at, a left column or not.
    int rowWidth() const;
    // Width of a row as shown: rowWidth() less a left column.
    int shownRowWidth() const;

    // --- a column left of the text ------------------------------------------
    // Keeps `pixels` left of the text for a column of the caller's, placed at
    // leftColumnRect(): the text is shown right of it and wraps at the width
    // that is left, so nothing hides under it, while displayedLineCount()
    // goes on counting rows at the full width. The text, selection and marks
    // stay as they are; the row at the top stays at the top. 0 gives the
    // width back. Lays the text out once more (O(length)).
    void setLeftColumnWidth(int pixels);
    int leftColumnWidth() const { return leftColumn_; }
    // Where the column goes, in this widget's coordinates: left of the
    // viewport, as high as it.
    QRect leftColumnRect() const;
    int rowHeight() const { return rowHeight_; }

    // --- context menu -----------------------------------------------------
    // Adds the window's own entries below Copy and Select All.
    void setMenuExtension(std::function<void(QMenu&)> extend) { menuExtension_ = std::move(extend); }
    // Opens the menu as the keyboard does (the menu key, Shift+F10): below
    // the text cursor when it is in view, else at the display's top left,
    // with its first usable entry active. Returns when the menu has closed.
    void showMenuFromKeyboard();
    // The menu's name for accessibility, the same in every window.
    static QString menuAccessibleName();

signals:
    void selectionChanged();
    void markingFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    class FrameScrollBar;

    void requestFrame();
    void markStep();
    void endMarking();
    void execMenu(QPoint globalPos, bool fromKeyboard);
    QPoint keyboardMenuPlace();
    QRect markProgressRect() const;
    void paintMarkProgress(QPainter& p) const;
    void releaseHeld();
    // After an append that touched the text: lastRow was the last row before it.
    void textAppended(int64_t lastRow, bool hadMarks);
    void announceInserted();
    void fontChanged();
    void ensureLayout();
    void syncScrollBar();
    void moveCursor(int64_t pos, bool extend);
    // x offsets (1/64 px) of each position of the row and of its end; in
    // UTF-8 text a position inside a character has the x of its end, and
    // rowCodes_ gets the character at each position (kInsideCharacter inside one).
    void rowOffsets(const ReceiveText::Row& row, std::vector<int64_t>& xs) const;
    static constexpr char32_t kInsideCharacter = 0xFFFFFFFF;
    int64_t positionInRow(const ReceiveText::Row& row, int x);
    int visibleRows() const;
    // Appends through the escape interpreter; true when the text was touched.
    bool appendInterpreted(const char* bytes, int64_t n, bool keepCR, bool keepLF);
    void resetEscapes();
    // Moves `run` to the style run in force at pos (npos before the first);
    // a run found for an earlier pos is a good start.
    void seekStyleRun(int64_t pos, size_t& run) const;
    // The pen, boldness and background of the text in style run `run`
    // (npos: text without a style of its own, whose background is `plain`).
    QColor styledPen(size_t run) const;
    bool styledBold(size_t run) const;
    QRgb styledBackground(size_t run, QRgb plain) const;
    // Background colours of the row's runs, under the selection; xs as
    // rowOffsets() gives them, left the x of the row's start.
    void paintStyleBackgrounds(QPainter& p, const ReceiveText::Row& row, const std::vector<int64_t>& xs,
                               int left, int top) const;

    ReceiveText text_;
    bool interpretEscapes_ = true;
    bool recoloured_ = false; // a marking shows sent text black (sentColourShown)
    AnsiInterpreter ansi_;
    StyleRuns styles_;
    std::vector<StyleChange> changes_; // per burst, kept to avoid allocating
    std::vector<char> shown_;          // per burst, the characters to show
    ReceiveMetrics fontMetrics_; // everything but the wrap width
    QRawFont rawFont_;
    std::array<quint32, 256> glyph_{};
    std::shared_ptr<WideGlyphs> wide_;       // beyond Latin-1 (UTF-8 text)
    GlyphCells cells_;                       // glyphs drawn ahead
    bool preDrawnGlyphs_ = true;
    mutable std::vector<char32_t> rowCodes_; // rowOffsets()' characters, UTF-8 only
    int rowHeight_ = 1;
    int ascent_ = 0;
    int leftColumn_ = 0;
    int64_t anchor_ = 0;
    int64_t cursor_ = 0;
    bool dragging_ = false;

    // Frames: what the screen shows lags the text by at most one frame.
    FrameScrollBar* bar_ = nullptr;
    QTimer frame_;
    QElapsedTimer lastFrame_;         // since the last frame was presented
    int64_t shownFirst_ = 0;          // first row of what the screen shows
    int64_t dirtyRow_ = INT64_MAX;    // rows from here on changed since the last frame
    int64_t announced_ = 0;           // text length told to accessibility listeners
    std::vector<QPointer<QWidget>> held_;

    std::unique_ptr<MarkSearchJob> marking_;
    size_t markPartsShown_ = 0;
    QTimer markTimer_;
    QElapsedTimer markClock_;
    int markProgressAfter_ = kMarkProgressAfterMillis;
    std::function<void(QMenu&)> menuExtension_;
};

} // namespace quorvel
