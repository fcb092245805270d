// The record of how connections ended outlives the program's static objects:
// an open job left running past its deadline records its connection's end
// whenever it gets there, also while the program exits.

#include "serial/ConnectionEnds.h"

#include <QString>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

namespace quorvel {
namespace {

const HostPort kPeer{"127.0.0.1", 40217};
const char kPort[] = "rfc2217://127.0.0.1:40217";

std::atomic<bool> armed{false};

// Built before every static object of default priority, so destroyed after
// all of them: it records as a job that ends during the exit does. Its exit
// code says whether the record kept the ending from before the exit and
// keeps a new one.
struct AfterTheStaticObjects {
    ~AfterTheStaticObjects() {
        if (!armed.load())
            return;
        const QString port = QString::fromLatin1(kPort);
        const bool keptEarlier = lastConnectionEnd(port) == ConnectionEnd::ClosedByPeer;
        recordConnectionEnd(kPeer, ConnectionEnd::Reset);
        const bool keptLate = lastConnectionEnd(port) == ConnectionEnd::Reset;
        ::_exit(keptEarlier && keptLate ? 0 : 3);
    }
};
__attribute__((init_priority(101))) AfterTheStaticObjects afterTheStaticObjects;

TEST(ConnectionEndsDeathTest, AnEndingRecordedWhileTheProgramExitsIsKept) {
    EXPECT_EXIT(
        {
            recordConnectionEnd(kPeer, ConnectionEnd::ClosedByPeer);
            armed = true;
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace quorvel
