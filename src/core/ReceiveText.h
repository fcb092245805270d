#pragma once
// The text of the receive display, its rows and its red ranges.
//
// Text positions count characters; a line break takes one position.
// - Dec/Hex mode keeps the received bytes, one byte each, and renders the
//   groups on demand: position p is character p % g of the group of byte
//   p / g (g = 4 in Dec, 3 in Hex). Rows are a pure function of the byte
//   index: every row holds groupsPerRow() groups.
// - ASCII mode keeps the shown bytes, one position each. A kept CR or LF is
//   a line break; an LF right after a CR joins it, so CR LF is one line
//   break, as a rich-text display reads it back. Rows are counted as the
//   characters arrive; the start of every 64th row is remembered, so any row
//   is laid out again from at most 63 rows before it.
//   The text encoding says how the bytes read: Latin-1, one byte one
//   character; or UTF-8, where a character starts at its first byte, which
//   carries its width, and the rest of its bytes are positions of no width.
//   Ill-formed bytes read as U+FFFD (one per maximal subpart, as Utf8Decoder
//   reads them); an unfinished sequence at the very end shows nothing until
//   a later byte completes or breaks it. Positions, marks, style runs and
//   rows count bytes in either encoding; what the encoding reads is a
//   function of the stored bytes alone, so it can be changed afterwards.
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
#include "core/TextEncoding.h"
#include "core/Utf8Char.h"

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

    // How ASCII mode reads the stored bytes (Latin-1 at creation). A change
    // in ASCII mode lays the text out again and drops the red ranges; the
    // bytes stay. Dec and Hex text does not change with it.
    TextEncoding encoding() const { return encoding_; }
    void setEncoding(TextEncoding encoding);
    // ASCII mode in UTF-8: positions and UTF-16 units may differ.
    bool utf8() const { return mode_ == ReceiveMode::Ascii && encoding_ == TextEncoding::Utf8; }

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

    // The byte at pos (the Latin-1 character, or a byte of a UTF-8 one); a
    // line break reads as the CR or LF that made it.
    uint8_t charAt(int64_t pos) const;
    bool isLineBreak(int64_t pos) const;
    // Writes the n bytes from pos as they are stored (Latin-1 or UTF-8); a line
    // break becomes lineBreak, or stays the CR or LF that made it when lineBreak is 0.
    void copyText(int64_t from, int64_t n, char* dst, char lineBreak) const;
    // The characters that start in [from, to), decoded, with line breaks as
    // "\n". In UTF-8 a character that starts before `to` is read whole, and
    // the bytes at `from` that end a character begun before it are skipped,
    // so texts of adjacent ranges join up to the text of both.
    QString text(int64_t from, int64_t to) const;
    QString text() const { return text(0, length()); }

    // --- characters (positions of a UTF-8 character other than its first
    // byte are inside it; every position is a start in every other case) ---
    // The start of the character that covers pos (pos itself for a start or length()).
    int64_t characterStart(int64_t pos) const;
    // The start of the character after the one that covers pos (at most length()).
    int64_t nextCharacter(int64_t pos) const;
    // The start of the character before the one that covers pos (at least 0).
    int64_t previousCharacter(int64_t pos) const;
    // The position reached from `from` after `units` UTF-16 units of text(from, ...).
    int64_t positionAfterUnits(int64_t from, int64_t units) const;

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
        // A character beyond ASCII (UTF-8), laid out at its first byte.
        void glyph(int64_t pos, char32_t c);
        // breaker.feedRun, noting the rows it starts.
        template <bool Utf8> int64_t feedRun(const char* p, int64_t n, int64_t pos);
        // From scratch over the whole store, read as Latin-1.
        void layoutAll(const ReceiveStore& store);

        // The row at or before `row` whose start is known nearest to it.
        std::pair<int64_t, int64_t> walkStart(int64_t row) const;
        // The same for the row that holds position pos.
        std::pair<int64_t, int64_t> walkStartOfPosition(int64_t pos) const;

        ReceiveMetrics metrics;
        RowBreaker breaker;
        int64_t rowsStarted = 1;
        std::vector<int64_t> checkpoints; // start of rows 0, 64, 128, ...
        // The last row a walk reached and its start: a row that has started
        // keeps its start until the index is reset, and the display asks for
        // the rows after the last ones it painted, so the next walk starts
        // there instead of up to 63 rows back.
        mutable int64_t hintRow = 0;
        mutable int64_t hintStart = 0;
    };

    bool grouped() const { return mode_ != ReceiveMode::Ascii; }
    const RowIndex& shownIndex() const { return shown_ ? *shown_ : counting_; }
    void resetLayout();
    // Lays the whole text out again in one row index, in the text's encoding.
    void layoutAll(RowIndex& index);
    void layoutAllUtf8(RowIndex& index);
    bool appendUtf8(const char* data, int64_t n, bool keepCR, bool keepLF);
    void layoutUtf8(int64_t pos, char32_t c);
    void layoutPendingUtf8();
    // The UTF-8 character that starts at pos (pos < length()).
    Utf8Char utf8CharAt(int64_t pos) const;
    // Calls f(pos, code, length) for each UTF-8 character from the start
    // `from` on until f returns false; an unfinished sequence at the end is
    // not reported. Returns where it stopped.
    template <class F> int64_t walkUtf8(int64_t from, F&& f) const;
    void layoutAscii(int64_t pos, uint8_t c);
    Row asciiRow(const ReceiveMetrics& m, int64_t start) const;

    ReceiveMode mode_ = ReceiveMode::Dec;
    TextEncoding encoding_ = TextEncoding::Latin1;
    ReceiveStore store_;
    // ASCII: the last byte that went in (an LF joined to a CR included), so
    // that CR LF | LF across two appends is two line breaks, as in one.
    uint8_t lastIn_ = 0;
    MarkRanges marks_;

    RowIndex counting_;               // at the full width
    std::unique_ptr<RowIndex> shown_; // at a narrower shown width, while one is set
    // UTF-8: bytes before this are laid out; from here on an unfinished sequence waits.
    int64_t laidOut_ = 0;
};

} // namespace quorvel
