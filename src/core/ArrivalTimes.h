#pragma once
// When the received bytes arrived, kept per burst, not per byte: a list of
// (offset of the burst's first byte, time), so memory grows with the number of
// bursts whatever their size, and a burst that arrives in the same millisecond
// as the one before adds nothing.
//
// Offsets count from the last clear(): the owner keys them the way it asks
// later (received bytes since the display was emptied, or display positions).
// timeAt() finds the time of any offset in O(log bursts).

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

class ArrivalTimes {
public:
    // The bytes from offset on arrived at ms (milliseconds since the epoch).
    // Offsets must rise; an offset at or before the last one is ignored.
    void record(int64_t offset, int64_t ms);
    void clear() { entries_.clear(); }

    // The arrival time of the byte at offset, or nothing when no burst
    // recorded so far starts at or before it.
    std::optional<int64_t> timeAt(int64_t offset) const;

    size_t entryCount() const { return entries_.size(); }
    int64_t memoryBytes() const { return int64_t(entries_.capacity() * sizeof(Entry)); }

    // "HH:MM:SS.mmm" in local time: the text of the display's time column.
    static QString clockText(int64_t ms);

private:
    struct Entry {
        int64_t offset;
        int64_t ms;
    };
    std::vector<Entry> entries_;
};

} // namespace quorvel
