// The send fields' history: distinct, newest first, bounded, browsed as in a shell.

#include "core/SendHistory.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(SendHistory, KeepsEachTextOnceNewestFirstAndAtMostTheLimit) {
    SendHistory h;
    h.add("a");
    h.add("b");
    h.add("");
    h.add("a"); // sent again: to the front, not twice
    EXPECT_EQ(h.entries(), (QStringList{"a", "b"}));
    for (int i = 0; i < 150; ++i)
        h.add(QString::number(i));
    ASSERT_EQ(h.entries().size(), SendHistory::kLimit);
    EXPECT_EQ(h.entries().front(), "149");
    EXPECT_EQ(h.entries().back(), "50");
}

TEST(SendHistory, MadeFromAListDropsEmptiesRepeatsAndThePastLimit) {
    QStringList many{"x", "", "y", "x"};
    for (int i = 0; i < 200; ++i)
        many.append(QString::number(i));
    const SendHistory h(many);
    ASSERT_EQ(h.entries().size(), SendHistory::kLimit);
    EXPECT_EQ(h.entries().mid(0, 3), (QStringList{"x", "y", "0"}));
}

TEST(SendHistory, BrowsesOlderAndNewerAndGivesTheDraftBack) {
    SendHistory h(QStringList{"new", "mid", "old"});
    EXPECT_FALSE(h.newer()) << "not browsing yet";
    EXPECT_EQ(h.older("draft"), "new");
    EXPECT_EQ(h.older("new"), "mid");
    EXPECT_EQ(h.older("mid"), "old");
    EXPECT_FALSE(h.older("old")) << "the oldest stays";
    EXPECT_EQ(h.newer(), "mid");
    EXPECT_EQ(h.newer(), "new");
    EXPECT_EQ(h.newer(), "draft");
    EXPECT_FALSE(h.browsing());
    EXPECT_FALSE(h.newer());
    // A send ends browsing; the next Up starts at the newest again.
    EXPECT_EQ(h.older("x"), "new");
    h.add("sent");
    EXPECT_FALSE(h.browsing());
    EXPECT_EQ(h.older(""), "sent");
}

TEST(SendHistory, EmptyHistoryGivesNothing) {
    SendHistory h;
    EXPECT_FALSE(h.older("typed"));
    EXPECT_FALSE(h.newer());
}

} // namespace
} // namespace quorvel
