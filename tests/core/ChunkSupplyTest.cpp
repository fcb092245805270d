#include "core/ChunkSupply.h"
#include "core/ReceiveStore.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using quorvel::ChunkSupply;
using quorvel::ReceiveStore;

namespace {

constexpr std::size_t kChunk = std::size_t(ReceiveStore::kChunkSize);

// The helper runs only on an otherwise idle core: on a loaded machine that
// can take a while, so the wait is long and ends as soon as the chunks are there.
bool waitForReadyChunks(int n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ChunkSupply::ready() < n) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Pages of p that are not in memory yet (each would cost a fault on first write).
std::size_t pagesNotInMemory(char* p) {
    const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in(kChunk / page);
    if (::mincore(p, kChunk, in.data()) != 0)
        return kChunk / page;
    std::size_t missing = 0;
    for (unsigned char c : in)
        missing += (c & 1) == 0;
    return missing;
}

TEST(ChunkSupply, ChunksAreInMemoryBeforeTheyAreTakenAndTheSupplyRefills) {
    ChunkSupply::take(); // starts the helper
    std::vector<char*> taken;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitForReadyChunks(ChunkSupply::kReady));
        for (int i = 0; i < ChunkSupply::kReady; ++i) {
            char* p = ChunkSupply::take();
            taken.push_back(p);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % kChunk, 0u);
            EXPECT_EQ(pagesNotInMemory(p), 0u);
        }
    }
    // Every chunk is the caller's own: writing one whole leaves the others as they were.
    for (std::size_t i = 0; i < taken.size(); ++i)
        std::fill(taken[i], taken[i] + kChunk, char(i + 1));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i][0], char(i + 1));
        EXPECT_EQ(taken[i][kChunk - 1], char(i + 1));
    }
    for (char* p : taken)
        std::free(p);
}

} // namespace
