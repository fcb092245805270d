// The traffic object over a scripted device: bursts reach every sink in order,
// sends are written and counted, a broken sink goes alone, a burst keeps to
// its time box.

#include "SerialTestSupport.h"
#include "core/Failure.h"
#include "ScriptedDevice.h"
#include "serial/Traffic.h"
#include "serial/TrafficArrivals.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <string>

namespace quorvel {
namespace {

using test::drainEvents;
using test::spinUntil;
using test::waitUntil;

// Multiplying by 7 visits all 256 byte values before repeating, and i / 251 shifts each round:
// byte 0 is 0, while byte 256 is 1792 + 1, which becomes 1. Bytes 256 apart therefore differ, so a
// piece lost or moved by that distance shows up in a comparison.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char(i * 7 + i / 251);
    return s;
}

// Keeps what it was given, with the time of each piece.
struct RecordingSink : TrafficSink {
    std::string in, out;
    // One entry in each per received() call, so the same index in both describes the same piece.
    std::vector<int64_t> chunkSizes, times;
    // Runs after the piece has been recorded, so a hook that detaches this sink still leaves its
    // bytes in the record. It may stay empty.
    std::function<void()> onReceived;
    void received(const char* data, int64_t n, int64_t ms) override {
        in.append(data, size_t(n));
        chunkSizes.push_back(n);
        times.push_back(ms);
        if (onReceived)
            onReceived();
    }
    void sent(const char* data, int64_t n, int64_t) override { out.append(data, size_t(n)); }
};

// Fails on exactly one call and works again on later ones, so a test can tell a sink that was
// detached from one that stayed attached.
struct ThrowingSink : RecordingSink {
    int throwAt = 1; // the call that fails (1: the first)
    int calls = 0;
    void received(const char* data, int64_t n, int64_t ms) override {
        // The count goes up before the throw and nothing is recorded, so the failing piece is
        // counted in calls but missing from in.
        if (++calls == throwAt)
            throw Failure(QStringLiteral("sink broke"));
        RecordingSink::received(data, n, ms);
    }
};

class TrafficTest : public ::testing::Test {
protected:
    void SetUp() override {
        port.Open();
        // Each reading advances the time by one, which makes the number of readings visible: the
        // first gives 1001, the second 1002.
        traffic.setClock([this] { return ++now; });
    }
    // Every burst as the window would run it: one read loop per delivery.
    void readOnDelivery() {
        // With traffic as the context object, the connection ends when traffic is destroyed.
        QObject::connect(&port, &TComPort::OnRxChar, &traffic, [this](int) {
            try {
                bursts.push_back(traffic.readBurst());
            } catch (const Failure& f) {
                // The exception is kept as text here because it must not travel out of a slot
                // through Qt's signal delivery.
                burstFailures << f.message();
            }
        });
    }
    // The whole of bytes waits in the component's queue, no delivery run yet.
    bool queued(const std::string& bytes) {
        line->receive(bytes);
        // The comparison is exact, so the component's queue has to be empty beforehand; leftover
        // bytes would keep the count from matching.
        return spinUntil([&] { return port.InputCount() == int(bytes.size()); });
    }

