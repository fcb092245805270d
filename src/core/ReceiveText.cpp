/*
 * Keeps received bytes in store_ and works out at which positions the display rows begin. In ASCII
 * mode append() feeds what it keeps to counting_ and, while a narrower shown width is set, to
 * shown_; in Dec and Hex mode it only stores, and rows come from division. The indexes hold sparse
 * checkpoints, so rows() and rowOfPosition() start from a known row and lay out forward with
 * asciiRow(), which has to break exactly where the indexes did. In ASCII mode a change of width or
 * encoding therefore rebuilds the affected index from the stored bytes.
 */
#include "core/ReceiveText.h"

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {

constexpr int kCheckpointEvery = 64;

ReceiveMetrics unwrapped() {
    ReceiveMetrics m;
    m.advance.fill(kSubPixel);
    m.cell = kSubPixel;
    m.wrapWidth = std::numeric_limits<int64_t>::max() / 4;
    return m;
}

} // namespace

ReceiveText::ReceiveText() : counting_(unwrapped()) {}

void ReceiveText::setMode(ReceiveMode mode) {
    mode_ = mode;
    clear();
}

void ReceiveText::clear() {
    store_.clear();
    lastIn_ = 0;
    marks_.clear();
    resetLayout();
}

// Both indexes have to follow, since the same bytes can wrap elsewhere under another encoding: C3
// A9 is two characters in Latin-1 and one in UTF-8. Going to UTF-8 also sets laidOut_ afresh,
// which Latin-1 appends do not move.
void ReceiveText::setEncoding(TextEncoding encoding) {
    if (encoding == encoding_)
        return;
    encoding_ = encoding;
    if (grouped())
        return; // groups show the bytes' values whatever the encoding
    marks_.clear();
    layoutAll(counting_);
    if (shown_)
        layoutAll(*shown_);
}

// Row 0 exists even for empty text, so rowsStarted begins at 1 and checkpoints is never empty;
// both walkStart functions index into it without a test.
void ReceiveText::RowIndex::reset() {
    breaker.startRow(0);
    rowsStarted = 1;
    checkpoints.assign(1, 0);
    hintRow = 0;
    hintStart = 0;
}

// Integer division rounds down to a checkpoint: for row 200 that is row 192, entry 3. A hint at
// row 195 is nearer and wins, while one at row 201 lies past the target and is no use, as walks
// only go forward. The row must have started already, or its entry may not exist.
std::pair<int64_t, int64_t> ReceiveText::RowIndex::walkStart(int64_t row) const {
    const int64_t r = row / kCheckpointEvery * kCheckpointEvery;
    if (hintRow > r && hintRow <= row)
        return {hintRow, hintStart};
    return {r, checkpoints[size_t(r / kCheckpointEvery)]};
}

std::pair<int64_t, int64_t> ReceiveText::RowIndex::walkStartOfPosition(int64_t pos) const {
    // upper_bound finds the first checkpoint after pos, so the one before it is the last at or
    // before pos. With checkpoints 0, 500, 900 and pos 700 it finds entry 2, which gives r = 64.
    // Entry 0 holds 0, so a pos of at least 0 has a predecessor.
    const auto it = std::upper_bound(checkpoints.begin(), checkpoints.end(), pos);
    const int64_t r = int64_t(it - checkpoints.begin() - 1) * kCheckpointEvery;
    if (hintRow > r && hintStart <= pos)
        return {hintRow, hintStart};
    return {r, checkpoints[size_t(r / kCheckpointEvery)]};
}

void ReceiveText::RowIndex::rowStarted(int64_t start) {
    // The old count is the index of the row that starts now: with 64 rows started, the new one is
    // row 64 and becomes checkpoints[1].
    if (rowsStarted++ % kCheckpointEvery == 0)
        checkpoints.push_back(start);
}

inline void ReceiveText::RowIndex::layout(int64_t pos, uint8_t c) {
    if (isLineBreakChar(c)) {
        breaker.startRow(pos + 1);
        rowStarted(pos + 1);
    } else {
        breaker.feed(pos, c, [this](int64_t start) { rowStarted(start); });
    }
}

inline void ReceiveText::RowIndex::glyph(int64_t pos, char32_t c) {
    breaker.feedGlyph(pos, characterAdvance(metrics, c), [this](int64_t start) { rowStarted(start); });
}

