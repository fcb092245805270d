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
    marks_.clear();
    resetLayout();
}

void ReceiveText::RowIndex::reset() {
    breaker.startRow(0);
    rowsStarted = 1;
    checkpoints.assign(1, 0);
}

void ReceiveText::RowIndex::rowStarted(int64_t start) {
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

inline int64_t ReceiveText::RowIndex::feedRun(const char* p, int64_t n, int64_t pos) {
    return breaker.feedRun(p, n, pos, [this](int64_t start) { rowStarted(start); });
}

void ReceiveText::RowIndex::layoutAll(const ReceiveStore& store) {
    reset();
    int64_t pos = 0;
    store.visit(0, store.size(), [&](const char* p, int64_t k) {
        const char* const end = p + k;
        while (p < end) {
            const int64_t took = feedRun(p, end - p, pos);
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
}

inline void ReceiveText::layoutAscii(int64_t pos, uint8_t c) {
    counting_.layout(pos, c);
    if (shown_)
        shown_->layout(pos, c);
}

bool ReceiveText::append(const char* data, int64_t n, bool keepCR, bool keepLF) {
    if (n <= 0)
        return false;
    if (grouped()) {
        store_.append(data, n);
        marks_.clear();
        return true;
    }
    bool touched = false;
    uint8_t last = store_.back();
    const char* p = data;
    const char* const end = data + n;
    while (p < end) {
        // Plain characters go in as a run: one layout pass, one copy.
        const int64_t runStart = store_.size();
        const char* q = p + counting_.feedRun(p, end - p, runStart);
        if (q > p && shown_)
            shown_->feedRun(p, q - p, runStart); // stops where the first did: at a NUL, CR or LF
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
    QByteArray latin1(qsizetype(to - from), Qt::Uninitialized);
    copyText(from, to - from, latin1.data(), '\n');
    return QString::fromLatin1(latin1);
}

void ReceiveText::setMetrics(const ReceiveMetrics& m, int64_t shownWrapWidth) {
    RowIndex* relayout[2] = {nullptr, nullptr};
    if (!(m == counting_.metrics)) {
        counting_.metrics = m;
        relayout[0] = &counting_;
    }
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
            index->layoutAll(store_);
}

int64_t ReceiveText::groupsPerRow() const {
    return quorvel::groupsPerRow(shownIndex().metrics, groupChars(mode_));
}

int64_t ReceiveText::rowCount() const {
    if (grouped()) {
        const int64_t per = quorvel::groupsPerRow(counting_.metrics, groupChars(mode_));
        return (store_.size() + per - 1) / per;
    }
    return counting_.rowsStarted - 1 + (counting_.breaker.rowStart() < store_.size() ? 1 : 0);
}

int64_t ReceiveText::layoutRowCount() const {
    if (grouped()) {
        const int64_t per = groupsPerRow();
        return std::max<int64_t>(1, (store_.size() + per - 1) / per);
    }
    return shownIndex().rowsStarted;
}

ReceiveText::Row ReceiveText::asciiRow(const ReceiveMetrics& m, int64_t start) const {
    RowBreaker b(m);
    b.startRow(start);
    const int64_t size = store_.size();
    Row row{start, size, size, false};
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
            const int64_t start = std::min(r * per, store_.size()) * g;
            const int64_t end = std::min((r + 1) * per, store_.size()) * g;
            out.push_back({start, end, end, false});
        }
        return out;
    }
    const RowIndex& index = shownIndex();
    int64_t r = first / kCheckpointEvery * kCheckpointEvery;
    int64_t start = index.checkpoints[size_t(first / kCheckpointEvery)];
    for (; r < first + count; ++r) {
        const Row row = asciiRow(index.metrics, start);
        if (r >= first)
            out.push_back(row);
        start = row.next;
    }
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
    if (grouped())
        return std::min(pos / groupChars(mode_) / groupsPerRow(), last);
    const RowIndex& index = shownIndex();
    const auto it = std::upper_bound(index.checkpoints.begin(), index.checkpoints.end(), pos);
    int64_t r = int64_t(it - index.checkpoints.begin() - 1) * kCheckpointEvery;
    int64_t start = index.checkpoints[size_t(r / kCheckpointEvery)];
    for (; r < last; ++r) {
        const Row row = asciiRow(index.metrics, start);
        if (pos < row.next)
            return r;
        start = row.next;
    }
    return last;
}

int64_t ReceiveText::memoryBytes() const {
    int64_t bytes = store_.memoryBytes() + int64_t(counting_.checkpoints.capacity() * sizeof(int64_t));
    if (shown_)
        bytes += int64_t(sizeof(RowIndex) + shown_->checkpoints.capacity() * sizeof(int64_t));
    return bytes;
}

} // namespace quorvel