    // Declaration order matters: port is built from line's factory and traffic refers to port, so
    // each must exist before the next and outlive it.
    std::shared_ptr<DeviceScript> line = std::make_shared<DeviceScript>();
    TComPort port{line->factory()};
    Traffic traffic{port};
    int64_t now = 1000;
    std::vector<int64_t> bursts;
    QStringList burstFailures;
};

TEST_F(TrafficTest, EveryByteReachesEachSinkInOrderAndIsCounted) {
    RecordingSink display, log;
    traffic.addSink(&display);
    traffic.addSink(&log);
    // A second registration would show as doubled bytes in display and as chunk sizes that differ
    // from those of log.
    traffic.addSink(&display); // twice is once
    readOnDelivery();

    const std::string first = pattern(150'000), second = "tail\r\n";
    line->receive(first);
    ASSERT_TRUE(waitUntil([&] { return display.in.size() == first.size(); }));
    line->receive(second);
    ASSERT_TRUE(waitUntil([&] { return display.in.size() == first.size() + second.size(); }));

    EXPECT_TRUE(display.in == first + second);
    EXPECT_TRUE(log.in == display.in);
    // Equal sizes show that both sinks get the same pieces, not merely the same bytes cut
    // differently.
    EXPECT_EQ(log.chunkSizes, display.chunkSizes);
    EXPECT_EQ(traffic.receivedTotal(), int64_t(first.size() + second.size()));
    for (int64_t size : display.chunkSizes)
        EXPECT_LE(size, Traffic::kChunk);
    // One clock reading per chunk, shared by all sinks.
    EXPECT_EQ(display.times, log.times);
    EXPECT_TRUE(std::is_sorted(display.times.begin(), display.times.end()));
}

TEST_F(TrafficTest, SendsAreWrittenCountedAndSeenBySinks) {
    RecordingSink log;
    traffic.addSink(&log);

    EXPECT_EQ(traffic.write("A", 1), 1);
    // Low byte of each code unit, as the component's WriteStr.
    EXPECT_EQ(traffic.writeText(QString::fromUtf16(u"b\u00e4\u20ac\r\n")), 5);
    EXPECT_EQ(traffic.writeText(QString()), 0);

    // The euro sign U+20AC keeps only its low byte AC, and U+00E4 becomes E4. With the A sent
    // first this makes 1 + 5 = 6 bytes.
    const std::string expected = "Ab\xE4\xAC\r\n";
    EXPECT_EQ(line->written(), expected);
    EXPECT_EQ(log.out, expected);
    EXPECT_EQ(traffic.sentTotal(), 6);
    EXPECT_TRUE(log.in.empty());
}

TEST_F(TrafficTest, AFailedWriteIsNeitherCountedNorLogged) {
    RecordingSink log;
    traffic.addSink(&log);
    line->setFailure(DeviceScript::Op::Write, EIO);

    // Two ways to fail: first the device refuses the write on an open port, then the port itself
    // is closed.
    EXPECT_THROW(traffic.writeText(QStringLiteral("abc")), EComPort);
    port.Close();
    EXPECT_THROW(traffic.write("x", 1), EComPort);

    EXPECT_EQ(traffic.sentTotal(), 0);
    EXPECT_TRUE(log.out.empty());
}

// A queued send reaches the sinks and the count once all of it went out,
// before its own completion runs; a failed one reaches only the completion.
TEST_F(TrafficTest, QueuedSendsAreCountedAndSeenWhenTheyHaveGoneOut) {
    RecordingSink log;
    traffic.addSink(&log);
    std::vector<WriteOutcome> outcomes;
    std::vector<std::string> seenAtCompletion;
    auto done = [&](const WriteOutcome& o) {
        outcomes.push_back(o);
        // Copies what the sink holds at this moment, so the order of sink and completion can be
        // checked afterwards.
        seenAtCompletion.push_back(log.out);
    };
    // The empty piece in the middle adds nothing and does not end the send. The three pieces share
    // one completion, and the count is 2 + 0 + 2 = 4.
    traffic.writeAsync({"ab", "", "c\r"}, done);
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 1; }));
    EXPECT_TRUE(outcomes[0].failure.isEmpty());
    EXPECT_EQ(seenAtCompletion[0], "abc\r") << "the sinks had the bytes before the completion ran";
    EXPECT_EQ(traffic.sentTotal(), 4);

    line->setFailure(DeviceScript::Op::Write, EIO);
    traffic.writeAsync({"lost"}, done);
    ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
    EXPECT_FALSE(outcomes[1].failure.isEmpty());
    EXPECT_EQ(log.out, "abc\r");
    EXPECT_EQ(traffic.sentTotal(), 4);
    EXPECT_EQ(line->written(), "abc\r");
}

TEST_F(TrafficTest, ABrokenSinkIsDetachedAndReportedOnceWhileTheOthersGoOn) {
    RecordingSink before, after;
    ThrowingSink broken;
    // The first call succeeds, so the sink breaks while in use. It sits between two others, to
    // show that neither the one before it nor the one after it loses data.
    broken.throwAt = 2;
    traffic.addSink(&before);
    traffic.addSink(&broken);
    traffic.addSink(&after);
    std::vector<std::pair<TrafficSink*, QString>> failed;
    QObject::connect(&traffic, &Traffic::sinkFailed,
                     [&](TrafficSink* s, const QString& m) { failed.emplace_back(s, m); });
    readOnDelivery();

    std::string all;
    for (int i = 0; i < 4; ++i) {
        const std::string piece = "piece " + std::to_string(i) + "\n";
        all += piece;
        line->receive(piece);
        // Waiting for each piece before sending the next keeps them from merging into one burst,
        // so the broken sink has later deliveries it could wrongly receive.
        ASSERT_TRUE(waitUntil([&] { return after.in == all; })) << i;
    }
    ASSERT_TRUE(waitUntil([&] { return failed.size() >= 1; }));
    // Lets a second report arrive, if there were one, before the count is checked.
    drainEvents();

    EXPECT_EQ(before.in, all);
    EXPECT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.at(0).first, &broken);
    EXPECT_EQ(failed.at(0).second, QStringLiteral("sink broke"));
    EXPECT_FALSE(traffic.hasSink(&broken));
    EXPECT_EQ(broken.calls, 2); // never called again
    EXPECT_TRUE(burstFailures.isEmpty());
    EXPECT_TRUE(port.Connected());
}

