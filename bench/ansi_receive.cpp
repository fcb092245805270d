// Received text with escape sequences and UTF-8, without the window.
//
//   ansi_receive [--benchmark_filter=...]
//
// Interpret/*  the escape interpreter alone on 64 MiB of plain text and of a
//              coloured log, as Latin-1 bytes and as UTF-16.
// Decode/*     the UTF-8 decoder alone on ASCII and on mixed UTF-8 text.
// Flood/*      64 MiB in 64 KiB bursts into the receive text model, the way the
//              display takes a flood: plain text with the interpreter off
//              (the model alone), plain and coloured text with it on
//              (interpreter, model, style runs), the coloured log into a
//              model that reads UTF-8 (characters laid out as they complete),
//              and the coloured
//              log's shown text alone with the interpreter off, rated per byte
//              of the log: the model's own share of the coloured flood.
// FloodRatio   the plain flood with the interpreter off against the coloured
//              flood with it on, timed alternately in the same run (best of
//              five each): `ratio` is coloured-on rate / plain-off rate by the
//              wall clock, `ratio_cpu` by the thread's processor time (the
//              figure to trust when other work shares the machine).

#include "core/AnsiInterpreter.h"
#include "core/ReceiveText.h"
#include "core/StyleRuns.h"
#include "core/Utf8Decoder.h"

#include "FloodTexts.h"
#include "ThreadClock.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>
#include <vector>

using namespace quorvel;
using namespace quorvel::bench;

