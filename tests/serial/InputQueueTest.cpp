// The input queue between the watcher and the window thread.

#include "serial/InputQueue.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace quorvel {
namespace {

// The byte at position p is p * 31 % 256, so a part started at from continues the one before it.
// 31 is odd, so 256 bytes in a row all differ, and a lost, repeated or swapped byte shows.
std::string pattern(std::size_t from, std::size_t size) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        s[i] = static_cast<char>((from + i) * 31 % 256);
    return s;
}

// A case appends all its parts first and takes afterwards. Its takes must add up to at least its
// appends, or bytes stay behind and the last comparison fails.
struct ChunkCase {
    const char* name;
    std::vector<std::size_t> appends;
    std::vector<std::size_t> takes;
};

TEST(InputQueue, BytesComeOutInOrderAcrossChunkBoundaries) {
    const ChunkCase cases[] = {
        {"one byte at a time", {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"larger than a chunk", {13}, {3, 3, 3, 3, 1}},
        {"fill a chunk exactly", {4, 4, 4}, {12}},
        {"takes straddle chunks", {3, 5, 2, 7}, {6, 6, 5}},
        {"take more than waits", {5}, {9}},
        {"interleaved", {2, 9, 1}, {1, 10, 1}},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        InputQueue q(1024, 4);
        std::string in, out;
        for (std::size_t n : c.appends) {
            const std::string part = pattern(in.size(), n);
            EXPECT_EQ(q.append(part.data(), n), n);
            in += part;
        }
        EXPECT_EQ(q.size(), in.size());
        for (std::size_t n : c.takes) {
            std::string buffer(n, '?');
            const std::size_t got = q.take(buffer.data(), n);
            // A take hands out what waits and no more: asked for 9 with 5 waiting, it returns 5.
            EXPECT_EQ(got, std::min(n, in.size() - out.size()));
            out.append(buffer, 0, got);
            EXPECT_EQ(q.size(), in.size() - out.size());
        }
        EXPECT_EQ(out, in);
    }
}

TEST(InputQueue, AppendingBeyondTheLimitKeepsWhatFitsAndRoomSaysHowMuchThatIs) {
    InputQueue q(10, 4);
    const std::string bytes = pattern(0, 8);
    EXPECT_EQ(q.room(), 10u);
    EXPECT_EQ(q.append(bytes.data(), 6), 6u);
    EXPECT_EQ(q.room(), 4u);
    EXPECT_EQ(q.append(bytes.data(), 6), 4u);
    EXPECT_EQ(q.room(), 0u);
    EXPECT_EQ(q.append(bytes.data(), 1), 0u);
    EXPECT_EQ(q.size(), 10u);
    char buffer[3];
    EXPECT_EQ(q.take(buffer, 3), 3u);
    // Room counts bytes, not chunks: taking 3 of the first chunk's 4 bytes frees 3 at once.
    EXPECT_EQ(q.room(), 3u);
    EXPECT_EQ(q.append(bytes.data(), 8), 3u);
    EXPECT_EQ(q.size(), 10u);
}

TEST(InputQueue, ALowerLimitKeepsWhatWaitsAndGivesNoRoomUntilItIsTaken) {
    InputQueue q(100, 4);
    const std::string bytes = pattern(0, 20);
    q.append(bytes.data(), 20);
    q.setLimit(8);
    EXPECT_EQ(q.limit(), 8u);
    EXPECT_EQ(q.size(), 20u);
    // The limit less the size would be 8 - 20, which wraps in unsigned arithmetic, so room has to
    // stop at 0. Once 15 are taken, 5 wait and 3 are free.
    EXPECT_EQ(q.room(), 0u);
    EXPECT_EQ(q.append(bytes.data(), 1), 0u);
    std::string out(15, '?');
    EXPECT_EQ(q.take(out.data(), 15), 15u);
    EXPECT_EQ(out, bytes.substr(0, 15));
    EXPECT_EQ(q.room(), 3u);
}

TEST(InputQueue, ClearEmptiesAndTheQueueStaysUsable) {
    InputQueue q(100, 4);
    const std::string bytes = pattern(0, 9);
    q.append(bytes.data(), 9);
    char c;
    // Leaves the first chunk partly read, so the 'x' below comes out first only if clear() also
    // forgets the read position.
    q.take(&c, 1);
    q.clear();
    EXPECT_EQ(q.size(), 0u);
    EXPECT_EQ(q.take(&c, 1), 0u);
    q.append("xy", 2);
    EXPECT_EQ(q.take(&c, 1), 1u);
    EXPECT_EQ(c, 'x');
}

TEST(InputQueue, ConcurrentFillAndDrainLoseNothing) {
    // The limit is far above the 8 MiB sent, so append() takes everything and the producer need
    // not look at its result.
    InputQueue q(std::size_t{1} << 30, 4096);
    const std::size_t total = 8 * 1024 * 1024;
    const std::string all = pattern(0, total);
    std::thread producer([&] {
        std::size_t done = 0, step = 1;
        while (done < total) {
            const std::size_t n = std::min(step, total - done);
            q.append(all.data() + done, n);
            done += n;
            // Steps run 1, 4, 13, 40 and on, staying between 1 and 70001, so appends fall both
            // below and above the chunk size of 4096.
            step = step * 3 % 70001 + 1;
        }
    });
    std::string out;
    out.reserve(total);
    std::vector<char> buffer(5000);
    while (out.size() < total) {
        const std::size_t got = q.take(buffer.data(), buffer.size());
        out.append(buffer.data(), got);
        if (got == 0)
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_TRUE(out == all);
    EXPECT_EQ(q.size(), 0u);
}

} // namespace
} // namespace quorvel
