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
    void setMetrics(const ReceiveMetrics& m); // lays everything out again when they change
    const ReceiveMetrics& metrics() const { return metrics_; }
    // Rows as displayed: a wrapped line counts once per row, an empty last row not at all.
    int64_t rowCount() const;
    // Rows to scroll over: rowCount() plus an empty last row, and at least one.
    int64_t layoutRowCount() const;
    Row row(int64_t r) const;
    // Rows first .. first+count-1 (fewer at the end), laid out in one walk.
    std::vector<Row> rows(int64_t first, int64_t count) const;
    int64_t rowOfPosition(int64_t pos) const;
    // Dec/Hex: groups on one row.
    int64_t groupsPerRow() const;

    // --- red ranges ------------------------------------------------------
    const MarkRanges& marks() const { return marks_; }
    void setMarks(MarkRanges marks) { marks_ = std::move(marks); }
    void clearMarks() { marks_.clear(); }

    // Heap bytes held by the text and its row index (not the red ranges).
    int64_t memoryBytes() const;

private:
    bool grouped() const { return mode_ != ReceiveMode::Ascii; }
    void resetLayout();
    void layoutAscii(int64_t pos, uint8_t c);
    void rowStarted(int64_t start);
    Row asciiRow(int64_t start) const;

    ReceiveMode mode_ = ReceiveMode::Dec;
    ReceiveStore store_;
    ReceiveMetrics metrics_;
    MarkRanges marks_;

    // ASCII row counting state.
    RowBreaker breaker_;
    int64_t rowsStarted_ = 1;
    std::vector<int64_t> checkpoints_; // start of rows 0, 64, 128, ...
};

} // namespace quorvel
