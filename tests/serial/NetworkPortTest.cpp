// rfc2217:// and socket:// through TComPort and the real back-end factory,
// against a small server inside the test: negotiation, the configuration and
// its refusals, data with IAC, notifications, purges, flow control, and the
// ways a connection fails.

#include "FakePortServer.h"
#include "NetPortFixture.h"
#include "NetTestSupport.h"
#include "serial/Rfc2217Device.h"
#include "serial/SocketDevice.h"

#include <QTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace quorvel {
namespace {

using test::FakePortServer;
using test::NetPortFixture;
using test::waitUntil;
using namespace std::chrono_literals;

constexpr unsigned char IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254;

std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

QString openFailure(int error) {
    return QStringLiteral("Unable to open com port (Error: %1)").arg(error);
}

QString stateFailure(int error) {
    return QStringLiteral("SetCommState function failed (Error: %1)").arg(error);
}

class NetworkPortTest : public NetPortFixture {};

TEST_F(NetworkPortTest, OpenNegotiatesAndSendsTheWholeConfigurationAndEveryChange) {
    FakePortServer::Options o;
    o.greeting = bytes({IAC, WILL, 1, IAC, DO, 24}); // ECHO and TERMINAL-TYPE: refused
    FakePortServer server(o);
    PortSettings s = port.Settings();
    s.BaudRate = brCustom;
    s.CustomBaudRate = 1234567;
    s.DataBits = dbSeven;
    s.Parity = prMark;
    s.StopBits = sbTwoStopBits;
    s.FlowControl.SetFlowControl(fcSoftware);
    port.SetSettings(s);
    openPort(server.url());
    ASSERT_TRUE(port.Connected());

    const auto n = server.negotiation();
    using P = std::pair<unsigned char, unsigned char>;
    for (const P& wanted : {P{WILL, 0}, P{DO, 0}, P{WILL, 3}, P{DO, 3}, P{WILL, 44}, P{DONT, 1}, P{WONT, 24}})
        EXPECT_NE(std::find(n.begin(), n.end(), wanted), n.end()) << int(wanted.first) << " " << int(wanted.second);

    std::vector<std::pair<int, std::string>> got;
    for (const auto& c : server.commands())
        got.emplace_back(c.code, c.value);
    const std::vector<std::pair<int, std::string>> expected{
        {11, bytes({0x33})},       {10, bytes({0x1E})},    {1, bytes({0, 0x12, 0xD6, 0x87})}, {2, bytes({7})},
        {3, bytes({4})},           {4, bytes({2})},        {5, bytes({2})},                   {5, bytes({8})},
        {5, bytes({12})},          {1, bytes({0, 0, 0, 0})}};
    EXPECT_EQ(got, expected);

    port.SetBaudRate(br115200);
    port.SetControlDTR(dtrDisable);
    // Applied on the connection's own thread, each change as the whole
    // configuration; two changes in a row may go out as one.
    const auto dtrOffDone = [&] {
        const auto controls = server.valuesOf(5);
        const auto rates = server.valuesOf(1);
        return std::find(controls.begin(), controls.end(), bytes({9})) != controls.end() &&
               rates.back() == bytes({0, 0, 0, 0}) && rates.size() % 2 == 0;
    };
    ASSERT_TRUE(waitUntil(dtrOffDone));
    const auto rates = server.valuesOf(1);
    ASSERT_TRUE(rates.size() == 4u || rates.size() == 6u) << rates.size();
    EXPECT_EQ(rates[2], bytes({0, 1, 0xC2, 0}));
    EXPECT_EQ(server.valuesOf(5).back(), bytes({12})); // the whole configuration again
    const auto controls = server.valuesOf(5);
    EXPECT_NE(std::find(controls.begin(), controls.end(), bytes({9})), controls.end());
}

struct AnswerCase {
    const char* name;
    FakePortServer::Answerer answer;
    int error; // how Open fails
};

class ConfigureRefusal : public NetPortFixture, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ConfigureRefusal, FailsOpenAsSetCommStateAndClosesAgain) {
    FakePortServer::Options o;
    o.answer = GetParam().answer;
    FakePortServer server(o);
    // Short answer time-out: the default is seconds.
    TComPort quick([](const QString&) { return std::make_unique<Rfc2217Device>(Rfc2217Timeouts{5000ms, 300ms}); });
    test::EventLog events(quick);
    quick.SetPort(QString::fromStdString(server.url()));
    quick.SetBaudRate(br115200);
    EXPECT_EQ(failureOf([&] { quick.Open(); }), stateFailure(GetParam().error));
    EXPECT_FALSE(quick.Connected());
    EXPECT_TRUE(events.events.isEmpty()) << events.events.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(waitUntil([&] { return !server.connected(); }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigureRefusal,
    ::testing::Values(
        // The server keeps 9600 whatever is asked.
        AnswerCase{"RateRefused",
                   [](const FakePortServer::Command& c) -> std::optional<std::string> {
                       return c.code == 1 ? bytes({0, 0, 0x25, 0x80}) : c.value;
                   },
                   EINVAL},
        // Data size passed over without a word, later messages answered.
        AnswerCase{"DataSizeSkipped",
                   [](const FakePortServer::Command& c) -> std::optional<std::string> {
                       if (c.code == 2)
                           return std::nullopt;
                       return c.value;
                   },
                   EINVAL},
        AnswerCase{"NoAnswerAtAll", [](const FakePortServer::Command&) -> std::optional<std::string> { return {}; },
                   ETIMEDOUT}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(NetworkPortTest, ARefusedChangeWhileOpenIsReportedAfterwardsAndThePortStaysOpen) {
    FakePortServer::Options o;
    o.answer = [](const FakePortServer::Command& c) -> std::optional<std::string> {
        return c.code == 3 ? bytes({1}) : c.value; // parity: none only
    };
    FakePortServer server(o);
    openPort(server.url());
    ASSERT_TRUE(port.Connected());
    QStringList refusals;
    QObject::connect(&port, &TComPort::OnSettingsFailure, [&](const QString& m) { refusals << m; });
    // The server's answer is waited for on the connection's own thread.
    EXPECT_EQ(failureOf([&] { port.SetParity(prOdd); }), QString());
    ASSERT_TRUE(waitUntil([&] { return !refusals.isEmpty(); }));
    EXPECT_EQ(refusals, QStringList{stateFailure(EINVAL)});
    EXPECT_TRUE(port.Connected());
    EXPECT_EQ(port.Settings().Parity, prOdd);
    // An accepted change reports nothing: a later refusal is the only report.
    EXPECT_EQ(failureOf([&] { port.SetParity(prNone); }), QString());
    EXPECT_EQ(failureOf([&] { port.SetParity(prEven); }), QString());
    ASSERT_TRUE(waitUntil([&] { return refusals.size() == 2; }));
    EXPECT_EQ(refusals.last(), stateFailure(EINVAL));
}

TEST_F(NetworkPortTest, PortsThatCannotBeReachedFailOpenWithTheirErrno) {
    FakePortServer::Options declining;
    declining.acceptComPort = false;
    FakePortServer refusesComPort(declining);
    const std::string nobody = "127.0.0.1:" + std::to_string(test::freeTcpPort());
    const struct {
        std::string url;
        int error;
    } cases[] = {
        {"rfc2217://" + nobody, ECONNREFUSED},
        {"socket://" + nobody, ECONNREFUSED},
        {"rfc2217://no-such-host.invalid:2217", ENOENT}, // an unknown name is a port that does not exist
        {"rfc2217://127.0.0.1", EINVAL},                  // no port number
        {"socket://[::1:2217", EINVAL},
        {refusesComPort.url(), EPROTONOSUPPORT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        port.SetPort(QString::fromStdString(c.url));
        EXPECT_EQ(failureOf([&] { port.Open(); }), openFailure(c.error));
        EXPECT_FALSE(port.Connected());
    }
    EXPECT_TRUE(log.events.isEmpty());
}

TEST_F(NetworkPortTest, ASilentServerTimesOutWhileTheEventLoopKeepsTurning) {
    FakePortServer::Options o;
    o.negotiate = false;
    FakePortServer server(o);
    TComPort quick([](const QString&) { return std::make_unique<Rfc2217Device>(Rfc2217Timeouts{700ms, 300ms}); });
    quick.SetPort(QString::fromStdString(server.url()));
    // Timers due at several points early in the wait, long before its
    // time-out: each has run once Open gives up. No count of the loop's turns
    // is assumed, so a loaded machine that turns it seldom passes too.
    const std::vector<int> dueMs{10, 40, 70, 100};
    std::vector<int> ran;
    QObject timers;
    for (int ms : dueMs)
        QTimer::singleShot(ms, &timers, [&ran, ms] { ran.push_back(ms); });
    EXPECT_EQ(failureOf([&] { quick.Open(); }), openFailure(ETIMEDOUT));
    // Timers (and paints) ran while Open waited for the server.
    EXPECT_EQ(ran, dueMs);
    EXPECT_FALSE(quick.Connected());
}

// A listener whose accept queue is full drops further connection requests,
// as a host that does not answer does.
class FullListener {
public:
    FullListener() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listen_, 0);
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Fill the queue: these connect at once, nobody accepts them.
        for (int& fd : fillers_) {
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
    }
    ~FullListener() {
        for (int fd : fillers_)
            ::close(fd);
        ::close(listen_);
    }
    uint16_t port() const { return port_; }

private:
    int listen_ = -1;
    int fillers_[3] = {-1, -1, -1};
    uint16_t port_ = 0;
};

TEST_F(NetworkPortTest, AConnectionNeverAnsweredTimesOut) {
    FullListener listener;
    TComPort quick([](const QString&) { return std::make_unique<SocketDevice>(700ms); });
    quick.SetPort(QStringLiteral("socket://127.0.0.1:%1").arg(listener.port()));
    EXPECT_EQ(failureOf([&] { quick.Open(); }), openFailure(ETIMEDOUT));
    EXPECT_FALSE(quick.Connected());
}

TEST_F(NetworkPortTest, EveryByteValueTravelsBothWaysWithIacDoubledOnTheWire) {
    FakePortServer::Options o;
    o.echoData = true;
    FakePortServer server(o);
    readOnRx();
    openPort(server.url());
    const std::string data = test::allByteValues();
    writeAll(data);
    ASSERT_TRUE(waitForReceived(data.size()));
    EXPECT_EQ(server.data(), data);
    EXPECT_EQ(received, data);

    // Data cut anywhere, with a notification in the middle of it.
    received.clear();
    server.sendRaw(bytes({'a', IAC}));
    server.sendRaw(bytes({IAC, 'b', IAC, 250, 44, 107, 0x11, IAC, 240, 13, 0, 13, 10}));
    ASSERT_TRUE(waitForReceived(7));
    EXPECT_EQ(received, bytes({'a', 255, 'b', 13, 0, 13, 10}));
}

TEST_F(NetworkPortTest, NotificationsInBurstsBecomeLineErrorsAndLampEvents) {
    FakePortServer server;
    openPort(server.url());
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("dsr:")) == 1; }));
    log.events.clear();
    std::string burst;
    const auto modem = [](int state) { return bytes({IAC, 250, 44, 107, state, IAC, 240}); };
    const auto lineState = [](int state) { return bytes({IAC, 250, 44, 106, state, IAC, 240}); };
    burst += modem(0x11) + modem(0x33) + lineState(0x08) + lineState(0x10 | 0x60);
    server.sendRaw(burst);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("dsr:1")) == 1; }));
    EXPECT_EQ(log.events.first(), QStringLiteral("error:%1").arg(ceFrame | ceBreak));
    EXPECT_TRUE(log.events.contains(QStringLiteral("cts:1")));

    server.sendRaw(modem(0x21) + lineState(0x02 | 0x04));
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("cts:0")) == 1; }));
    EXPECT_TRUE(log.events.contains(QStringLiteral("error:%1").arg(ceOverrun | ceRxParity)));
    EXPECT_EQ(log.count(QStringLiteral("dsr:")), 1); // DSR stayed on
}

