/*
 * Feeds two bursts of lines into a plot store and compares the CSV written from it, once with
 * sample numbers and once with times in the first column.
 */
#include "core/PlotCsv.h"

#include <gtest/gtest.h>

#include <string>

using namespace quorvel;

namespace {

std::string csv(const PlotStore& store, PlotX x) {
    std::string text;
    writePlotCsv(store, x, [&](std::string_view part) { text += part; });
    return text;
}

// The second burst comes 250 ms after the first and holds two lines, so they are put at 0.125 and
// 0.250 seconds. The quotes belong to the name "y", so the header encloses the name in quotes and
// doubles its own.
TEST(PlotCsv, OneLinePerSampleWithEmptyCellsForMissingValues) {
    PlotStore store;
    const std::string first = "a:1.5,b:2\n";
    const std::string second = "a:0.1\nb:1e300,\"y\":-3e-7\n"; // a name in quotes
    store.feed(first.data(), first.size(), 1'700'000'000'000);
    store.feed(second.data(), second.size(), 1'700'000'000'250);
    EXPECT_EQ(csv(store, PlotX::Sample), "sample,a,b,\"\"\"y\"\"\"\n"
                                         "0,1.5,2,\n"
                                         "1,0.1,,\n"
                                         "2,,1e+300,-3e-07\n");
    EXPECT_EQ(csv(store, PlotX::Time), "time_s,a,b,\"\"\"y\"\"\"\n"
                                       "0.000,1.5,2,\n"
                                       "0.125,0.1,,\n"
                                       "0.250,,1e+300,-3e-07\n");
}

} // namespace
