// Arrival times kept per burst.

#include "core/ArrivalTimes.h"

#include <QDateTime>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(ArrivalTimes, EachByteTakesTheTimeOfTheBurstItCameIn) {
    ArrivalTimes t;
    EXPECT_EQ(t.timeAt(0), std::nullopt);
    t.record(0, 100);   // bytes 0..9
    t.record(10, 250);  // bytes 10..10
    t.record(11, 250);  // same millisecond: one entry
    t.record(40, 300);
    t.record(40, 999);  // no new bytes: ignored
    t.record(30, 999);  // offsets never go back
    // An offset reads the last entry starting at or before it: 39 falls between the entries at 10
    // and 40, so it gives 250, and a negative offset gives nothing.
    const struct {
        int64_t offset;
        std::optional<int64_t> ms;
    } cases[] = {{0, 100}, {9, 100}, {10, 250}, {11, 250}, {39, 250}, {40, 300}, {1'000'000, 300}, {-1, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(t.timeAt(c.offset), c.ms);
    }
    // The entries are those at 0, 10 and 40.
    EXPECT_EQ(t.entryCount(), 3u);

    t.clear();
    EXPECT_EQ(t.timeAt(5), std::nullopt);
    t.record(3, 7); // after a clear, offsets start anew
    // Offset 2 lies before the first entry, so it has no time.
    EXPECT_EQ(t.timeAt(2), std::nullopt);
    EXPECT_EQ(t.timeAt(3), 7);
}

TEST(ArrivalTimes, MemoryGrowsWithBurstsNotWithBytes) {
    ArrivalTimes big, small;
    for (int i = 0; i < 1000; ++i) {
        big.record(int64_t(i) * 65536, i);
        small.record(i, i);
    }
    EXPECT_EQ(big.entryCount(), 1000u);
    EXPECT_EQ(big.memoryBytes(), small.memoryBytes());
    // Entry 500 starts at 65536 * 500; 123 bytes further on is still the same burst.
    EXPECT_EQ(big.timeAt(65536 * 500 + 123), 500);
}

TEST(ArrivalTimes, ClockTextIsHoursToMilliseconds) {
    // QDateTime takes this as local time, so the expected text needs clockText to use the local
    // zone too.
    const int64_t ms = QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9, 12)).toMSecsSinceEpoch();
    EXPECT_EQ(ArrivalTimes::clockText(ms), QStringLiteral("07:08:09.012"));
}

} // namespace
} // namespace quorvel