template <bool Utf8> inline int64_t ReceiveText::RowIndex::feedRun(const char* p, int64_t n, int64_t pos) {
    return breaker.feedRun<Utf8>(p, n, pos, [this](int64_t start) { rowStarted(start); });
}

void ReceiveText::RowIndex::layoutAll(const ReceiveStore& store) {
    reset();
    int64_t pos = 0;
    store.visit(0, store.size(), [&](const char* p, int64_t k) {
        const char* const end = p + k;
        while (p < end) {
            const int64_t took = feedRun<false>(p, end - p, pos);
            p += took;
            pos += took;
            if (p == end)
                break;
            layout(pos++, uint8_t(*p++)); // a line break (the text keeps no NUL)
        }
    });
}

void ReceiveText::resetLayout() {
    counting_.reset();
    if (shown_)
        shown_->reset();
    laidOut_ = 0;
}

void ReceiveText::layoutAll(RowIndex& index) {
    if (utf8())
        layoutAllUtf8(index);
    else
        index.layoutAll(store_);
}

inline void ReceiveText::layoutAscii(int64_t pos, uint8_t c) {
    counting_.layout(pos, c);
    if (shown_)
        shown_->layout(pos, c);
}

// The flood path over the stored chunks; a character that runs past the end
// of a chunk is read from the store.
void ReceiveText::layoutAllUtf8(RowIndex& index) {
    index.reset();
    int64_t chunkPos = 0;
    int64_t skip = 0; // bytes of a character laid out in the chunk before
    bool unfinished = false;
    store_.visit(0, store_.size(), [&](const char* p, int64_t k) {
        const int64_t base = chunkPos;
        chunkPos += k;
        // The callback cannot stop visit(), so the flag turns the remaining chunks into no-ops;
        // they can hold only the rest of the unfinished sequence.
        if (unfinished)
            return;
        // Steps over bytes whose character was already laid out at its first byte. The min and the
        // subtraction let a chunk shorter than the skip pass the remainder on.
        int64_t i = std::min(skip, k);
        skip -= i;
        while (i < k) {
            const uint8_t c = uint8_t(p[i]);
            if (isLineBreakChar(c)) {
                index.layout(base + i, c);
                ++i;
                continue;
            }
            i += index.feedRun<true>(p + i, k - i, base + i);
            if (i < k && uint8_t(p[i]) >= 0x80) {
                const Utf8Char u = utf8CharAt(base + i);
                if (!u.complete) {
                    laidOut_ = base + i; // waits for its next byte
                    unfinished = true;
                    return;
                }
                index.glyph(base + i, u.code);
                // For a 3-byte character that starts on the last byte of a chunk, i is k - 1, so
                // skip becomes k - 1 + 3 - k = 2. A character that ends inside the chunk gives 0.
                skip = std::max<int64_t>(0, i + u.length - k);
                i = std::min(k, i + u.length);
            }
        }
    });
    if (!unfinished)
        laidOut_ = store_.size();
}

void ReceiveText::layoutUtf8(int64_t pos, char32_t c) {
    if (c < 0x80) {
        layoutAscii(pos, uint8_t(c));
        return;
    }
    counting_.glyph(pos, c);
    if (shown_)
        shown_->glyph(pos, c);
}

void ReceiveText::layoutPendingUtf8() {
    // walkUtf8() returns the start of the first character it did not report, so laidOut_ stops at
    // a sequence that is still unfinished, or at the end of the store.
    laidOut_ = walkUtf8(laidOut_, [this](int64_t pos, char32_t c, int) {
        layoutUtf8(pos, c);
        return true;
    });
}

Utf8Char ReceiveText::utf8CharAt(int64_t pos) const {
    uint8_t bytes[4];
    const int64_t n = std::min<int64_t>(4, store_.size() - pos);
    for (int64_t i = 0; i < n; ++i)
        bytes[i] = store_.at(pos + i);
    return readUtf8Char(bytes, n);
}

template <class F> int64_t ReceiveText::walkUtf8(int64_t from, F&& f) const {
    const int64_t size = store_.size();
    int64_t pos = from;
    while (pos < size) {
        const uint8_t b = store_.at(pos);
        if (b < 0x80) {
            if (!f(pos, char32_t(b), 1))
                return pos;
            ++pos;
            continue;
        }
        const Utf8Char c = utf8CharAt(pos);
        if (!c.complete || !f(pos, c.code, c.length))
            return pos;
        pos += c.length;
    }
    return pos;
}

