// After a cancelled protocol: the far side's answer is taken, not shown,
// until the line is quiet or the longest wait has passed; a taker set
// meanwhile is left alone.

#include "serial/CancelAnswerGuard.h"
#include "ScriptedDevice.h"
#include "SerialTestSupport.h"
#include "serial/Traffic.h"

#include <gtest/gtest.h>
#include <string>

namespace quorvel {
namespace {

using test::waitUntil;

// As the display is: hidden from what a taker takes, told only its count.
struct Display : TrafficSink {
    std::string shown;
    int64_t passed = 0;
    void received(const char* data, int64_t n, int64_t) override { shown.append(data, size_t(n)); }
    void passedOver(int64_t n) override { passed += n; }
};

// Drops what it gets: the test needs only its address, to see who the taker is.
struct OtherTaker : TrafficSink {
    void received(const char*, int64_t, int64_t) override {}
};

class CancelAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        traffic.addSink(&display, Traffic::Failures::Detach, Traffic::Taken::Hidden);
        QObject::connect(&port, &TComPort::OnRxChar, &traffic, [this](int) { traffic.readBurst(); });
        port.Open();
        ASSERT_TRUE(port.Connected());
    }

    // Members are built in this order and destroyed in reverse: the port needs the script's
    // factory, the traffic needs the port and the guard needs the traffic.
    std::shared_ptr<DeviceScript> line = std::make_shared<DeviceScript>();
    TComPort port{line->factory()};
    Traffic traffic{port};
    Display display;
    CancelAnswerGuard guard{traffic};
};

TEST_F(CancelAnswer, IsKeptFromTheDisplayUntilTheLineIsQuiet) {
    guard.start();
    line->receive("\x18\x18\x18\x08\x08\x08");
    ASSERT_TRUE(waitUntil([&] { return display.passed == 6; }));
    EXPECT_EQ(display.shown, "");
    ASSERT_TRUE(waitUntil([&] { return !guard.active(); }));
    EXPECT_EQ(traffic.taker(), nullptr);
    line->receive("ok");
    ASSERT_TRUE(waitUntil([&] { return display.shown == "ok"; }));
    // The six answer bytes stay the only ones passed over; "ok" reached the display as ordinary
    // data.
    EXPECT_EQ(display.passed, 6);
}

TEST_F(CancelAnswer, ALineThatNeverGoesQuietIsShownAgainAfterTheLongestWait) {
    guard.start();
    bool shownWhileActive = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Sampled before each new byte, so that anything shown while the guard is still active
            // is remembered even if the guard ends later.
            shownWhileActive = shownWhileActive || (guard.active() && !display.shown.empty());
            line->receive("x");
            return !guard.active();
        },
        4 * CancelAnswerGuard::kLongestMs));
    EXPECT_FALSE(shownWhileActive);
    EXPECT_GT(display.passed, 0);
    line->receive("ok");
    // Searches instead of comparing, because some of the "x" bytes may arrive after the guard has
    // ended and be shown before "ok".
    ASSERT_TRUE(waitUntil([&] { return display.shown.find("ok") != std::string::npos; }));
}

TEST_F(CancelAnswer, ATakerSetMeanwhileIsLeftAlone) {
    OtherTaker other;
    guard.start();
    traffic.setTaker(&other);
    // Replacing the taker is enough to make the guard inactive. The end() that follows must then
    // not clear the taker, as it is no longer the guard's.
    EXPECT_FALSE(guard.active());
    guard.end();
    EXPECT_EQ(traffic.taker(), &other);
    // The traffic belongs to the fixture and outlives this local taker, so the pointer is taken
    // back before the taker goes.
    traffic.setTaker(nullptr);
}

} // namespace
} // namespace quorvel