TEST_F(TrafficTest, ADisplayThatFailsEndsTheBurstAfterTheOthersHaveTheChunk) {
    ThrowingSink display;
    RecordingSink log;
    // With Propagate the failure leaves readBurst() as an exception and the sink stays attached,
    // instead of being detached and reported through sinkFailed.
    traffic.addSink(&display, Traffic::Failures::Propagate);
    traffic.addSink(&log);
    int failed = 0;
    QObject::connect(&traffic, &Traffic::sinkFailed, [&] { ++failed; });
    ASSERT_TRUE(queued(pattern(100'000)));

    EXPECT_THROW(traffic.readBurst(), Failure);
    // log was added after display and still has the whole first chunk, so the exception is held
    // back until the remaining sinks were served.
    EXPECT_TRUE(log.in == pattern(100'000).substr(0, size_t(Traffic::kChunk)));
    EXPECT_TRUE(traffic.hasSink(&display));
    // The next burst takes the rest to both.
    EXPECT_EQ(traffic.readBurst(), 100'000 - Traffic::kChunk);
    EXPECT_TRUE(log.in == pattern(100'000));
    // display threw before recording, so the first chunk is missing from its record; that chunk is
    // not delivered again.
    EXPECT_TRUE(display.in == pattern(100'000).substr(size_t(Traffic::kChunk)));
    drainEvents();
    EXPECT_EQ(failed, 0);
}

TEST_F(TrafficTest, ASinkMayDetachItselfOrAnotherDuringADelivery) {
    RecordingSink first, second;
    // Removes the sink being called and one whose turn is still to come, both while the list is
    // being walked.
    first.onReceived = [&] {
        traffic.removeSink(&first);
        traffic.removeSink(&second);
    };
    traffic.addSink(&first);
    traffic.addSink(&second);
    ASSERT_TRUE(queued("abc"));
    EXPECT_EQ(traffic.readBurst(), 3);
    EXPECT_EQ(first.in, "abc");
    EXPECT_TRUE(second.in.empty());
    EXPECT_FALSE(traffic.hasSink(&first));
    {
        RecordingSink shortLived;
        traffic.addSink(&shortLived);
    } // its destructor detached it
    // No sink is attached any more. The burst must still take the byte and count it, without
    // calling the destroyed sink.
    ASSERT_TRUE(queued("d"));
    EXPECT_EQ(traffic.readBurst(), 1);
}

TEST_F(TrafficTest, ASlowSinkEndsTheBurstAndTheRestComesWithTheNextDelivery) {
    RecordingSink slow;
    bool slowedDown = false;
    slow.onReceived = [&] {
        if (slowedDown)
            return;
        slowedDown = true;
        QElapsedTimer t;
        t.start();
        // Spins until the elapsed time is strictly past the limit, so the time box has run out by
        // the end of the first chunk.
        while (t.elapsed() <= Traffic::kBurstMillis) {
        }
    };
    traffic.addSink(&slow);
    const std::string flood = pattern(size_t(Traffic::kChunk) * 3 + 17);
    ASSERT_TRUE(queued(flood));

    // The limit ends the burst between chunks: the chunk under way is delivered whole, and two
    // chunks plus 17 bytes stay queued.
    EXPECT_EQ(traffic.readBurst(), Traffic::kChunk);
    EXPECT_EQ(port.InputCount(), int(flood.size()) - Traffic::kChunk);

    // Connected only now, so that the burst above was the single one run by hand.
    readOnDelivery();
    ASSERT_TRUE(waitUntil([&] { return slow.in.size() == flood.size(); }));
    EXPECT_TRUE(slow.in == flood);
    EXPECT_GE(bursts.size(), 1u);
    EXPECT_EQ(port.InputCount(), 0);
}

TEST_F(TrafficTest, AFailedReadLeavesTheBurstAfterWhatCameBefore) {
    RecordingSink log;
    traffic.addSink(&log);
    ASSERT_TRUE(queued("kept"));
    EXPECT_EQ(traffic.readBurst(), 4);
    port.Close();
    EXPECT_THROW(traffic.readBurst(), EComPort);
    // The failed read takes nothing back from what the earlier burst delivered.
    EXPECT_EQ(log.in, "kept");
}

TEST_F(TrafficTest, ArrivalsKeepOneTimePerBurstKeyedByTheFirstByte) {
    TrafficArrivals arrivals;
    traffic.addSink(&arrivals);
    ASSERT_TRUE(queued("first\n"));
    traffic.readBurst(); // at 1001
    ASSERT_TRUE(queued("second"));
    traffic.readBurst(); // at 1002
    EXPECT_EQ(arrivals.times().timeAt(0), 1001);
    // The first burst covers offsets 0 to 5, line feed included, so offset 6 is the first byte of
    // the second burst and carries its time.
    EXPECT_EQ(arrivals.times().timeAt(5), 1001);
    EXPECT_EQ(arrivals.times().timeAt(6), 1002);
    EXPECT_EQ(arrivals.receivedBytes(), 12);

    arrivals.clear(); // the display was emptied
    ASSERT_TRUE(queued("x"));
    traffic.readBurst();
    // Clearing restarts the offsets at 0, although 12 bytes came before, while the clock runs on
    // to 1003.
    EXPECT_EQ(arrivals.times().timeAt(0), 1003);
    EXPECT_EQ(arrivals.times().entryCount(), 1u);
}

} // namespace
} // namespace quorvel
