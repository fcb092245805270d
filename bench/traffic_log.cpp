// Receive throughput through the traffic object with and without a raw log
// file running, over a pseudo-terminal, in the same run. The display sink
// appends to the receive text model in ASCII mode, as the window does, or
// only counts (the harder case for the log: nothing else costs time).
// The machine is shared, so besides the wall-clock rates the window thread's
// CPU time is printed: it is what the log adds to the receive path.

#include "FloodBench.h"
#include "core/ReceiveText.h"
#include "serial/ComPort.h"
#include "serial/LogFile.h"
#include "serial/Traffic.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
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

constexpr std::size_t kFlood = std::size_t{32} * 1024 * 1024;

void flood(int master) {
    std::vector<char> chunk(65536);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = (i % 61 == 60) ? '\n' : char('A' + i % 26);
    quorvel::bench::writeRepeated(master, chunk.data(), chunk.size(), kFlood);
}

struct CountingDisplay : quorvel::TrafficSink {
    int64_t bytes = 0;
    void received(const char*, int64_t n, int64_t) override { bytes += n; }
};

struct TextDisplay : quorvel::TrafficSink {
    quorvel::ReceiveText text;
    TextDisplay() {
        quorvel::ReceiveMetrics m;
        m.advance.fill(7 * quorvel::kSubPixel);
        m.wrapWidth = 800 * quorvel::kSubPixel;
        text.setMetrics(m);
        text.setMode(quorvel::ReceiveMode::Ascii);
    }
    void received(const char* data, int64_t n, int64_t) override { text.append(data, n, true, true); }
};

// range(0): 1 with the text model as display, 0 counting only; range(1): 1 with a raw log.
void BM_Flood(benchmark::State& state) {
    const bool textDisplay = state.range(0) != 0;
    const bool logging = state.range(1) != 0;
    QTemporaryDir dir(QStringLiteral("/var/tmp/quorvel-bench-XXXXXX"));
    for (auto _ : state) {
        state.PauseTiming();
        quorvel::bench::FloodPty pty;
        quorvel::TComPort port;
        port.SetPort(QString::fromStdString(pty.slave));
        quorvel::Traffic traffic(port);
        CountingDisplay counting;
        std::unique_ptr<TextDisplay> text = textDisplay ? std::make_unique<TextDisplay>() : nullptr;
        traffic.addSink(textDisplay ? static_cast<quorvel::TrafficSink*>(text.get()) : &counting);
        quorvel::LogFile log;
        if (logging) {
            log.start(dir.filePath(QStringLiteral("flood.bin")), {quorvel::LogForm::Raw, false, false});
            traffic.addSink(&log);
        }
        QObject::connect(&port, &quorvel::TComPort::OnRxChar, &traffic, [&](int) {
            traffic.readBurst();
            if (traffic.receivedTotal() >= int64_t(kFlood))
                QCoreApplication::quit();
        });
        port.Open();
        state.ResumeTiming();

        std::thread writer(flood, pty.master);
        QCoreApplication::exec();
        writer.join();
        log.stop();

        state.PauseTiming();
        port.Close();
        if (traffic.receivedTotal() != int64_t(kFlood))
            state.SkipWithError("lost or extra bytes");
        if (logging && QFileInfo(dir.filePath(QStringLiteral("flood.bin"))).size() != qint64(kFlood))
            state.SkipWithError("log incomplete");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFlood));
}

BENCHMARK(BM_Flood)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"text", "log"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    quorvel::bench::MedianRates reporter;
    quorvel::bench::runInterleaved(argc, argv, reporter);
    for (const char* display : {"text:0", "text:1"}) {
        const std::string without = std::string(display) + "/log:0", with = std::string(display) + "/log:1";
        if (reporter.rates.count(without) && reporter.rates.count(with))
            std::printf("median, %s: without log %.1f MB/s, with raw log %.1f MB/s, ratio %.0f%% (goal >= 90%%); "
                        "window thread CPU %.1f ms without, %.1f ms with the log\n",
                        display[5] == '1' ? "text model display" : "counting display", reporter.rates[without] / 1e6,
                        reporter.rates[with] / 1e6, 100.0 * reporter.rates[with] / reporter.rates[without],
                        reporter.cpuMs[without], reporter.cpuMs[with]);
    }
    return 0;
}
