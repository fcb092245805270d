/*
 * Feeds raw bytes to an intake and checks which values end up in its store. give() hands over a
 * chunk with its time, drain() has to follow before results are read, because parsing runs on
 * another thread, and values() copies one series out inside withStore(), which holds the store's
 * lock.
 */
#include "serial/PlotIntake.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

namespace {

std::vector<double> values(const PlotIntake& intake, const std::string& name) {
    return intake.withStore([&](const PlotStore& store) {
        std::vector<double> v;
        for (int s = 0; s < store.seriesCount(); ++s)
            if (store.name(s) == name)
                for (int64_t i = 0; i < store.series(s).size(); ++i)
                    v.push_back(store.series(s).at(i).value);
        return v;
    });
}

void give(PlotIntake& intake, const std::string& bytes, int64_t ms = 0) {
    intake.received(bytes.data(), int64_t(bytes.size()), ms);
}

TEST(PlotIntake, BytesReachTheStoreOnItsThreadInOrder) {
    PlotIntake intake;
    const uint64_t before = intake.generation();
    std::vector<double> sent;
    for (int i = 0; i < 2000; ++i) {
        give(intake, "a:" + std::to_string(i) + (i % 2 ? ",b:1\n" : ",b:"), i);
        if (i % 2 == 0) // "a:0,b:" + "a:1,b:1": b's value is "a:1", a's is 0
            sent.push_back(i);
    }
    intake.drain();
    EXPECT_EQ(values(intake, "a"), sent);
    EXPECT_GT(intake.generation(), before);
    EXPECT_EQ(intake.droppedBytes(), 0);
}

TEST(PlotIntake, ResetDropsDataAndStartsInTheNewForm) {
    PlotIntake intake;
    give(intake, "1\n2\n");
    intake.drain();
    intake.reset({PlotSource::Bytes, PlotByteForm::U8}, 10);
    give(intake, "AB");
    intake.drain();
    // In this form each byte is one value: "AB" gives 65 and 66, with nothing left of the 1 and 2
    // given before the reset.
    EXPECT_EQ(values(intake, "1"), (std::vector<double>{65, 66}));
    EXPECT_EQ(intake.withStore([](const PlotStore& s) { return s.series(0).capacity(); }), 10);
}

TEST(PlotIntake, AFullInboxDropsAndCounts) {
    PlotIntake intake(100, {}, 1000);
    // Held under the store's lock, the parser cannot empty the inbox.
    const std::string big(250, '1');
    intake.withStore([&](const PlotStore&) {
        for (int i = 0; i < 6; ++i)
            give(intake, big);
        return 0;
    });
    intake.drain();
    EXPECT_GE(intake.droppedBytes(), int64_t(big.size()));
    // A chunk is taken or dropped whole, so the count stays a multiple of 250. How many are lost
    // depends on how far the parser got before the lock, hence only a lower bound above.
    EXPECT_EQ(intake.droppedBytes() % int64_t(big.size()), 0);
}

} // namespace
