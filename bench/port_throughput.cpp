// Receive throughput through the port component (watcher thread -> input
// queue -> Read on the event loop thread, driven by OnRxChar) for three kinds
// of port in the same run: loop:// (written through the component itself),
// rfc2217:// against the tests' own server on localhost (data with IAC
// doubled, as a server sends it), and a pty flooded from its master side.

#include "FloodBench.h"
#include "FakePortServer.h"
#include "serial/ComPort.h"

#include <QCoreApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kChunk = std::size_t{1} * 1024 * 1024;
constexpr std::size_t kChunks = 64;
constexpr std::size_t kFlood = kChunk * kChunks;

std::string pattern() {
    std::string s(kChunk, '\0');
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<char>(i * 13 + i / 4093); // every byte value, 0xFF included
    return s;
}

// Runs the event loop until the port has handed over `total` bytes.
std::size_t receiveAll(quorvel::TComPort& port, std::size_t total) {
    std::vector<char> buffer(65536);
    std::size_t got = 0;
    QObject::connect(&port, &quorvel::TComPort::OnRxChar, [&](int) {
        while (port.InputCount() > 0)
            got += static_cast<std::size_t>(port.Read(buffer.data(), static_cast<int>(buffer.size())));
        if (got >= total)
            QCoreApplication::quit();
    });
    QCoreApplication::exec();
    return got;
}

void BM_Loop(benchmark::State& state) {
    const std::string chunk = pattern();
    for (auto _ : state) {
        state.PauseTiming();
        quorvel::TComPort port;
        port.SetPort(QStringLiteral("loop://"));
        port.Open();
        std::size_t sent = 0;
        // Writes from the event loop, between deliveries, as the window would.
        QTimer writer;
        QObject::connect(&writer, &QTimer::timeout, [&] {
            if (sent == kChunks) {
                writer.stop();
                return;
            }
            port.Write(chunk.data(), static_cast<int>(chunk.size()));
            ++sent;
        });
        state.ResumeTiming();
        writer.start(0);
        const std::size_t got = receiveAll(port, kFlood);
        state.PauseTiming();
        port.Close();
        if (got != kFlood)
            state.SkipWithError("lost or extra bytes");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFlood));
}

void BM_Rfc2217(benchmark::State& state) {
    std::string wire;
    const std::string chunk = pattern();
    for (char c : chunk) {
        wire.push_back(c);
        if (static_cast<unsigned char>(c) == 0xFF)
            wire.push_back(c);
    }
    for (auto _ : state) {
        state.PauseTiming();
        quorvel::test::FakePortServer server;
        quorvel::TComPort port;
        port.SetPort(QString::fromStdString(server.url()));
        port.Open();
        state.ResumeTiming();
        std::thread flood([&] {
            for (std::size_t i = 0; i < kChunks; ++i)
                server.sendRaw(wire);
        });
        const std::size_t got = receiveAll(port, kFlood);
        flood.join();
        state.PauseTiming();
        port.Close();
        if (got != kFlood)
            state.SkipWithError("lost or extra bytes");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFlood));
}

void BM_Pty(benchmark::State& state) {
    const std::string chunk = pattern();
    for (auto _ : state) {
        state.PauseTiming();
        quorvel::bench::FloodPty pty;
        quorvel::TComPort port;
        port.SetPort(QString::fromStdString(pty.slave));
        port.Open();
        state.ResumeTiming();
        std::thread flood([&] { quorvel::bench::writeRepeated(pty.master, chunk.data(), chunk.size(), kFlood); });
        const std::size_t got = receiveAll(port, kFlood);
        flood.join();
        state.PauseTiming();
        port.Close();
        if (got != kFlood)
            state.SkipWithError("lost or extra bytes");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFlood));
}

// The machine is shared: several short repetitions, interleaved, compared by their medians.
BENCHMARK(BM_Loop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_Rfc2217)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);
BENCHMARK(BM_Pty)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(7);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorvel::bench::MedianRates reporter;
    quorvel::bench::runInterleaved(argc, argv, reporter);
    auto rate = [&](const char* name) {
        const auto it = reporter.rates.find(name);
        return it == reporter.rates.end() ? 0.0 : it->second / 1e6;
    };
    std::printf("median through the component: loop:// %.1f MB/s, rfc2217:// on localhost %.1f MB/s, pty %.1f MB/s\n",
                rate("BM_Loop"), rate("BM_Rfc2217"), rate("BM_Pty"));
    return 0;
}