// The same steps as the Latin-1 path, except that characters are laid out at
// their first byte, a sequence the burst leaves unfinished waits in the
// store for the next, and a stored ASCII byte first ends an unfinished
// sequence before it (as U+FFFD). Kept bytes go into the store in runs, cut
// only where a byte is dropped.
bool ReceiveText::appendUtf8(const char* data, int64_t n, bool keepCR, bool keepLF) {
    bool touched = false;
    uint8_t last = lastIn_;
    const char* p = data;
    const char* const end = data + n;
    const char* keptFrom = p; // [keptFrom, p) is kept, not yet in the store
    // The position x has, or will have once stored: with 10 bytes in the store and keptFrom 3
    // bytes back, that is 13. storeKept() does not change the result, as the store grows by as
    // much as keptFrom moves.
    auto posOf = [&](const char* x) { return store_.size() + (x - keptFrom); };
    auto storeKept = [&] {
        store_.append(keptFrom, p - keptFrom);
        keptFrom = p;
    };
    while (p < end) {
        const uint8_t c = uint8_t(*p);
        const bool unfinished = laidOut_ < posOf(p);
        if (unfinished && c >= 0x80) {
            // Completes or breaks the sequence the last burst left: read it from the store.
            ++p;
            // The byte is stored first because the walk reads from the store. With E2 82 waiting
            // at 10, laidOut_ is 10; AC goes in at 12, the walk reports U+20AC at 10, and laidOut_
            // moves to 13.
            storeKept();
            layoutPendingUtf8();
            last = c;
            touched = true;
            continue;
        }
        const bool dropped = (c == '\r' && !keepCR) || (c == '\n' && !keepLF);
        // None of these bytes is stored, so the run is flushed up to here and a new one starts
        // behind the byte. Neither a dropped byte nor a NUL changes last: CR, NUL, LF is still one
        // line break, while an LF after a dropped CR is a break of its own.
        if (dropped || c == 0 || (c == '\n' && last == '\r')) {
            storeKept();
            keptFrom = ++p;
            if (!dropped) {
                touched = true;
                if (c == '\n')
                    last = c; // joins the CR before it: one line break
            }
            continue;
        }
        touched = true;
        // The waiting sequence ends as one U+FFFD at its first byte, however many bytes it had.
        // This has to come before c is laid out, since the breaker takes characters in order.
        if (unfinished)
            layoutUtf8(laidOut_, kReplacementCharacter); // broken by this byte
        if (isLineBreakChar(c)) {
            layoutAscii(posOf(p), c);
            ++p;
        } else {
            const int64_t at = posOf(p);
            const int64_t took = counting_.feedRun<true>(p, end - p, at);
            // The same bytes: where a run stops does not depend on the width.
            // (Not cut at `took`: a sequence ill-formed only by the byte after it must read so.)
            if (took > 0 && shown_)
                shown_->feedRun<true>(p, end - p, at);
            p += took;
            if (p < end && uint8_t(*p) >= 0x80) {
                // A sequence that this burst leaves unfinished: it waits.
                laidOut_ = posOf(p);
                p = end;
                last = uint8_t(end[-1]);
                break;
            }
        }
        last = uint8_t(p[-1]);
        laidOut_ = posOf(p);
    }
    storeKept();
    lastIn_ = last;
    if (touched)
        marks_.clear();
    return touched;
}

bool ReceiveText::append(const char* data, int64_t n, bool keepCR, bool keepLF) {
    if (n <= 0)
        return false;
    if (grouped()) {
        store_.append(data, n);
        marks_.clear();
        return true;
    }
    if (utf8())
        return appendUtf8(data, n, keepCR, keepLF);
    bool touched = false;
    uint8_t last = lastIn_;
    const char* p = data;
    const char* const end = data + n;
    while (p < end) {
        // Plain characters go in as a run: one layout pass, one copy.
        const int64_t runStart = store_.size();
        const char* q = p + counting_.feedRun<false>(p, end - p, runStart);
        if (q > p && shown_)
            shown_->feedRun<false>(p, q - p, runStart); // stops where the first did: at a NUL, CR or LF
        if (q > p) {
            store_.append(p, q - p);
            last = uint8_t(q[-1]);
            touched = true;
        }
        if (q == end)
            break;
        const uint8_t c = uint8_t(*q);
        p = q + 1;
        if ((c == '\r' && !keepCR) || (c == '\n' && !keepLF))
            continue;
        touched = true;
        if (c == 0)
            continue;
        if (c == '\n' && last == '\r') {
            last = c; // joins the CR before it: one line break
            continue;
        }
        const int64_t pos = store_.size();
        store_.push(char(c));
        layoutAscii(pos, c);
        last = c;
    }
    lastIn_ = last;
    if (touched)
        marks_.clear();
    return touched;
}

