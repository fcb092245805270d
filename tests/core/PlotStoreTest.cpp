/*
 * Feeds timed bursts into a plot store and compares all its series as one string. Lines with
 * values become numbered samples, and each value goes to the series of its name or position. The
 * cases also cover the times given to lines of one burst, raw bytes as a source, and the limits on
 * series and points.
 */
#include "core/PlotStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quorvel;

namespace {

// Each series as "name: sample@time=value ...", times relative to t0.
std::string dump(const PlotStore& store, double t0) {
    std::string s;
    for (int i = 0; i < store.seriesCount(); ++i) {
        s += (i ? " | " : "") + store.name(i) + ":";
        const PlotSeries& p = store.series(i);
        for (int64_t k = 0; k < p.size(); ++k) {
            char v[64];
            std::snprintf(v, sizeof v, " %lld@%g=%g", static_cast<long long>(p.at(k).sample),
                          p.at(k).timeMs - t0, p.at(k).value);
            s += v;
        }
    }
    return s;
}

// A base of realistic size for a clock in milliseconds; feed adds it and dump takes it off again,
// which keeps the expected times short.
constexpr int64_t t0 = 1'700'000'000'000;

void feed(PlotStore& store, const std::string& bytes, int64_t ms) {
    store.feed(bytes.data(), bytes.size(), t0 + ms);
}

// The line "boot" has no values and uses no sample number. The burst at 80 ends two lines, placed
// at 60 and 80. In the last line both 7 and 1:8 are meant for series "1", and the first one is
// kept.
TEST(PlotStore, LinesBecomeSamplesOfNamedAndNumberedSeries) {
    PlotStore store;
    feed(store, "a:1,b:2\r\n", 0);
    feed(store, "a:3\r\nboot\r\nb:", 40); // b's value is cut across bursts
    feed(store, "4,a:5\r\n7,1:8,b:9\r\n", 80);
    EXPECT_EQ(dump(store, t0), "a: 0@0=1 1@40=3 2@60=5 | b: 0@0=2 2@60=4 3@80=9 | 1: 3@80=7");
    EXPECT_EQ(store.samples(), 4);
}

TEST(PlotStore, LinesOfOneBurstAreSpreadOverTheGapBeforeIt) {
    PlotStore store;
    feed(store, "1\n", 0);
    // Four lines over a gap of 40 ms are 10 ms apart, the last one at the time of the burst
    // itself.
    feed(store, "2\n3\n4\n5\n", 40);
    feed(store, "6\n7\n", 5000); // after a long quiet spell: no spreading
    feed(store, "8\n", 4000);    // the clock went back: time stands still
    EXPECT_EQ(dump(store, t0), "1: 0@0=1 1@10=2 2@20=3 3@30=4 4@40=5 5@5000=6 6@5000=7 7@5000=8");
}

TEST(PlotStore, BytesGoToOneSeries) {
    PlotStore store(100, {PlotSource::Bytes, PlotByteForm::S16BE});
    // FF FE is -2, and the 00 waits for the 05 of the next burst. The explicit length keeps that
    // final zero byte.
    feed(store, std::string("\xFF\xFE\x00", 3), 0);
    feed(store, std::string("\x05", 1), 0);
    EXPECT_EQ(dump(store, t0), "1: 0@0=-2 1@0=5");
}

TEST(PlotStore, SeriesAreCappedAndPointsPerSeriesSettable) {
    PlotStore store(3);
    std::string line;
    for (int i = 0; i < PlotStore::kMaxSeries + 5; ++i)
        line += "s" + std::to_string(i) + "=1 ";
    for (int i = 0; i < 5; ++i)
        feed(store, line + "\n", i);
    EXPECT_EQ(store.seriesCount(), PlotStore::kMaxSeries);
    EXPECT_EQ(store.series(0).size(), 3);
    store.setPointsPerSeries(10);
    // The new number of points is checked on a series created after the reset, which removes the
    // existing ones.
    store.reset();
    EXPECT_EQ(store.seriesCount(), 0);
    feed(store, "1\n", 0);
    EXPECT_EQ(store.series(0).capacity(), 10);
}

} // namespace
