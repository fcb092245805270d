// The ASCII display under a flood, through ReceiveView::appendReceived with
// its frames painted (offscreen), the way the window takes a flood.
//
//   view_flood [--benchmark_filter=...] [--size=MiB]
//
// Colours     a coloured log with the escape interpreter on against plain
//             text of the same length with it off, timed alternately in the
//             same run (five rounds each, medians): `ratio` is coloured-on
//             rate / plain-off rate by the wall clock, `ratio_cpu` by the
//             thread's processor time (steadier when other work shares the
//             machine). The goal is a ratio of 0.80 or more.
// Encodings   mixed UTF-8 text (mostly ASCII, degree signs, umlauts, check
//             marks, emoji) read as UTF-8 against the same bytes read as
//             Latin-1, the interpreter on as by default, alternately, five
//             rounds each; also the model's heap per received byte.
// SentData    "Show sent data in the display": the same received flood in
//             Hex and in ASCII with a sent line (8 bytes) shown after every
//             64 KiB chunk against none, alternately, five rounds each: the
//             received path takes no notice of sent data, so `ratio` (rate
//             with sent data / rate without) should stay near 1, the sent
//             rows painted in their colour included.
//
// A frame is painted whenever 33 ms passed since the last one, as the
// display does, so a slow paint path costs here as it does in the window.

#include "ui/ReceiveView.h"

#include "FloodTexts.h"
#include "ThreadClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <vector>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

int64_t floodBytes = int64_t(64) << 20;
constexpr int64_t kChunk = 64 << 10;
constexpr int kFrameMillis = 33;
constexpr int kRounds = 5;

struct Run {
    double seconds;
    double cpuSeconds;
    int frames;
    double heapPerByte;
};

// One flood into a fresh display shaped like the window's.
Run flood(const QByteArray& data, bool interpret, TextEncoding encoding, ReceiveMode mode = ReceiveMode::Ascii,
          bool sentLines = false) {
    ReceiveView view;
    view.setGeometry(0, 0, 604, 366);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(15);
    view.setFont(f);
    view.setMode(mode);
    view.setInterpretEscapes(interpret);
    view.setTextEncoding(encoding);
    view.show();
    QCoreApplication::processEvents();

    int frames = 0;
    QElapsedTimer wall, frame;
    wall.start();
    frame.start();
    const double cpu0 = threadSeconds();
    for (int64_t i = 0; i < data.size(); i += kChunk) {
        view.appendReceived(data.constData() + i, std::min<int64_t>(kChunk, data.size() - i), true, true);
        if (sentLines)
            view.appendSent("AT+GMR\r\n", 8, true, true);
        view.scrollToEnd();
        if (frame.elapsed() >= kFrameMillis || i + kChunk >= data.size()) {
            view.presentNow();
            view.viewport()->repaint();
            ++frames;
            frame.restart();
        }
    }
    const Run r{double(wall.nsecsElapsed()) / 1e9, threadSeconds() - cpu0, frames,
                double(view.model().memoryBytes()) / double(data.size())};
    benchmark::DoNotOptimize(view.model().rowCount());
    return r;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Pair {
    std::vector<double> a, aCpu, b, bCpu;
    Run lastA{}, lastB{};
};

// The two floods, one after the other, kRounds times.
template <class A, class B> Pair alternate(A&& runA, B&& runB) {
    Pair p;
    for (int round = 0; round < kRounds; ++round) {
        p.lastA = runA();
        p.lastB = runB();
        p.a.push_back(p.lastA.seconds);
        p.aCpu.push_back(p.lastA.cpuSeconds);
        p.b.push_back(p.lastB.seconds);
        p.bCpu.push_back(p.lastB.cpuSeconds);
    }
    return p;
}

double mbps(int64_t bytes, double seconds) {
    return double(bytes) / seconds / 1e6;
}

void Colours(benchmark::State& state) {
    const QByteArray plain = plainText(floodBytes);
    const QByteArray coloured = colouredLog(floodBytes);
    Pair p;
    for (auto _ : state)
        p = alternate([&] { return flood(plain, false, TextEncoding::Latin1); },
                      [&] { return flood(coloured, true, TextEncoding::Latin1); });
    const double plainS = median(p.a), colouredS = median(p.b);
    state.counters["plain_off_MBps"] = mbps(floodBytes, plainS);
    state.counters["coloured_on_MBps"] = mbps(floodBytes, colouredS);
    state.counters["ratio"] = plainS / colouredS;
    state.counters["plain_off_cpu_MBps"] = mbps(floodBytes, median(p.aCpu));
    state.counters["coloured_on_cpu_MBps"] = mbps(floodBytes, median(p.bCpu));
    state.counters["ratio_cpu"] = median(p.aCpu) / median(p.bCpu);
    state.counters["frames"] = p.lastB.frames;
    state.SetLabel("coloured log, interpreter on / plain text, interpreter off");
}
BENCHMARK(Colours)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Encodings(benchmark::State& state) {
    const QByteArray mixed = utf8Text(floodBytes);
    Pair p;
    for (auto _ : state)
        p = alternate([&] { return flood(mixed, true, TextEncoding::Latin1); },
                      [&] { return flood(mixed, true, TextEncoding::Utf8); });
    const double latin1S = median(p.a), utf8S = median(p.b);
    state.counters["latin1_MBps"] = mbps(floodBytes, latin1S);
    state.counters["utf8_MBps"] = mbps(floodBytes, utf8S);
    state.counters["ratio"] = latin1S / utf8S;
    state.counters["latin1_cpu_MBps"] = mbps(floodBytes, median(p.aCpu));
    state.counters["utf8_cpu_MBps"] = mbps(floodBytes, median(p.bCpu));
    state.counters["ratio_cpu"] = median(p.aCpu) / median(p.bCpu);
    state.counters["latin1_heap_per_byte"] = p.lastA.heapPerByte;
    state.counters["utf8_heap_per_byte"] = p.lastB.heapPerByte;
    state.SetLabel("mixed UTF-8 text read as UTF-8 / as Latin-1");
}
BENCHMARK(Encodings)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void SentData(benchmark::State& state) {
    const QByteArray plain = plainText(floodBytes);
    const auto mode = ReceiveMode(state.range(0));
    Pair p;
    for (auto _ : state)
        p = alternate([&] { return flood(plain, true, TextEncoding::Latin1, mode, false); },
                      [&] { return flood(plain, true, TextEncoding::Latin1, mode, true); });
    state.counters["received_only_MBps"] = mbps(floodBytes, median(p.a));
    state.counters["with_sent_MBps"] = mbps(floodBytes, median(p.b));
    state.counters["ratio"] = median(p.a) / median(p.b);
    state.counters["ratio_cpu"] = median(p.aCpu) / median(p.bCpu);
    state.SetLabel(mode == ReceiveMode::Hex ? "hex" : "ascii");
}
BENCHMARK(SentData)
    ->Arg(int(ReceiveMode::Hex))
    ->Arg(int(ReceiveMode::Ascii))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--size=", 7) == 0) {
            floodBytes = int64_t(std::max(1, std::atoi(argv[i] + 7))) << 20;
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            --i;
        }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
