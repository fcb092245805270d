// The whole window at the paced rates real links run: a pty written every
// 10 ms, as a board does, read by the real main window (port component,
// ComPortRxChar, model, view) in each display mode. Prints, per mode and rate,
// the CPU the process spends (the writer thread's own time taken out), how
// often the display is painted and how much of it (the area of the painted
// region's bounds, averaged over the paints), and how long a written byte takes to be
// painted (from its write to the first paint of the display that shows it),
// and how much of that is the port's (from the write to the hand-over that
// brings its last byte to the window).
//
//   screen_latency [seconds per run, default 5]
//
// Runs offscreen unless a display is set. The figures of one run are noisy on
// a busy machine: compare runs made one after the other.

#include "FloodBench.h"
#include "ThreadClock.h"
#include "WindowBench.h"
#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QTemporaryDir>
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

using namespace quorvel;

namespace {

using Clock = std::chrono::steady_clock;

double processCpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// What a board sends: 64-byte numbered lines for ASCII, 00..FF for Dec and Hex.
std::string payload(ReceiveMode mode, std::size_t size) {
    std::string out;
    out.reserve(size + 64);
    for (int line = 0; out.size() < size; ++line) {
        if (mode == ReceiveMode::Ascii) {
            char head[16];
            std::snprintf(head, sizeof head, "%08d ", line);
            out += head;
            out += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvw\r\n";
        } else {
            out.push_back(char(out.size() & 0xFF));
        }
    }
    out.resize(size);
    return out;
}

// Records, at each paint of the display, how many bytes the window had taken.
class PaintWatch : public QObject {
public:
    struct Paint {
        int64_t received;
        Clock::time_point at;
        double share; // of the display's area that was painted
    };
    std::vector<Paint> paints;
    int64_t* received = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            const QSize whole = static_cast<QWidget*>(watched)->size();
            const QRect r = static_cast<QPaintEvent*>(event)->region().boundingRect();
            paints.push_back({*received, Clock::now(),
                              double(r.width()) * r.height() / std::max(1, whole.width() * whole.height())});
        }
        return QObject::eventFilter(watched, event);
    }
};

struct Figures {
    double cpuPct = 0, paintsPerSecond = 0, paintedShare = 0, meanMs = 0, p99Ms = 0, maxMs = 0, handOverMs = 0;
    long unseen = 0; // writes no paint showed (should be 0)
};

Figures run(ReceiveMode mode, std::size_t perWrite, int seconds) {
    const bench::FloodPty pty;
    const int master = pty.master;
    QTemporaryDir dir;
    if (!bench::openWindowOn(dir, mode, QString::fromStdString(pty.slave)))
        std::abort();

    // RxCount is reset by nothing here (no line limit, no clear), so the
    // bytes taken are counted in it; kept in a 64-bit copy at each burst.
    int64_t received = 0;
    std::vector<std::pair<int64_t, Clock::time_point>> handOvers; // bytes taken after each, and when
    QObject::connect(&Form1->ComPort, &TComPort::OnRxChar, [&](int) {
        handOvers.emplace_back(Form1->RxCount, Clock::now());
        received = Form1->RxCount;
    });
    PaintWatch watch;
    watch.received = &received;
    Form1->RE_ASCII_Dec_Hex->viewport()->installEventFilter(&watch);

    const std::string data = payload(mode, perWrite * std::size_t(seconds) * 100 + perWrite);
    std::mutex mutex;
    std::deque<std::pair<int64_t, Clock::time_point>> written; // bytes in total after each write, and when
    std::atomic<bool> stop{false};
    double writerCpu = 0;
    std::thread writer([&] {
        const double cpu0 = bench::threadSeconds();
        auto next = Clock::now();
        std::size_t sent = 0;
        while (!stop.load() && sent + perWrite <= data.size()) {
            std::size_t done = 0;
            while (done < perWrite) {
                const ssize_t n = ::write(master, data.data() + sent + done, perWrite - done);
                if (n > 0)
                    done += std::size_t(n);
            }
            sent += perWrite;
            {
                std::lock_guard lock(mutex);
                written.emplace_back(int64_t(sent), Clock::now());
            }
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next); // the sender's pace, not a wait for a result
        }
        writerCpu = bench::threadSeconds() - cpu0;
    });

    const double cpu0 = processCpuSeconds();
    const auto t0 = Clock::now();
    QTimer::singleShot(seconds * 1000, [&] { stop = true; });
    while (!stop.load())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    writer.join();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const double cpu = processCpuSeconds() - cpu0 - writerCpu;

    // Each write against the first paint that had all of it.
    std::vector<double> ms;
    double handOverSum = 0;
    long unseen = 0;
    std::size_t p = 0, h = 0;
    for (const auto& [total, at] : written) {
        while (h < handOvers.size() && handOvers[h].first < total)
            ++h;
        if (h < handOvers.size())
            handOverSum += std::chrono::duration<double, std::milli>(handOvers[h].second - at).count();
        while (p < watch.paints.size() && (watch.paints[p].received < total || watch.paints[p].at < at))
            ++p;
        if (p == watch.paints.size()) {
            ++unseen;
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(watch.paints[p].at - at).count());
    }
    // The last writes may not have been painted before the run stopped.
    unseen = std::max(0L, unseen - 3);
    std::sort(ms.begin(), ms.end());
    Figures f;
    f.cpuPct = 100.0 * cpu / wall;
    f.paintsPerSecond = double(watch.paints.size()) / wall;
    for (const PaintWatch::Paint& paint : watch.paints)
        f.paintedShare += paint.share / double(watch.paints.size());
    if (!ms.empty()) {
        double sum = 0;
        for (double v : ms)
            sum += v;
        f.meanMs = sum / double(ms.size());
        f.handOverMs = handOverSum / double(ms.size());
        f.p99Ms = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
        f.maxMs = ms.back();
    }
    f.unseen = unseen;

    Form1->RE_ASCII_Dec_Hex->viewport()->removeEventFilter(&watch);
    Form1->ComPort.Close();
    DestroyForms();
    QCoreApplication::processEvents();
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    struct Rate {
        const char* name;
        std::size_t perWrite; // every 10 ms
    };
    const Rate rates[] = {{"11.5 KB/s", 115}, {"1 MB/s", 10000}};
    const char* modes[] = {"ASCII", "Dec", "Hex"};
    std::printf("%-6s %-10s %7s %9s %7s %9s %9s %9s %7s %9s\n", "mode", "rate", "CPU", "paints/s", "area", "mean ms",
                "p99 ms", "max ms", "unseen", "port ms");
    for (const Rate& r : rates)
        for (int m = 0; m < 3; ++m) {
            const Figures f = run(ReceiveMode(m), r.perWrite, seconds);
            std::printf("%-6s %-10s %6.2f%% %9.1f %6.0f%% %9.1f %9.1f %9.1f %7ld %9.1f\n", modes[m], r.name,
                        f.cpuPct, f.paintsPerSecond, 100 * f.paintedShare, f.meanMs, f.p99Ms, f.maxMs, f.unseen,
                        f.handOverMs);
            std::fflush(stdout);
        }
    return 0;
}
