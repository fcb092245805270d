// Receiving at the paced rates real links run (not floods): how often the
// window thread is woken (OnRxChar deliveries), what the process costs in CPU,
// and how late a byte is handed over, over a pseudo-terminal.
//
// Patterns: a board writing 115 bytes every 10 ms (11.5 KB/s, one burst per
// write), the same rate arriving as a UART passes it on (12 bytes a
// millisecond), and 1 MB/s in 1000-byte writes every millisecond.
// Usage: paced_receive [seconds per pattern, default 3]

#include "serial/ComPort.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Pattern {
    const char* name;
    std::size_t bytes;             // per write
    std::chrono::microseconds gap; // between writes
};

double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void run(const Pattern& p, int seconds) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (master < 0 || ::grantpt(master) || ::unlockpt(master) || ::ptsname_r(master, name, sizeof name))
        std::abort();
    quorvel::TComPort port;
    port.SetPort(QString::fromLatin1(name));

    // When each write went in, and how many bytes it ended at.
    std::mutex mutex;
    std::deque<std::pair<std::size_t, Clock::time_point>> written;
    std::size_t got = 0;
    long deliveries = 0;
    double latencySum = 0, latencyMax = 0;
    long latencyCount = 0;
    std::vector<char> buffer(65536);
    QObject::connect(&port, &quorvel::TComPort::OnRxChar, [&](int) {
        ++deliveries;
        while (port.InputCount() > 0)
            got += static_cast<std::size_t>(port.Read(buffer.data(), static_cast<int>(buffer.size())));
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        while (!written.empty() && written.front().first <= got) {
            const double ms = std::chrono::duration<double, std::milli>(now - written.front().second).count();
            latencySum += ms;
            latencyMax = std::max(latencyMax, ms);
            ++latencyCount;
            written.pop_front();
        }
    });
    port.Open();

    std::atomic<bool> stop{false};
    std::size_t sent = 0;
    std::thread writer([&] {
        const std::string chunk(p.bytes, 'x');
        auto next = Clock::now();
        while (!stop.load()) {
            std::size_t done = 0;
            while (done < chunk.size()) {
                const ssize_t n = ::write(master, chunk.data() + done, chunk.size() - done);
                if (n > 0)
                    done += static_cast<std::size_t>(n);
            }
            sent += chunk.size();
            {
                std::lock_guard lock(mutex);
                written.emplace_back(sent, Clock::now());
            }
            next += p.gap;
            std::this_thread::sleep_until(next);
        }
    });

    const double cpu0 = cpuSeconds();
    const auto t0 = Clock::now();
    QTimer::singleShot(seconds * 1000, [&] {
        stop = true;
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    writer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    port.Close();
    ::close(master);
    std::printf("%-28s %9.0f %9.1f %7.1f%% %9.2f %9.2f\n", p.name, static_cast<double>(got) / wall / 1e3,
                static_cast<double>(deliveries) / wall, 100.0 * cpu / wall,
                latencyCount ? latencySum / static_cast<double>(latencyCount) : 0.0, latencyMax);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const Pattern patterns[] = {
        {"115 B every 10 ms", 115, std::chrono::milliseconds(10)},
        {"12 B every 1 ms (UART)", 12, std::chrono::milliseconds(1)},
        {"1000 B every 1 ms (1 MB/s)", 1000, std::chrono::milliseconds(1)},
    };
    std::printf("%-28s %9s %9s %8s %9s %9s\n", "pattern", "KB/s", "wakes/s", "CPU", "mean ms", "max ms");
    for (const Pattern& p : patterns)
        run(p, seconds);
    return 0;
}