TEST_F(NetworkPortTest, ClearBufferSendsPurgeData) {
    FakePortServer server;
    openPort(server.url());
    port.ClearBuffer(true, false);
    port.ClearBuffer(false, true);
    port.ClearBuffer(true, true);
    ASSERT_TRUE(waitUntil([&] { return server.valuesOf(12).size() == 3; }));
    EXPECT_EQ(server.valuesOf(12), (std::vector<std::string>{bytes({1}), bytes({2}), bytes({3})}));
}

TEST_F(NetworkPortTest, SuspendedFlowHoldsWritesBackUntilResumedOrTheDeadline) {
    FakePortServer server;
    // RTS raised before each write and dropped after it: the server sees where
    // a write begins and where it ends, in line with its data.
    port.SetControlRTS(rtsToggle);
    openPort(server.url());
    const auto rtsRaised = [&] {
        const auto controls = server.valuesOf(5);
        return std::count(controls.begin(), controls.end(), bytes({11}));
    };
    // RTS dropped after it was raised for the second time: the second write ended.
    const auto secondWriteEnded = [&] {
        int raised = 0;
        for (const auto& c : server.commands()) {
            if (c.code == 5 && c.value == bytes({11}))
                ++raised;
            else if (c.code == 5 && c.value == bytes({12}) && raised == 2)
                return true;
        }
        return false;
    };
    log.events.clear();
    server.suspend();
    // A notification after it: once its event is here, the suspension is known too.
    server.notifyModemState(0x11);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("cts:1")) == 1; }));

    QStringList outcomes;
    port.WriteAsync({"held"}, [&](const WriteOutcome& o) { outcomes << (o.failure.isEmpty() ? "sent" : o.failure); });
    ASSERT_TRUE(waitUntil([&] { return rtsRaised() == 1; })) << "the write began";
    // Nothing may arrive while suspended. A purge sent now is a marker behind
    // whatever the write had let through: once the server has it, it has that too.
    port.ClearBuffer(true, false);
    ASSERT_TRUE(waitUntil([&] { return server.valuesOf(12).size() == 1; }));
    EXPECT_EQ(server.data(), "");
    EXPECT_TRUE(outcomes.isEmpty());
    server.resume();
    EXPECT_TRUE(waitUntil([&] { return server.data() == "held"; }));
    ASSERT_TRUE(waitUntil([&] { return !outcomes.isEmpty(); }));
    EXPECT_EQ(outcomes, QStringList{"sent"});

    server.suspend();
    server.notifyModemState(0x01);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("cts:0")) == 1; }));
    EXPECT_EQ(failureOf([&] { port.Write("x", 1); }), QStringLiteral("WriteFile function failed (Error: 110)"));
    EXPECT_TRUE(port.Connected());
    // The write's RTS drop follows all it sent: none of the timed-out byte went out.
    ASSERT_TRUE(waitUntil(secondWriteEnded));
    EXPECT_EQ(server.data(), "held");
}