int64_t ReceiveText::length() const {
    return grouped() ? store_.size() * groupChars(mode_) : store_.size();
}

uint8_t ReceiveText::charAt(int64_t pos) const {
    if (!grouped())
        return store_.at(pos);
    const int g = groupChars(mode_);
    char buf[4];
    renderGroup(store_.at(pos / g), mode_, buf);
    return uint8_t(buf[pos % g]);
}

bool ReceiveText::isLineBreak(int64_t pos) const {
    return !grouped() && isLineBreakChar(store_.at(pos));
}

void ReceiveText::copyText(int64_t from, int64_t n, char* dst, char lineBreak) const {
    if (n <= 0)
        return;
    if (!grouped()) {
        if (lineBreak == 0) {
            store_.copy(from, n, dst);
            return;
        }
        store_.visit(from, from + n, [&](const char* p, int64_t k) {
            for (int64_t i = 0; i < k; ++i)
                *dst++ = isLineBreakChar(uint8_t(p[i])) ? lineBreak : p[i];
        });
        return;
    }
    const int g = groupChars(mode_);
    // In Hex with from 4 and n 7, characters 1 and 2 of byte 1 go through buf, byte 2 is written
    // whole for positions 6 to 8, and characters 0 and 1 of byte 3 fill positions 9 and 10.
    int64_t pos = from;
    const int64_t to = from + n;
    char buf[4];
    // A partial group at either end goes through the buffer; whole groups are written in place.
    if (pos % g) {
        renderGroup(store_.at(pos / g), mode_, buf);
        for (int64_t i = pos % g; i < g && pos < to; ++i, ++pos)
            *dst++ = buf[i];
    }
    store_.visit(pos / g, to / g, [&](const char* p, int64_t k) {
        for (int64_t i = 0; i < k; ++i, dst += g)
            renderGroup(uint8_t(p[i]), mode_, dst);
    });
    // When the range ends inside its first group, to / g * g lies before pos (in Hex, to = 5 gives
    // 3); max keeps characters already written from being written again.
    pos = std::max(pos, to / g * g);
    if (pos < to) {
        renderGroup(store_.at(pos / g), mode_, buf);
        for (int i = 0; pos < to; ++i, ++pos)
            *dst++ = buf[i];
    }
}

QString ReceiveText::text(int64_t from, int64_t to) const {
    from = std::clamp<int64_t>(from, 0, length());
    to = std::clamp<int64_t>(to, from, length());
    if (utf8()) {
        if (characterStart(from) < from)
            from = nextCharacter(from);
        QString out;
        out.reserve(qsizetype(std::max<int64_t>(0, to - from)));
        walkUtf8(from, [&](int64_t pos, char32_t c, int) {
            if (pos >= to)
                return false;
            if (c < 0x80 && isLineBreakChar(uint8_t(c)))
                out += u'\n';
            else if (c < 0x10000)
                out += QChar(char16_t(c));
            else
                out += QString::fromUcs4(&c, 1);
            return true;
        });
        return out;
    }
    QByteArray latin1(qsizetype(to - from), Qt::Uninitialized);
    copyText(from, to - from, latin1.data(), '\n');
    return QString::fromLatin1(latin1);
}

int64_t ReceiveText::characterStart(int64_t pos) const {
    pos = std::clamp<int64_t>(pos, 0, length());
    if (!utf8() || pos >= store_.size() || !isUtf8Continuation(store_.at(pos)))
        return pos;
    for (int k = 1; k <= 3 && pos - k >= 0; ++k) {
        const uint8_t b = store_.at(pos - k);
        if (isUtf8Continuation(b))
            continue;
        // Only a sequence that reaches pos counts. For E2 82 AC at 10, pos 12 steps over 82 and
        // finds length 3 > 2, so the start is 10. A further continuation byte at 13 gives 3 > 3,
        // which is false, and that byte stands alone.
        if (b >= 0xC2 && b <= 0xF4 && utf8CharAt(pos - k).length > k)
            return pos - k;
        break;
    }
    return pos; // a continuation byte on its own
}