namespace {

constexpr int64_t kFlood = int64_t(64) << 20;
constexpr int64_t kChunk = 64 << 10;

ReceiveMetrics windowMetrics() {
    ReceiveMetrics m;
    m.advance.fill(9 * kSubPixel);
    m.cell = 9 * kSubPixel;
    m.tabStop = 80 * kSubPixel;
    m.wrapWidth = 570 * kSubPixel;
    return m;
}

const QByteArray& plainData() {
    static const QByteArray d = plainText(kFlood);
    return d;
}
const QByteArray& colouredData() {
    static const QByteArray d = colouredLog(kFlood);
    return d;
}
// What the display shows of the coloured log: the same text without its
// sequences, for the model's own share of the coloured flood.
const QByteArray& colouredShown() {
    static const QByteArray d = [] {
        QByteArray shown = colouredData();
        AnsiInterpreter a;
        std::vector<StyleChange> changes;
        shown.resize(qsizetype(a.feed(shown.constData(), shown.size(), shown.data(), changes)));
        return shown;
    }();
    return d;
}

// --- parts alone ---------------------------------------------------------------

void Interpret(benchmark::State& state) {
    const QByteArray& data = state.range(0) ? colouredData() : plainData();
    std::vector<char> out(static_cast<size_t>(kChunk));
    std::vector<StyleChange> changes;
    int64_t shown = 0, changeCount = 0;
    for (auto _ : state) {
        AnsiInterpreter a;
        shown = changeCount = 0;
        for (int64_t i = 0; i < kFlood; i += kChunk) {
            changes.clear();
            shown += a.feed(data.constData() + i, std::min(kChunk, kFlood - i), out.data(), changes);
            changeCount += int64_t(changes.size());
        }
        benchmark::DoNotOptimize(shown);
    }
    state.counters["shown_per_byte"] = double(shown) / double(kFlood);
    state.counters["changes_per_KiB"] = double(changeCount) * 1024 / double(kFlood);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel(state.range(0) ? "coloured, Latin-1" : "plain, Latin-1");
}
BENCHMARK(Interpret)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Interpret16(benchmark::State& state) {
    const QByteArray& bytes = state.range(0) ? colouredData() : plainData();
    std::vector<char16_t> data(bytes.begin(), bytes.end());
    std::vector<char16_t> out(static_cast<size_t>(kChunk));
    std::vector<StyleChange> changes;
    for (auto _ : state) {
        AnsiInterpreter a;
        int64_t shown = 0;
        for (int64_t i = 0; i < kFlood; i += kChunk) {
            changes.clear();
            shown += a.feed(data.data() + i, std::min(kChunk, kFlood - i), out.data(), changes);
        }
        benchmark::DoNotOptimize(shown);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel(state.range(0) ? "coloured, UTF-16" : "plain, UTF-16");
}
BENCHMARK(Interpret16)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

void Decode(benchmark::State& state) {
    const QByteArray data = state.range(0) ? utf8Text(kFlood) : plainData();
    std::vector<char16_t> out(size_t(Utf8Decoder::maxOutput(kChunk)));
    int64_t units = 0;
    for (auto _ : state) {
        Utf8Decoder d;
        units = 0;
        for (int64_t i = 0; i < kFlood; i += kChunk)
            units += d.decode(data.constData() + i, std::min(kChunk, kFlood - i), out.data());
        benchmark::DoNotOptimize(units);
    }
    state.counters["units_per_byte"] = double(units) / double(kFlood);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel(state.range(0) ? "mixed UTF-8" : "ASCII");
}
BENCHMARK(Decode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the flood into the model ----------------------------------------------------

enum class Path { PlainOff, PlainOn, ColouredOn, ColouredUtf8On, ColouredShownOff };

struct FloodResult {
    double seconds;    // wall clock
    double cpuSeconds; // this thread's processor time: steady on a busy machine
    int64_t runs;
    int64_t modelBytes;
    int64_t runBytes;
};

// One flood through the path; the burst's shown text goes into the model in
// pieces cut at the style changes, so each run starts at the model position
// the change fell on (the model may join CR LF or drop CR, LF and NUL).
FloodResult flood(Path path) {
    const QByteArray& data = path == Path::PlainOff || path == Path::PlainOn ? plainData()
                             : path == Path::ColouredShownOff                ? colouredShown()
                                                                             : colouredData();
    const int64_t size = data.size();
    ReceiveText text;
    text.setMode(ReceiveMode::Ascii);
    text.setMetrics(windowMetrics());
    if (path == Path::ColouredUtf8On)
        text.setEncoding(TextEncoding::Utf8);
    StyleRuns runs;
    AnsiInterpreter ansi;
    std::vector<char> out(static_cast<size_t>(kChunk));
    std::vector<StyleChange> changes;
    QElapsedTimer timer;
    timer.start();
    const double cpu0 = threadSeconds();
    for (int64_t i = 0; i < size; i += kChunk) {
        const char* burst = data.constData() + i;
        const int64_t n = std::min(kChunk, size - i);
        if (path == Path::PlainOff || path == Path::ColouredShownOff) {
            text.append(burst, n, true, true);
            continue;
        }
        changes.clear();
        // The model keeps the shown bytes in either encoding.
        const int64_t shown = ansi.feed(burst, n, out.data(), changes);
        int64_t from = 0;
        for (const StyleChange& c : changes) {
            text.append(out.data() + from, c.at - from, true, true);
            runs.add(text.length(), c.style);
            from = c.at;
        }
        text.append(out.data() + from, shown - from, true, true);
    }
    benchmark::DoNotOptimize(text.rowCount());
    return {double(timer.nsecsElapsed()) / 1e9, threadSeconds() - cpu0, int64_t(runs.size()),
            text.memoryBytes(), runs.memoryBytes()};
}

const char* pathName(Path p) {
    switch (p) {
    case Path::PlainOff:
        return "plain, interpreter off";
    case Path::PlainOn:
        return "plain, interpreter on";
    case Path::ColouredOn:
        return "coloured log, interpreter on";
    case Path::ColouredUtf8On:
        return "coloured log, interpreter on, read as UTF-8";
    default:
        return "coloured log's shown text alone, interpreter off (rate per byte of the log)";
    }
}

void Flood(benchmark::State& state) {
    const auto path = Path(state.range(0));
    FloodResult r{};
    for (auto _ : state) {
        r = flood(path);
        state.SetIterationTime(r.seconds);
        state.counters["cpu_MBps"] = double(kFlood) / r.cpuSeconds / 1e6;
    }
    state.counters["style_runs"] = double(r.runs);
    state.counters["model_heap_per_byte"] = double(r.modelBytes) / double(kFlood);
    state.counters["runs_heap_per_byte"] = double(r.runBytes) / double(kFlood);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel(pathName(path));
}
BENCHMARK(Flood)->DenseRange(0, 4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();

void FloodRatio(benchmark::State& state) {
    double plain = 1e9, coloured = 1e9, plainCpu = 1e9, colouredCpu = 1e9;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            const FloodResult p = flood(Path::PlainOff);
            const FloodResult c = flood(Path::ColouredOn);
            plain = std::min(plain, p.seconds);
            coloured = std::min(coloured, c.seconds);
            plainCpu = std::min(plainCpu, p.cpuSeconds);
            colouredCpu = std::min(colouredCpu, c.cpuSeconds);
        }
    }
    state.counters["plain_off_MBps"] = double(kFlood) / plain / 1e6;
    state.counters["coloured_on_MBps"] = double(kFlood) / coloured / 1e6;
    state.counters["ratio"] = plain / coloured;
    state.counters["plain_off_cpu_MBps"] = double(kFlood) / plainCpu / 1e6;
    state.counters["coloured_on_cpu_MBps"] = double(kFlood) / colouredCpu / 1e6;
    state.counters["ratio_cpu"] = plainCpu / colouredCpu;
}
BENCHMARK(FloodRatio)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
