// The display's own share of a frame at the rate a 115200-baud board logs
// (11.5 KB/s, handed over every 40 ms: 460 bytes a frame), in each display
// mode: the bytes appended, the display scrolled to its end and the frame
// painted (offscreen), as the window does at every hand-over. What the X
// connection and the event loop add per frame is not in it (see README).
//
//   trickle_frames [--benchmark_filter=...]
//
// Per mode: the processor time of the thread per frame, median of five
// rounds of kFrames frames, each round on a fresh display shaped like the
// window's. The frames are painted back to back: the figure is the work of a
// frame, not the share of a core.

#include "ui/ReceiveView.h"

#include "ThreadClock.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <vector>

using namespace quorvel;
using quorvel::bench::threadSeconds;

namespace {

constexpr int kBytesPerFrame = 460;
constexpr int kFrames = 1500;
constexpr int kRounds = 5;

// A board's numbered log lines of 64 bytes, ended by CR LF.
QByteArray logLines(int64_t size) {
    QByteArray data;
    data.reserve(size + 64);
    for (int i = 1; data.size() < size; ++i)
        data += QByteArray::number(i).rightJustified(8, '0') +
                " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0\r\n";
    data.truncate(size);
    return data;
}

// Seconds of processor time per frame for one round.
double round(ReceiveMode mode, const QByteArray& data) {
    ReceiveView view;
    view.setGeometry(0, 0, 604, 366);
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setPixelSize(15);
    view.setFont(f);
    view.setMode(mode);
    if (mode == ReceiveMode::Ascii)
        view.setFontFamily(QStringLiteral("DejaVu Sans"));
    view.show();
    QCoreApplication::processEvents();
    const double cpu0 = threadSeconds();
    for (int i = 0; i < kFrames; ++i) {
        view.appendReceived(data.constData() + i * kBytesPerFrame, kBytesPerFrame, true, true);
        view.scrollToEnd();
        view.presentNow();
        view.viewport()->repaint();
    }
    return (threadSeconds() - cpu0) / kFrames;
}

void Trickle(benchmark::State& state, ReceiveMode mode) {
    const QByteArray data = logLines(int64_t(kBytesPerFrame) * kFrames);
    std::vector<double> perFrame;
    for (auto _ : state)
        for (int r = 0; r < kRounds; ++r)
            perFrame.push_back(round(mode, data));
    std::sort(perFrame.begin(), perFrame.end());
    state.counters["us_per_frame"] = perFrame[perFrame.size() / 2] * 1e6;
    // At 25 frames a second.
    state.counters["core_percent_at_25fps"] = perFrame[perFrame.size() / 2] * 25 * 100;
}
BENCHMARK_CAPTURE(Trickle, Ascii, ReceiveMode::Ascii)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Trickle, Dec, ReceiveMode::Dec)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Trickle, Hex, ReceiveMode::Hex)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
