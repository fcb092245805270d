// A 20 MiB flood from a device (a pty flooded from its master side) read
// by the port component and handed out by Traffic bursts, as the window does,
// three ways in the same run: not shared, shared with a program reading the
// share's pty, and shared with an RFC 2217 client reading over TCP on
// loopback (its data decoded by the telnet codec). Each figure is the time
// until the window side and the client both have every byte; nothing may be
// lost or changed on either side. Medians of the rounds are printed, with the
// shared rates as a share of the unshared one, and the processor time the
// process spent on a round (its device and client threads included; the
// kernel's own tty workers not).
//
// Usage: share_flood [rounds, default 5] [pty|rfc2217]. The machine may be busy: compare
// the rows of one run, not runs with each other.

#include "serial/ComPort.h"
#include "serial/PortShare.h"
#include "serial/TelnetCodec.h"
#include "serial/Traffic.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quorvel;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFlood = std::size_t(20) << 20;

std::string pattern() {
    std::string s(1 << 20, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(i * 13 + i / 4093); // every byte value, 0xFF included
    return s;
}

// Checks what arrived against the pattern as it comes, without keeping it.
struct Checker {
    const std::string& expected;
    std::size_t count = 0;
    bool same = true;
    // Compared a run at a time: a byte at a time, the check cost about as
    // much as the flood itself and took the processor from what it measures.
    void add(const char* data, std::size_t n) {
        while (n > 0) {
            const std::size_t at = count % expected.size();
            const std::size_t run = std::min(n, expected.size() - at);
            same = same && std::memcmp(data, expected.data() + at, run) == 0;
            data += run;
            n -= run;
            count += run;
        }
    }
};

// The window's sinks: the display stands for all of them here.
class CheckingSink : public TrafficSink {
public:
    explicit CheckingSink(const std::string& expected) : check{expected} {}
    void received(const char* data, int64_t n, int64_t) override { check.add(data, std::size_t(n)); }
    Checker check;
};

enum class Client { None, Pty, Rfc2217 };

int connectTcp(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        std::abort();
    return fd;
}

struct Rates {
    double window = 0; // MiB/s until the window side had every byte
    double both = 0;   // ... and the client too
    double cpuMs = 0;  // the processor time of the whole process, its device and client included
};

// User and system time of every thread of the process so far.
double processMs() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
    return ms(u.ru_utime) + ms(u.ru_stime);
}