int64_t ReceiveText::nextCharacter(int64_t pos) const {
    const int64_t start = characterStart(pos);
    if (start >= length())
        return length();
    return utf8() ? start + utf8CharAt(start).length : start + 1;
}

int64_t ReceiveText::previousCharacter(int64_t pos) const {
    const int64_t start = characterStart(pos);
    return start > 0 ? characterStart(start - 1) : 0;
}

int64_t ReceiveText::positionAfterUnits(int64_t from, int64_t units) const {
    if (!utf8())
        return std::clamp<int64_t>(from + units, 0, length());
    from = std::clamp<int64_t>(from, 0, length());
    if (characterStart(from) < from)
        from = nextCharacter(from);
    int64_t at = from;
    walkUtf8(from, [&](int64_t pos, char32_t c, int len) {
        if (units <= 0)
            return false;
        // A code from 0x10000 up takes two units, so units = 1 in front of one leaves -1 and puts
        // the result behind the whole character, not inside it.
        units -= c >= 0x10000 ? 2 : 1;
        at = pos + len;
        return true;
    });
    return at;
}

void ReceiveText::setMetrics(const ReceiveMetrics& m, int64_t shownWrapWidth) {
    RowIndex* relayout[2] = {nullptr, nullptr};
    if (!(m == counting_.metrics)) {
        // Assigned in place because the breaker refers to this very object; in ASCII mode the rows
        // in the index are stale until layoutAll() below.
        counting_.metrics = m;
        relayout[0] = &counting_;
    }
    // For a wrap width of 800, a shown width of 600 gets a second index; 0 or 900 drops it, and
    // shownIndex() falls back to counting_.
    if (shownWrapWidth > 0 && shownWrapWidth < m.wrapWidth) {
        ReceiveMetrics shown = m;
        shown.wrapWidth = shownWrapWidth;
        if (!shown_) {
            shown_ = std::make_unique<RowIndex>(shown);
            relayout[1] = shown_.get();
        } else if (!(shown == shown_->metrics)) {
            shown_->metrics = shown;
            relayout[1] = shown_.get();
        }
    } else {
        shown_.reset();
    }
    if (grouped())
        return; // Dec/Hex rows are a formula of the width
    for (RowIndex* index : relayout)
        if (index)
            layoutAll(*index);
}

int64_t ReceiveText::groupsPerRow() const {
    return quorvel::groupsPerRow(shownIndex().metrics, groupChars(mode_));
}

int64_t ReceiveText::rowCount() const {
    if (grouped()) {
        const int64_t per = quorvel::groupsPerRow(counting_.metrics, groupChars(mode_));
        return (store_.size() + per - 1) / per;
    }
    // An unfinished UTF-8 sequence at the end shows nothing: no row of its own.
    const int64_t shown = utf8() ? laidOut_ : store_.size();
    // The row being filled counts only once it holds something: "ab" and an LF give rowsStarted 2
    // and rowStart 3, equal to the length, hence 1 row; one more character makes it 2.
    return counting_.rowsStarted - 1 + (counting_.breaker.rowStart() < shown ? 1 : 0);
}

int64_t ReceiveText::layoutRowCount() const {
    if (grouped()) {
        const int64_t per = groupsPerRow();
        return std::max<int64_t>(1, (store_.size() + per - 1) / per);
    }
    return shownIndex().rowsStarted;
}

