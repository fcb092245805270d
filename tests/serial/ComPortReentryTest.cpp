// Open() and Close() called again from inside an Open() whose back-end turns a
// nested event loop (as the network back-ends do while they connect): a timer
// or queued call there must not open a second device nor close a half-open one.

#include "SerialTestSupport.h"
#include "serial/ComPort.h"
#include "serial/LoopDevice.h"

#include <QEventLoop>
#include <QMetaObject>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace quorvel {
namespace {

using test::waitUntil;

// loop:// whose open() runs the queued call it is given inside its own event loop.
class NestedLoopDevice : public LoopDevice {
public:
    explicit NestedLoopDevice(std::function<void()> nested) : nested_(std::move(nested)) {}
    int open(const QString& path) override {
        QEventLoop loop;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                nested_();
                loop.quit();
            },
            Qt::QueuedConnection);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        return LoopDevice::open(path);
    }

private:
    std::function<void()> nested_;
};

struct NestedCase {
    const char* name;
    std::function<void(TComPort&)> call;
};

class OpenReentryTest : public ::testing::TestWithParam<NestedCase> {};

TEST_P(OpenReentryTest, TheOuterOpenAloneOpensAndThePortWorks) {
    int devices = 0;
    TComPort* self = nullptr;
    TComPort port([&](const QString&) {
        ++devices;
        return std::make_unique<NestedLoopDevice>([&] { GetParam().call(*self); });
    });
    self = &port;
    test::EventLog log(port);
    port.SetPort(QStringLiteral("loop://"));
    port.Open();

    EXPECT_EQ(devices, 1);
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:1"}));
    EXPECT_EQ(port.Write("ping", 4), 4);
    ASSERT_TRUE(waitUntil([&] { return port.InputCount() == 4; }));
    port.Close();
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(log.count(QStringLiteral("close")), 1);
}

INSTANTIATE_TEST_SUITE_P(Calls, OpenReentryTest,
                         ::testing::Values(NestedCase{"Open", [](TComPort& p) { p.Open(); }},
                                           NestedCase{"Close", [](TComPort& p) { p.Close(); }},
                                           NestedCase{"OpenThenClose",
                                                      [](TComPort& p) {
                                                          p.Open();
                                                          p.Close();
                                                      }}),
                         [](const ::testing::TestParamInfo<NestedCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace quorvel