Rates round(Client kind, const std::string& chunk, bool& ok) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) || ::unlockpt(master) || ::ptsname_r(master, name, sizeof name))
        std::abort();
    TComPort port;
    Traffic traffic(port);
    CheckingSink display(chunk);
    traffic.addSink(&display);
    PortShare share(port, traffic, [&](const QByteArray& b, std::function<void()> done) {
        traffic.writeAsync({b}, [done](const WriteOutcome&) { done(); });
    });
    port.SetPort(QString::fromLatin1(name));
    port.Open();
    QObject::connect(&port, &TComPort::OnRxChar, [&](int) { traffic.readBurst(); });

    std::atomic<std::size_t> clientGot{0};
    std::atomic<bool> clientSame{true};
    std::atomic<bool> clientEnded{kind == Client::None};
    std::thread reader;
    if (kind != Client::None) {
        ShareOptions o;
        o.pty = kind == Client::Pty;
        o.rfc2217 = kind == Client::Rfc2217;
        o.rfc2217Port = 0;
        share.start(o);
        int fd = -1;
        if (kind == Client::Pty) {
            fd = ::open(share.ptyPath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
            while (!share.hasClient(PortShare::Way::Pty))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            fd = connectTcp(share.listeningPort(PortShare::Way::Rfc2217));
            const char agree[] = {char(telnet::IAC), char(telnet::WILL), char(telnet::optComPort)};
            if (::write(fd, agree, 3) != 3)
                std::abort();
            while (!share.hasClient(PortShare::Way::Rfc2217))
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        reader = std::thread([&, fd, kind] {
            Checker check{chunk};
            telnet::TelnetCodec codec;
            std::vector<char> buffer(1 << 16);
            while (check.count < kFlood) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                std::size_t data = std::size_t(n);
                if (kind == Client::Rfc2217)
                    data = codec.decode(buffer.data(), data);
                check.add(buffer.data(), data);
                clientGot = check.count;
            }
            clientSame = check.same;
            ::close(fd);
            clientEnded = true;
        });
    }

    const auto start = Clock::now();
    const double cpuStart = processMs();
    std::thread flood([&] {
        std::size_t done = 0;
        while (done < kFlood) {
            const std::size_t at = done % chunk.size();
            const ssize_t n = ::write(master, chunk.data() + at, std::min(chunk.size() - at, kFlood - done));
            if (n > 0)
                done += std::size_t(n);
        }
    });
    // The loop sleeps between events; a short timer looks at the client's thread.
    QEventLoop loop;
    QTimer done;
    double windowSeconds = 0;
    // A client dropped for falling behind would wait on its pty for ever:
    // stopping the share closes it.
    bool dropped = false;
    QObject::connect(&share, &PortShare::clientDropped, [&] { dropped = true; });
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (dropped && share.isActive())
            share.stop();
        if (windowSeconds == 0 && display.check.count >= kFlood)
            windowSeconds = std::chrono::duration<double>(Clock::now() - start).count();
        // A client that fell too far behind is dropped: the round ends without it.
        if (display.check.count >= kFlood && clientEnded)
            loop.quit();
    });
    done.start(2);
    loop.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpuMs = processMs() - cpuStart;
    flood.join();
    if (reader.joinable())
        reader.join();
    ok = display.check.same && display.check.count == kFlood && clientSame &&
         (kind == Client::None || clientGot == kFlood);
    if (kind != Client::None && clientGot != kFlood)
        std::printf("  (a client was dropped after %zu bytes)\n", clientGot.load());
    share.stop();
    port.Close();
    ::close(master);
    return {double(kFlood) / windowSeconds / (1 << 20), double(kFlood) / seconds / (1 << 20), cpuMs};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // A second argument, "pty" or "rfc2217", leaves the other client's rows out.
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string chunk = pattern();
    std::vector<double> window[3], both[3], cpu[3];
    bool allOk = true;
    for (int r = 0; r < rounds; ++r) {
        // Interleaved, so a busy spell of the machine falls on every row alike.
        for (Client kind : {Client::None, Client::Pty, Client::Rfc2217}) {
            if ((kind == Client::Pty && only == "rfc2217") || (kind == Client::Rfc2217 && only == "pty"))
                continue;
            bool ok = false;
            const Rates rates = round(kind, chunk, ok);
            window[int(kind)].push_back(rates.window);
            both[int(kind)].push_back(rates.both);
            cpu[int(kind)].push_back(rates.cpuMs);
            allOk = allOk && ok;
        }
    }
    const double base = median(both[0]);
    const char* names[] = {"not shared", "shared, pty client", "shared, rfc2217 client"};
    std::printf("20 MiB flood from a pty, median of %d rounds (MiB/s, %% of not shared)\n", rounds);
    std::printf("  %-24s %18s %22s %10s\n", "", "window has it all", "window and client do", "cpu ms");
    for (int i = 0; i < 3; ++i) {
        if (both[i].empty())
            continue;
        std::printf("  %-24s %10.1f %5.1f%% %14.1f %5.1f%% %10.0f\n", names[i], median(window[i]),
                    100.0 * median(window[i]) / base, median(both[i]), 100.0 * median(both[i]) / base,
                    median(cpu[i]));
    }
    std::printf("every byte on every side: %s\n", allOk ? "yes" : "NO");
    return allOk ? 0 : 1;
}
