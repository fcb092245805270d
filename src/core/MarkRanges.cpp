/*
 * Keeps a set of ranges merged as it is built: add() appends through push(), stretches the last
 * range, or falls back to unite(), which replays two sets in start order through add(). Lookups
 * rely on all chunks but the last being full, so division turns an index into chunk and offset.
 * They also rely on ends rising along with starts, which lets firstEndingAfter() search by end.
 */
#include "core/MarkRanges.h"

#include <algorithm>

namespace quorvel {

MarkRanges::Chunk& MarkRanges::lastChunkToWrite() {
    std::shared_ptr<Chunk>& last = chunks_.back();
    if (last.use_count() > 1) {
        auto own = std::make_shared<Chunk>();
        // Reserving the full chunk here keeps later appends from reallocating; a plain copy need
        // not have that room.
        own->reserve(kChunkRanges);
        own->assign(last->begin(), last->end());
        last = std::move(own);
    }
    return *last;
}

void MarkRanges::push(const MarkRange& r) {
    // A full last chunk is left alone even when shared. A new chunk gets its first range right
    // below, so no stored chunk is ever empty and back() on one is valid.
    if (chunks_.empty() || chunks_.back()->size() == kChunkRanges) {
        auto chunk = std::make_shared<Chunk>();
        chunk->reserve(kChunkRanges);
        chunks_.push_back(std::move(chunk));
    }
    lastChunkToWrite().push_back(r);
    ++size_;
}

void MarkRanges::add(int64_t start, int64_t end) {
    if (start >= end)
        return;
    // Strictly greater, so touching ranges merge: after [0, 5), adding [5, 8) gives [0, 8).
    if (empty() || start > back().end) {
        push({start, end});
        return;
    }
    if (start >= back().start) {
        if (end > back().end)
            lastChunkToWrite().back().end = end;
        return;
    }
    // The new range starts before the last one and may bridge several. unite() adds in start
    // order, so its own add() calls never get here again.
    MarkRanges one;
    one.push({start, end});
    *this = unite(*this, one);
}

MarkRanges MarkRanges::unite(const MarkRanges& a, const MarkRanges& b) {
    MarkRanges out;
    size_t i = 0, j = 0;
    while (i < a.size() || j < b.size()) {
        const MarkRange& r = (j == b.size() || (i < a.size() && a[i].start <= b[j].start)) ? a[i++] : b[j++];
        out.add(r.start, r.end);
    }
    return out;
}

std::vector<MarkRange> MarkRanges::toVector() const {
    std::vector<MarkRange> out;
    out.reserve(size_);
    for (const auto& chunk : chunks_)
        out.insert(out.end(), chunk->begin(), chunk->end());
    return out;
}

size_t MarkRanges::firstEndingAfter(int64_t pos) const {
    // The chunk first, by its last range, then within it.
    const auto chunk =
        std::upper_bound(chunks_.begin(), chunks_.end(), pos,
                         [](int64_t p, const std::shared_ptr<Chunk>& c) { return p < c->back().end; });
    if (chunk == chunks_.end())
        return size_;
    const Chunk& c = **chunk;
    const auto in =
        std::upper_bound(c.begin(), c.end(), pos, [](int64_t p, const MarkRange& r) { return p < r.end; });
    return size_t(chunk - chunks_.begin()) * kChunkRanges + size_t(in - c.begin());
}

bool MarkRanges::contains(int64_t pos) const {
    const size_t i = firstEndingAfter(pos);
    return i < size_ && (*this)[i].start <= pos;
}

bool MarkRanges::operator==(const MarkRanges& other) const {
    if (size_ != other.size_)
        return false;
    for (size_t i = 0; i < size_; ++i)
        if (!((*this)[i] == other[i]))
            return false;
    return true;
}

} // namespace quorvel
