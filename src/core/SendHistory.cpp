/*
 * Keeps one newest-first list and a cursor into it, where -1 means not browsing: older() raises
 * the cursor, newer() lowers it, and add() resets it because prepending shifts the entries.
 */
#include "core/SendHistory.h"

namespace quorvel {

SendHistory::SendHistory(const QStringList& newestFirst) {
    for (const QString& text : newestFirst)
        if (!text.isEmpty() && !entries_.contains(text) && entries_.size() < kLimit)
            entries_.append(text);
}

void SendHistory::add(const QString& text) {
    at_ = -1;
    if (text.isEmpty())
        return;
    entries_.removeAll(text);
    entries_.prepend(text);
    if (entries_.size() > kLimit)
        entries_.resize(kLimit);
}

std::optional<QString> SendHistory::older(const QString& current) {
    if (at_ + 1 >= entries_.size())
        return std::nullopt;
    // Later steps leave the draft alone, so newer() can still give it back.
    if (at_ < 0)
        draft_ = current;
    return entries_.at(++at_);
}

std::optional<QString> SendHistory::newer() {
    if (at_ < 0)
        return std::nullopt;
    if (--at_ < 0)
        return draft_;
    return entries_.at(at_);
}

} // namespace quorvel
