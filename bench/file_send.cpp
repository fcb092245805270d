// A raw file send of 20 MiB through the real main window to a pty, against a
// plain write() loop on the same kind of pty in the same run, and the
// window's answer time during the send (a thread posts a ping to the window
// thread every 10 ms and records how long each took to run).
//
//   build/bin/file_send [--size=MiB] [--runs=N]
//
// Each run alternates: plain loop, then the window. The far side (the pty's
// master) is drained by a thread that only reads. Prints each run and the
// medians; the window's rate as a share of the plain loop's.

#include "WindowBench.h"

#include "serial/Transfer.h"
#include "ui/FileTransfers.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// An openpty pair in raw mode. Without cfmakeraw the line discipline would rewrite bytes on the
// way, such as LF into CR LF, and the count the master reads would no longer match the count sent.
// The name stays empty when openpty fails; a descriptor of -1 is skipped on destruction.
struct Pty {
    int master = -1, slave = -1;
    QString name;
    Pty() {
        char buf[128];
        if (::openpty(&master, &slave, buf, nullptr, nullptr) == 0)
            name = QString::fromLocal8Bit(buf);
        termios t{};
        ::tcgetattr(slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    ~Pty() {
        if (master >= 0)
            ::close(master);
        if (slave >= 0)
            ::close(slave);
    }
};

// Reads the master until total bytes came.
class Drain {
public:
    // The thread takes copies of fd and total, so it needs nothing of the object but the join. The
    // descriptor has to stay open until that join returns.
    Drain(int fd, int64_t total) {
        thread_ = std::thread([fd, total] {
            std::vector<char> buf(1 << 16);
            int64_t got = 0;
            while (got < total) {
                const ssize_t n = ::read(fd, buf.data(), buf.size());
                // On Linux the master's read fails with EIO once no slave is open any more, which
                // ends the thread before total is reached.
                if (n <= 0)
                    break;
                got += n;
            }
        });
    }
    // Leaving the scope waits for the reader, so a clock read after it includes the last byte's
    // arrival at the far side.
    ~Drain() { thread_.join(); }

private:
    std::thread thread_;
};

// Bytes per second from the first write until the drain has read everything: the inner scope joins
// the reader before the clock is read.
double plainLoop(const QByteArray& data) {
    Pty pty;
    const auto start = Clock::now();
    {
        Drain drain(pty.master, data.size());
        for (qsizetype done = 0; done < data.size();) {
            // The pty may take less than the 64 KiB offered, so done moves on by what write()
            // reports.
            const ssize_t n =
                ::write(pty.slave, data.constData() + done, size_t(std::min<qsizetype>(1 << 16, data.size() - done)));
            if (n <= 0)
                break;
            done += n;
        }
    }
    return double(data.size()) / seconds(Clock::now() - start);
}

// Measures how long the window thread leaves a posted call waiting. If a handler holds that thread
// for 40 ms, pings sent 0, 10, 20 and 30 ms into it record about 40, 30, 20 and 10 ms.
class Pinger {
public:
    Pinger() {
        // Started in the body, when all members exist: thread_ is declared ahead of mutex_ and
        // delays_, so an initializer would start it before them.
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const auto sent = Clock::now();
                // Queued to qApp, so the lambda runs on the window thread, and only while that
                // thread processes events.
                QMetaObject::invokeMethod(
                    qApp,
                    [this, sent] {
                        std::lock_guard lock(mutex_);
                        delays_.push_back(seconds(Clock::now() - sent) * 1000);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(10)); // the ping period
            }
        });
    }
    ~Pinger() { stop(); }
    // Runs twice in normal use, once by hand and once from the destructor; joinable() makes the
    // second call do nothing.
    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    // A sorted copy, so callers take back() as the maximum and the middle element as the median.
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        auto d = delays_;
        std::sort(d.begin(), d.end());
        return d;
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mutex_;
    std::vector<double> delays_;
};

struct WindowRun {
    double rate = 0;
    double answerMedianMs = 0, answerMaxMs = 0;
    double idleMaxMs = 0; // the same window connected and idle, just before: the machine's own share
    bool ok = false;
};