// Lays out one row with a fresh breaker, taking the same steps as the indexes so that it wraps at
// the same place. start has to be the start of a row; from elsewhere the result need not match the
// counted rows.
ReceiveText::Row ReceiveText::asciiRow(const ReceiveMetrics& m, int64_t start) const {
    RowBreaker b(m);
    b.startRow(start);
    const int64_t size = store_.size();
    Row row{start, size, size, false};
    if (utf8()) {
        walkUtf8(start, [&](int64_t pos, char32_t c, int) {
            if (c < 0x80 && isLineBreakChar(uint8_t(c))) {
                row = {start, pos, pos + 1, true};
                return false;
            }
            int64_t wrapAt = -1;
            // Only the first start reported ends this row; a further one from the same character
            // would belong to a later row.
            auto onRow = [&](int64_t s) {
                if (wrapAt < 0)
                    wrapAt = s;
            };
            if (c < 0x80)
                b.feed(pos, uint8_t(c), onRow);
            else
                b.feedGlyph(pos, characterAdvance(m, c), onRow);
            if (wrapAt >= 0) {
                row = {start, wrapAt, wrapAt, false};
                return false;
            }
            return true;
        });
        return row;
    }
    bool done = false;
    int64_t pos = start;
    // Walks the chunks directly: this runs for every painted row.
    store_.visit(start, size, [&](const char* p, int64_t k) {
        for (int64_t i = 0; i < k && !done; ++i, ++pos) {
            const uint8_t c = uint8_t(p[i]);
            if (isLineBreakChar(c)) {
                row = {start, pos, pos + 1, true};
                done = true;
                return;
            }
            int64_t wrapAt = -1;
            b.feed(pos, c, [&](int64_t s) {
                if (wrapAt < 0)
                    wrapAt = s;
            });
            if (wrapAt >= 0) {
                row = {start, wrapAt, wrapAt, false};
                done = true;
                return;
            }
        }
    });
    return row;
}

std::vector<ReceiveText::Row> ReceiveText::rows(int64_t first, int64_t count) const {
    std::vector<Row> out;
    const int64_t total = layoutRowCount();
    first = std::clamp<int64_t>(first, 0, total);
    count = std::clamp<int64_t>(count, 0, total - first);
    if (count == 0)
        return out; // first may be past the last checkpoint
    out.reserve(size_t(count));
    if (grouped()) {
        const int g = groupChars(mode_);
        const int64_t per = groupsPerRow();
        for (int64_t r = first; r < first + count; ++r) {
            // min stops the last row at the stored bytes: in Hex with 16 groups per row and 20
            // bytes, row 1 runs from 48 to 60.
            const int64_t start = std::min(r * per, store_.size()) * g;
            const int64_t end = std::min((r + 1) * per, store_.size()) * g;
            out.push_back({start, end, end, false});
        }
        return out;
    }
    const RowIndex& index = shownIndex();
    auto [r, start] = index.walkStart(first);
    for (; r < first + count; ++r) {
        const Row row = asciiRow(index.metrics, start);
        if (r >= first)
            out.push_back(row);
        start = row.next;
    }
    // Written from a const method: reading rows changes the shared hint, so calls on one object
    // must not overlap between threads. out holds at least one row here, as count is above 0 and
    // the walk starts at or before first.
    index.hintRow = first + count - 1;
    index.hintStart = out.back().start;
    return out;
}

ReceiveText::Row ReceiveText::row(int64_t r) const {
    const auto one = rows(r, 1);
    if (one.empty())
        return {length(), length(), length(), false};
    return one.front();
}

int64_t ReceiveText::rowOfPosition(int64_t pos) const {
    pos = std::clamp<int64_t>(pos, 0, length());
    const int64_t last = layoutRowCount() - 1;
    // min matters at the very end: in Hex with 16 full groups on one row, position 48 divides to
    // row 1, but only row 0 exists.
    if (grouped())
        return std::min(pos / groupChars(mode_) / groupsPerRow(), last);
    const RowIndex& index = shownIndex();
    auto [r, start] = index.walkStartOfPosition(pos);
    // Bounded by last because pos = length() is below no row's next; it belongs to the final row.
    // Elsewhere a pos equal to next is the start of the following row.
    for (; r < last; ++r) {
        const Row row = asciiRow(index.metrics, start);
        if (pos < row.next)
            break;
        start = row.next;
    }
    index.hintRow = r;
    index.hintStart = start;
    return r;
}

int64_t ReceiveText::memoryBytes() const {
    // counting_ lies inside the object, so only its checkpoints are counted; shown_ is itself
    // allocated and adds its own size.
    int64_t bytes = store_.memoryBytes() + int64_t(counting_.checkpoints.capacity() * sizeof(int64_t));
    if (shown_)
        bytes += int64_t(sizeof(RowIndex) + shown_->checkpoints.capacity() * sizeof(int64_t));
    return bytes;
}

} // namespace quorvel