TEST_F(NetworkPortTest, TheServerClosingIsAVanishedDeviceReportedOnce) {
    FakePortServer server;
    readOnRx();
    openPort(server.url());
    server.sendData("last words");
    ASSERT_TRUE(waitForReceived(10));
    server.closeAfter(0);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("failure:")) > 0; }));
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(received, "last words");
    EXPECT_EQ(log.count(QStringLiteral("failure:")), 1);
    EXPECT_EQ(log.events.last(), QStringLiteral("failure:ReadFile function failed (Error: %1)").arg(ECONNRESET));
    EXPECT_EQ(log.events.at(log.events.size() - 2), QStringLiteral("close"));
}

TEST_F(NetworkPortTest, ACloseInTheMiddleOfAWriteFailsTheWriteAndClosesThePort) {
    FakePortServer server;
    openPort(server.url());
    server.closeAfter(64 * 1024);
    const std::string block(16 * 1024 * 1024, 'w');
    const QString failure = failureOf([&] { port.Write(block.data(), static_cast<int>(block.size())); });
    EXPECT_TRUE(failure == QStringLiteral("WriteFile function failed (Error: %1)").arg(EPIPE) ||
                failure == QStringLiteral("WriteFile function failed (Error: %1)").arg(ECONNRESET))
        << failure.toStdString();
    ASSERT_TRUE(waitUntil([&] { return !port.Connected(); }));
    EXPECT_EQ(log.count(QStringLiteral("failure:")), 1);
}

TEST_F(NetworkPortTest, ARawSocketCarriesDataOnlyAndAcceptsEverySetting) {
    FakePortServer::Options o;
    o.telnet = false;
    o.echoData = true;
    FakePortServer server(o);
    readOnRx();
    openPort(server.url("socket"));
    ASSERT_TRUE(port.Connected());
    EXPECT_EQ(log.events, (QStringList{"open", "cts:0", "dsr:0"}));
    port.SetBaudRate(br300);
    port.SetFlowControl(fcHardware);
    port.SetControlDTR(dtrDisable);
    const std::string data = test::allByteValues();
    writeAll(data);
    ASSERT_TRUE(waitForReceived(data.size()));
    // Bytes as they are: no IAC doubling, nothing but the data on the wire.
    EXPECT_EQ(server.data(), data);
    EXPECT_EQ(received, data);
    server.closeAfter(0);
    ASSERT_TRUE(waitUntil([&] { return log.count(QStringLiteral("failure:")) == 1; }));
    EXPECT_FALSE(port.Connected());
}

} // namespace
} // namespace quorvel