// Builds the forms anew for each run and destroys them on both ways out. A run whose port did not
// open returns with ok still false.
WindowRun throughWindow(const QString& path, int64_t size) {
    WindowRun run;
    QTemporaryDir dir;
    Pty pty;
    if (!quorvel::bench::openWindowOn(dir, quorvel::ReceiveMode::Hex, pty.name)) {
        quorvel::DestroyForms();
        return run;
    }
    ::close(pty.slave);
    // The window holds its own descriptor of the slave by now; -1 keeps the destructor from
    // closing this number a second time.
    pty.slave = -1;
    std::optional<quorvel::TransferResult> result;
    using quorvel::Form1;
    // Connected before startSend, so an end signalled during that call is caught too.
    QObject::connect(Form1->transfers.get(), &quorvel::FileTransfers::ended,
                     [&](const quorvel::TransferResult& r) { result = r; });
    {
        Pinger idle;
        const auto until = Clock::now() + std::chrono::milliseconds(500);
        while (Clock::now() < until)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        idle.stop();
        const auto d = idle.delays();
        run.idleMaxMs = d.empty() ? 0 : d.back();
    }
    const auto start = Clock::now();
    {
        // Declared before the pinger and so destroyed after it: the scope ends once the master has
        // read the whole file, and the rate below covers that, not just the window's last write.
        Drain drain(pty.master, size);
        Pinger pinger;
        Form1->transfers->startSend(path, quorvel::TransferSettings{});
        while (!result)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        pinger.stop();
        const auto d = pinger.delays();
        run.answerMedianMs = d.empty() ? 0 : d[d.size() / 2];
        run.answerMaxMs = d.empty() ? 0 : d.back();
    }
    run.rate = double(size) / seconds(Clock::now() - start);
    // The loop above ends only when result is set, so it can be read here.
    run.ok = result->end == quorvel::TransferResult::End::Done && result->done == size;
    Form1->ComPort.Close();
    quorvel::DestroyForms();
    QCoreApplication::processEvents();
    return run;
}

// Sorts its own copy. An even count gives the upper of the two middle values: of 1, 2, 3, 4 it
// returns 3.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which chooses its platform plugin when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int64_t mib = 20;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a.startsWith(QStringLiteral("--size=")))
            mib = a.mid(7).toLongLong();
        else if (a.startsWith(QStringLiteral("--runs=")))
            runs = a.mid(7).toInt();
    }
    const int64_t size = mib << 20;
    QByteArray data(size, Qt::Uninitialized);
    // 131 is odd, so any 256 neighbours within a 4 KiB block hold every byte value once (0, 131,
    // 6, ...), and each block is shifted by one from the last: byte 4096 is 1 where byte 0 is 0.
    for (int64_t i = 0; i < size; ++i)
        data[qsizetype(i)] = char((i * 131 + i / 4096) & 0xFF);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("send.bin"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != size)
        return 1;
    // Closing flushes QFile's buffer, so the window finds the whole file on disk.
    f.close();

    std::vector<double> plain, window, medians, maxes;
    for (int r = 0; r < runs; ++r) {
        const double p = plainLoop(data);
        const WindowRun w = throughWindow(path, size);
        if (!w.ok) {
            std::fprintf(stderr, "run %d: the window's send did not finish\n", r + 1);
            return 1;
        }
        std::printf("run %d: plain write loop %.1f MB/s, window raw send %.1f MB/s (%.0f%%), answer median %.2f ms, "
                    "max %.2f ms (idle window before it: max %.2f ms)\n",
                    r + 1, p / 1e6, w.rate / 1e6, 100 * w.rate / p, w.answerMedianMs, w.answerMaxMs, w.idleMaxMs);
        std::fflush(stdout);
        plain.push_back(p);
        window.push_back(w.rate);
        medians.push_back(w.answerMedianMs);
        maxes.push_back(w.answerMaxMs);
    }
    // The share is the ratio of the two medians, not the median of the runs' shares, and the last
    // figure is the worst of all runs. Sizes are in MiB but rates in millions of bytes: 20 MiB in
    // one second prints as 21.0 MB/s.
    std::printf("median of %d runs (%lld MiB): plain %.1f MB/s, window %.1f MB/s (%.0f%%); answer median %.2f ms, "
                "worst max %.2f ms\n",
                runs, static_cast<long long>(mib), median(plain) / 1e6, median(window) / 1e6,
                100 * median(window) / median(plain), median(medians), *std::max_element(maxes.begin(), maxes.end()));
    return 0;
}
