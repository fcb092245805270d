#pragma once
// The text of the receive display, its rows and its red ranges.
//
// Text positions count characters; a line break takes one position.
// - Dec/Hex mode keeps the received bytes, one byte each, and renders the
//   groups on demand: position p is character p % g of the group of byte
//   p / g (g = 4 in Dec, 3 in Hex). Rows are a pure function of the byte
//   index: every row holds groupsPerRow() groups.
// - ASCII mode keeps the shown characters as Latin-1, one byte each. A kept
//   CR or LF is a line break; an LF right after a CR joins it, so CR LF is
//   one line break, as a rich-text display reads it back. Rows are counted
//   as the characters arrive; the start of every 64th row is remembered, so
//   any row is laid out again from at most 63 rows before it.
// Rows are counted at the display's full width (rowCount(): the line limit).
// A narrower width for showing them can be set beside it (a column left of
// the text): then everything that places rows (layoutRowCount, row, rows,
// rowOfPosition, groupsPerRow) uses the narrower rows, while rowCount() goes
// on counting at the full width. ASCII text then keeps a second row index,
// fed by the same layout steps; without one nothing is kept twice.
// Appending costs O(1) amortised whatever the text holds. Any append that
// touches the text (every Dec/Hex byte; in ASCII every byte but a dropped CR
// or LF, a NUL included, since it makes the display take its text anew)
// drops the red ranges, as do clear() and setMode().

#include "core/MarkRanges.h"
#include "core/ReceiveLayout.h"
#include "core/ReceiveRendering.h"
#include "core/ReceiveStore.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quorvel {

class ReceiveText {
public:
    struct Row {
        int64_t start; // first position
        int64_t end;   // end of the shown characters (the line break, if any, sits here)
        int64_t next;  // start of the following row
        bool lineBreak;
    };

    ReceiveText();
    // The row breaker points into the object.
    ReceiveText(const ReceiveText&) = delete;
    ReceiveText& operator=(const ReceiveText&) = delete;

    ReceiveMode mode() const { return mode_; }
    // Empties the text and renders what comes next in `mode`.
    void setMode(ReceiveMode mode);
    void clear();

    // Appends received bytes in the mode's rendering. Returns true when the
    // text was touched (the red ranges are gone then).
    bool append(const char* data, int64_t n, bool keepCR, bool keepLF);

    int64_t length() const;
    bool isEmpty() const { return length() == 0; }
    // Received bytes kept (Dec/Hex) or characters kept (ASCII).
    int64_t storedBytes() const { return store_.size(); }
    // Calls f(pointer, length) for the kept bytes [from, to) in order, piece
    // by piece (no copy): in Dec/Hex mode the received bytes themselves.
    template <class F> void visitStored(int64_t from, int64_t to, F&& f) const {
        store_.visit(from, to, std::forward<F>(f));
    }

    // The Latin-1 character at pos; a line break reads as the CR or LF that made it.
    uint8_t charAt(int64_t pos) const;
    bool isLineBreak(int64_t pos) const;
    // Writes the n characters from pos as Latin-1; a line break becomes
    // lineBreak, or stays the CR or LF that made it when lineBreak is 0.
    void copyText(int64_t from, int64_t n, char* dst, char lineBreak) const;
    // [from, to) with line breaks as "\n".
    QString text(int64_t from, int64_t to) const;
    QString text() const { return text(0, length()); }

    // --- rows ------------------------------------------------------------
    // m's wrap width counts the rows; shownWrapWidth, when above 0 and below
    // it, is the width the rows are shown at. Lays the text out again, in
    // O(length), at each width that changed.
    void setMetrics(const ReceiveMetrics& m, int64_t shownWrapWidth = 0);
    const ReceiveMetrics& metrics() const { return counting_.metrics; }
    // The width rows are shown at (the counting width when none is set).
    int64_t shownWrapWidth() const { return shownIndex().metrics.wrapWidth; }
    // Rows as displayed at the counting width: a wrapped line counts once per
    // row, an empty last row not at all.
    int64_t rowCount() const;
    // Rows to scroll over, as shown: the shown rows plus an empty last row, and at least one.
    int64_t layoutRowCount() const;
    Row row(int64_t r) const;
    // Rows first .. first+count-1 (fewer at the end), laid out in one walk.
    std::vector<Row> rows(int64_t first, int64_t count) const;
    int64_t rowOfPosition(int64_t pos) const;
    // Dec/Hex: groups on one shown row.
    int64_t groupsPerRow() const;

    // --- red ranges ------------------------------------------------------
    const MarkRanges& marks() const { return marks_; }
    void setMarks(MarkRanges marks) { marks_ = std::move(marks); }
    void clearMarks() { marks_.clear(); }

    const ReceiveStore& store() const { return store_; }
    // Heap bytes held by the text and its row index (not the red ranges).
    int64_t memoryBytes() const;

private:
    // Where the ASCII rows start at one wrap width.
    struct RowIndex {
        explicit RowIndex(const ReceiveMetrics& m) : metrics(m), breaker(metrics) { reset(); }
        RowIndex(const RowIndex&) = delete; // the breaker points at metrics
        RowIndex& operator=(const RowIndex&) = delete;

        void reset();
        void rowStarted(int64_t start);
        void layout(int64_t pos, uint8_t c);
        // breaker.feedRun, noting the rows it starts.
        int64_t feedRun(const char* p, int64_t n, int64_t pos);
        // From scratch over the whole store.
        void layoutAll(const ReceiveStore& store);

        ReceiveMetrics metrics;
        RowBreaker breaker;
        int64_t rowsStarted = 1;
        std::vector<int64_t> checkpoints; // start of rows 0, 64, 128, ...
    };

    bool grouped() const { return mode_ != ReceiveMode::Ascii; }
    const RowIndex& shownIndex() const { return shown_ ? *shown_ : counting_; }
    void resetLayout();
    void layoutAscii(int64_t pos, uint8_t c);
    Row asciiRow(const ReceiveMetrics& m, int64_t start) const;

    ReceiveMode mode_ = ReceiveMode::Dec;
    ReceiveStore store_;
    MarkRanges marks_;

    RowIndex counting_;               // at the full width
    std::unique_ptr<RowIndex> shown_; // at a narrower shown width, while one is set
};

} // namespace quorvel
