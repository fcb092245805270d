// What an open plot costs the receive path: a flood of 4-value text lines
// ("a:12.345,b:-6.78,c:901.2,d:3\r\n") from a pseudo-terminal through the
// whole main window (display in ASCII mode), with the plot window closed and
// open, interleaved in the same run; medians of the repetitions. With the
// plot open its intake copies each burst and parses it on its own thread, and
// the window repaints the plot 30 times a second (offscreen). Goal: the rate
// with the plot at least 80% of the rate without. Printed besides: the window
// thread's CPU time, and that the plot kept up (samples parsed, bytes it had
// to drop).

#include "FloodBench.h"
#include "ThreadClock.h"
#include "WindowBench.h"
#include "serial/PlotIntake.h"
#include "ui/PlotWindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace quorvel;

constexpr int64_t kFlood = int64_t{16} << 20;

QByteArray floodLines() {
    QByteArray data;
    data.reserve(kFlood + 64);
    for (int i = 0; data.size() < kFlood; ++i)
        data += "a:" + QByteArray::number(i % 1000 * 0.37, 'f', 3) + ",b:-" + QByteArray::number(i % 97) +
                ".78,c:" + QByteArray::number(i % 5000 * 0.11, 'f', 1) + ",d:" + QByteArray::number(i % 7) +
                "\r\n";
    data.truncate(kFlood);
    return data;
}

std::map<std::string, double> windowCpuMs;
std::map<std::string, std::string> plotState;

void Flood(benchmark::State& state) {
    static const QByteArray data = floodLines();
    const bool plot = state.range(0) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        bench::FloodPty pty;
        if (!bench::openWindowOn(dir, ReceiveMode::Ascii, QString::fromStdString(pty.slave))) {
            state.SkipWithError("the port did not open");
            DestroyForms();
            break;
        }
        if (plot)
            ShowPlotWindow(*Form1);
        QCoreApplication::processEvents();
        const double cpu0 = bench::threadSeconds();
        state.ResumeTiming();

        std::thread writer(
            [&] { bench::writeRepeated(pty.master, data.constData(), size_t(data.size()), kFlood); });
        while (Form1->traffic.receivedTotal() < kFlood)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        writer.join();

        state.PauseTiming();
        const std::string key = plot ? "plot:1" : "plot:0";
        windowCpuMs[key] += (bench::threadSeconds() - cpu0) * 1000;
        if (plot) {
            PlotWindow* w = plotWindowOf(*Form1, false);
            w->intake().drain();
            const int64_t samples = w->intake().withStore([](const PlotStore& s) { return s.samples(); });
            plotState[key] = std::to_string(samples) + " lines parsed, " +
                             std::to_string(w->intake().droppedBytes()) + " bytes dropped";
        }
        Form1->ComPort.Close();
        DestroyForms();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
}
BENCHMARK(Flood)
    ->ArgName("plot")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::MedianRates reporter;
    bench::runInterleaved(argc, argv, reporter);
    if (reporter.rates.count("plot:0") && reporter.rates.count("plot:1"))
        std::printf(
            "median: without the plot %.1f MB/s, with it open %.1f MB/s, ratio %.0f%% (goal >= 80%%); "
            "window thread CPU %.0f ms without, %.0f ms with (all runs); last run with the plot: %s\n",
            reporter.rates["plot:0"] / 1e6, reporter.rates["plot:1"] / 1e6,
            100.0 * reporter.rates["plot:1"] / reporter.rates["plot:0"], windowCpuMs["plot:0"],
            windowCpuMs["plot:1"], plotState["plot:1"].c_str());
    return 0;
}
