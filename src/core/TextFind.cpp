/*
 * Searches by match start: the possible starts are split at request_.from into two spans, one per
 * pass, and cursor_ moves through the present span in chunks. The constructor sets up pass 0, each
 * step() tries one chunk, and an exhausted span leads to pass 1 or to NotFound. Found and NotFound
 * are final; later steps return them without reading.
 */
#include "core/TextFind.h"

#include <algorithm>

namespace quorvel {

TextFind::TextFind(TextRange range, int64_t length, Request request, PositionAfter after,
                   int positionsPerUnit)
    : range_(std::move(range)), after_(std::move(after)), perUnit_(std::max(1, positionsPerUnit)),
      length_(length), request_(std::move(request)) {
    if (request_.needle.isEmpty() || request_.needle.size() > length_)
        state_ = State::NotFound;
    else
        startPass(0);
}

void TextFind::startPass(int pass) {
    pass_ = pass;
    const int64_t lastStart = length_ - request_.needle.size();
    // from may lie past the last start: with length 10, a needle of 3 and from 10 it becomes 8, so
    // the first forward pass is {8, 7}, which step() takes as done.
    const int64_t from = std::clamp<int64_t>(request_.from, 0, lastStart + 1);
    const bool forward = request_.direction == Direction::Forward;
    // Forward: [from, last] then [0, from - 1]; backward: [0, from - 1] then [from, last].
    if (forward == (pass == 0))
        span_ = {from, lastStart};
    else
        span_ = {0, from - 1};
    cursor_ = forward ? span_.first : span_.last;
}

TextFind::State TextFind::step(int64_t chars) {
    if (state_ != State::Searching)
        return state_;
    chars = std::max<int64_t>(chars, 1);
    const int64_t n = request_.needle.size();
    const Qt::CaseSensitivity cs = request_.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const bool forward = request_.direction == Direction::Forward;
    bool spanDone;
    if (span_.first > span_.last) {
        spanDone = true;
    } else if (forward) {
        const int64_t lo = cursor_;
        const int64_t hi = std::min(span_.last, lo + chars - 1);
        // Reads past hi so that a match starting at hi fits in. When a unit can take several
        // positions, the extra text may hold later matches too, which the test below leaves to the
        // next step.
        const QString text = range_(lo, hi + n * perUnit_);
        const qsizetype at = text.indexOf(request_.needle, 0, cs);
        if (at >= 0 && positionOf(lo, at) <= hi) {
            matchStart_ = positionOf(lo, at);
            matchLength_ = positionOf(matchStart_, n) - matchStart_;
            wrapped_ = pass_ == 1;
            return state_ = State::Found;
        }
        looked_ += hi - lo + 1;
        cursor_ = hi + 1;
        spanDone = cursor_ > span_.last;
    } else {
        const int64_t hi = cursor_;
        const int64_t lo = std::max(span_.first, hi - chars + 1);
        const QString text = range_(lo, hi + n * perUnit_);
        qsizetype at;
        if (!after_) {
            at = text.lastIndexOf(request_.needle, qsizetype(hi - lo), cs);
        } else {
            // Units and positions differ: step back over matches that start past hi.
            at = text.lastIndexOf(request_.needle, -1, cs);
            // Stops at 0 because lastIndexOf() takes -1 as the last character and would search
            // from the end again; a match at 0 is tested separately.
            while (at > 0 && positionOf(lo, at) > hi)
                at = text.lastIndexOf(request_.needle, at - 1, cs);
            if (at == 0 && positionOf(lo, at) > hi)
                at = -1;
        }
        if (at >= 0) {
            matchStart_ = positionOf(lo, at);
            matchLength_ = positionOf(matchStart_, n) - matchStart_;
            wrapped_ = pass_ == 1;
            return state_ = State::Found;
        }
        looked_ += hi - lo + 1;
        cursor_ = lo - 1;
        spanDone = cursor_ < span_.first;
    }
    if (spanDone) {
        if (pass_ == 1)
            return state_ = State::NotFound;
        // The state stays Searching even if the second span is empty; the next step() finds that
        // out.
        startPass(1);
    }
    return state_;
}

TextFind::State TextFind::run(int64_t chars) {
    while (step(chars) == State::Searching) {
    }
    return state_;
}

} // namespace quorvel
