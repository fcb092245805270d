// The byte counters' sum: exact past 2^31, where a flood gets within minutes.

#include "core/LineEnding.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The count and the amount can each exceed 32 bits: 2 GiB + 2 GiB must give 4294967296.
TEST(AddToCount, SumsStayExactPastTheThirtyTwoBitBound) {
    constexpr int64_t kGiB = int64_t{1} << 30;
    struct Case {
        int64_t count;
        qsizetype amount;
        int64_t sum;
    } cases[] = {
        {0, 0, 0},
        {0, 4, 4},
        {INT32_MAX, 1, int64_t{INT32_MAX} + 1},
        {INT32_MAX - 1, 4, int64_t{INT32_MAX} + 3},
        {3 * kGiB - 4, 4, 3221225472},
        {2 * kGiB, 2 * kGiB, 4 * kGiB},
        {5 * kGiB, 1, 5 * kGiB + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " + " << c.amount);
        EXPECT_EQ(addToCount(c.count, c.amount), c.sum);
    }
}

} // namespace
} // namespace quorvel
