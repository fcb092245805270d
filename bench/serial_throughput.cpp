// Receive throughput over a pseudo-terminal: the serial component (watcher
// thread -> input queue -> Read on the event loop thread, driven by OnRxChar)
// against a plain read() loop on the same kind of pty, in the same run.

#include "FloodBench.h"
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

// Shared by the writer and both readers, which stop by this count; it is 1024 chunks of 65536
// bytes.
constexpr std::size_t kFlood = std::size_t{64} * 1024 * 1024;

// Writes the flood into the master side, blocking as the line fills.
void flood(int master) {
    // Since 13 is odd, i * 13 runs through all 256 byte values every 256 bytes, and the pattern
    // continues without a break from one chunk to the next.
    std::vector<char> chunk(65536);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 13);
    quorvel::bench::writeRepeated(master, chunk.data(), chunk.size(), kFlood);
}

void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        quorvel::bench::FloodPty pty;
        const int fd = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        // Raw mode passes the bytes through unchanged, without echo, line editing or line end
        // translation.
        termios t{};
        ::tcgetattr(fd, &t);
        ::cfmakeraw(&t);
        // With a minimum of 1 and no timeout, read() blocks until a byte is there and then returns
        // what it has. A minimum of 0 would let it return at once with nothing, and the loop would
        // spin.
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        ::tcsetattr(fd, TCSANOW, &t);
        std::vector<char> buffer(65536);
        state.ResumeTiming();

        std::thread writer(flood, pty.master);
        std::size_t got = 0;
        while (got < kFlood) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            // An interrupted read is simply repeated. Any other error aborts the program, since
            // the writer is still running and may be blocked on a full line.
            if (n > 0)
                got += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR)
                std::abort();
        }
        // The writer uses the master descriptor, so it has to end before pty is destroyed.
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
        quorvel::bench::FloodPty pty;
        quorvel::TComPort port;
        port.SetPort(QString::fromStdString(pty.slave));
        std::vector<char> buffer(65536);
        std::size_t got = 0;
        // Connected before Open(), so that no delivery goes uncounted. The handler empties the
        // queue each time: 150000 waiting bytes would take reads of 65536, 65536 and 18928.
        QObject::connect(&port, &quorvel::TComPort::OnRxChar, [&](int) {
            while (port.InputCount() > 0)
                got += static_cast<std::size_t>(port.Read(buffer.data(), static_cast<int>(buffer.size())));
            if (got >= kFlood)
                QCoreApplication::quit();
        });
        port.Open();
        state.ResumeTiming();

        std::thread writer(flood, pty.master);
        // Delivers OnRxChar until the handler has counted the whole flood and calls quit().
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
// Real time is used because much of the work happens on other threads, which the main thread's CPU
// time would miss.
BENCHMARK(BM_ComPortRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(9);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorvel::bench::MedianRates reporter;
    quorvel::bench::runInterleaved(argc, argv, reporter);
    // A benchmark left out by a filter keeps 0, and the comparison is then not printed, which also
    // avoids a division by zero. Rates of 2000 and 1500 MB/s would print a ratio of 75%.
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
