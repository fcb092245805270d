/*
 * Keeps a list that rises strictly by offset, so a lookup can binary-search it.
 */
#include "core/ArrivalTimes.h"

#include <QDateTime>
#include <algorithm>

namespace quorvel {

void ArrivalTimes::record(int64_t offset, int64_t ms) {
    if (!entries_.empty()) {
        const Entry& last = entries_.back();
        // Bytes of a skipped same-millisecond burst fall under the entry before, which already has
        // their time.
        if (offset <= last.offset || ms == last.ms)
            return;
    }
    entries_.push_back({offset, ms});
}

std::optional<int64_t> ArrivalTimes::timeAt(int64_t offset) const {
    // With entries at 0 and 100, offset 99 finds the first and 100 the second.
    const auto after = std::upper_bound(entries_.begin(), entries_.end(), offset,
                                        [](int64_t o, const Entry& e) { return o < e.offset; });
    if (after == entries_.begin())
        return std::nullopt;
    return std::prev(after)->ms;
}

QString ArrivalTimes::clockText(int64_t ms) {
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
}

} // namespace quorvel
