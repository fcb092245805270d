// Receive throughput over a pseudo-terminal: the serial component (watcher
// thread -> input queue -> Read on the event loop thread, driven by OnRxChar)
// against a plain read() loop on the same kind of pty, in the same run.

#include "serial/ComPort.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFlood = std::size_t{64} * 1024 * 1024;

struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128];
        if (master < 0 || ::grantpt(master) || ::unlockpt(master) || ::ptsname_r(master, name, sizeof name))
            std::abort();
        slave = name;
    }
    ~Pty() { ::close(master); }
};

// Writes the flood into the master side, blocking as the line fills.
void flood(int master) {
    std::vector<char> chunk(65536);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 13);
    std::size_t done = 0;
    while (done < kFlood) {
        const ssize_t n = ::write(master, chunk.data(), std::min(chunk.size(), kFlood - done));
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            std::abort();
    }
}

void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Pty pty;
        const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &t);
        std::vector<char> buffer(65536);
        state.ResumeTiming();

        std::thread writer(flood, pty.master);
        std::size_t got = 0;
        while (got < kFlood) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                std::abort();
        }
        writer.join();

        state.PauseTiming();
        ::close(fd);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFlood));
}

void BM_ComPortRead(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Pty pty;
        quorvel::TComPort port;
        port.SetPort(QString::fromStdString(pty.slave));
        std::vector<char> buffer(65536);
        std::size_t got = 0;
        QObject::connect(&port, &quorvel::TComPort::OnRxChar, [&](int) {
            while (port.InputCount() > 0)
                got += static_cast<std::size_t>(port.Read(buffer.data(), static_cast<int>(buffer.size())));
            if (got >= kFlood)
                QCoreApplication::quit();
        });
        port.Open();
        state.ResumeTiming();

        std::thread writer(flood, pty.master);
        QCoreApplication::exec();
        writer.join();

        state.PauseTiming();
        port.Close();
        if (got != kFlood)
            state.SkipWithError("lost or extra bytes");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFlood));
}

// The machine is shared: many short repetitions, interleaved, compared by their medians.
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9);
BENCHMARK(BM_ComPortRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9);

// Keeps each benchmark's median bytes per second for the ratio at the end.
class RateReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median" && r.counters.count("bytes_per_second"))
                rates[r.run_name.function_name] = r.counters.at("bytes_per_second");
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Interleaved by default; flags given on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    double plain = 0, component = 0;
    for (const auto& [name, rate] : reporter.rates) {
        if (name == "BM_PlainRead")
            plain = rate;
        if (name == "BM_ComPortRead")
            component = rate;
    }
    if (plain > 0 && component > 0)
        std::printf("median: plain read() %.1f MB/s, component %.1f MB/s, ratio %.0f%%\n", plain / 1e6,
                    component / 1e6, 100.0 * component / plain);
    return 0;
}
