// The receive display under a flood.
//
//   receive_display [--benchmark_filter=...]
//
// Model/*     64 MiB through the receive text model in each mode: MB/s and heap
//             bytes per received byte.
// ModelBesideAColumn  the same in ASCII with rows also laid out at a
//             narrower shown width (the arrival column).
// View/*      64 MiB through the view with a forced paint after every 50 ms
//             worth of chunks: MB/s and the cost of one paint.
// Mark/*      marking a 10 MB display with a few tokens.
// Pty/*       64 MiB over a pty: a plain read() loop, then the real main window
//             (port component, ComPortRxChar, model, view) in each mode, with
//             the window's answer time measured by a pinging thread and the
//             process's resident memory per received byte.
//
// Runs offscreen unless a display is set.

#include "WindowBench.h"
#include "core/MarkSearch.h"
#include "core/MarkTokens.h"
#include "core/ReceiveText.h"
#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <pty.h>
#include <random>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorvel;

namespace {

// The flood splits into exactly 1024 chunks of 64 KiB. The append loops still clamp the last chunk
// with std::min, so a flood size that is not a multiple of kChunk would not read past the data.
constexpr int64_t kFlood = int64_t(64) << 20;
constexpr int64_t kChunk = 64 << 10;

// Text lines for ASCII, every byte value for Dec/Hex.
QByteArray floodData(ReceiveMode mode, int64_t size) {
    // The array starts uninitialized, so both branches below have to write every byte. The fixed
    // seed gives the same bytes in each run, which keeps runs comparable.
    QByteArray data(size, Qt::Uninitialized);
    std::mt19937 rng(7);
    if (mode == ReceiveMode::Ascii) {
        static const char words[] = "the quick brown fox jumps over a lazy dog 0123456789 ";
        qsizetype col = 0;
        for (qsizetype i = 0; i < size; ++i) {
            // A new limit is drawn for each character, so a line ends somewhere from 60 to 89
            // columns: at column 60 only if the draw is 0, at column 89 whatever the draw, since
            // 60 + 29 is the highest limit.
            if (col >= 60 + qsizetype(rng() % 30)) {
                // A line end takes two bytes, hence the extra step of i. If only one byte is left,
                // a lone line feed is written, so the data never ends in half a pair.
                data[i] = i + 1 < size ? '\r' : '\n';
                if (++i < size)
                    data[i] = '\n';
                col = 0;
                continue;
            }
            // The characters are picked singly, not as words. The subtracted 1 leaves out the
            // string's terminating zero.
            data[i] = words[rng() % (sizeof words - 1)];
            ++col;
        }
    } else {
        for (qsizetype i = 0; i < size; ++i)
            data[i] = char(rng());
    }
    return data;
}

// Takes the second field of statm, the resident size in pages, and scales it by the page size.
// Both values stay 0 if the file cannot be read.
int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

const char* modeName(ReceiveMode m) {
    return m == ReceiveMode::Ascii ? "ascii" : m == ReceiveMode::Dec ? "dec" : "hex";
}

// Every character gets the same advance, so the layout does not depend on installed fonts. At 9
// units each, 63 characters (567) fit into the width of 570, so most of the 60 to 89 column lines
// of the ASCII flood are wider than a row.
ReceiveMetrics windowMetrics() {
    ReceiveMetrics m;
    m.advance.fill(9 * kSubPixel);
    m.cell = 9 * kSubPixel;
    m.tabStop = 80 * kSubPixel;
    m.wrapWidth = 570 * kSubPixel;
    return m;
}

// --- the model alone ------------------------------------------------------------

void Model(benchmark::State& state) {
    const auto mode = ReceiveMode(state.range(0));
    // Built before the loop so that generating the data is not timed.
    const QByteArray data = floodData(mode, kFlood);
    for (auto _ : state) {
        // Each iteration starts from an empty model, otherwise the heap figure would include text
        // from the iteration before.
        ReceiveText text;
        text.setMode(mode);
        text.setMetrics(windowMetrics());
        for (int64_t i = 0; i < kFlood; i += kChunk)
            text.append(data.constData() + i, std::min(kChunk, kFlood - i), true, true);
        benchmark::DoNotOptimize(text.rowCount());
        state.counters["heap_per_byte"] = double(text.memoryBytes()) / double(kFlood);
        state.counters["rows"] = double(text.rowCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel(modeName(mode));
}
BENCHMARK(Model)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// ASCII with a column left of the text: the rows are also laid out at the
// narrower shown width, a second row index beside the counting one.
void ModelBesideAColumn(benchmark::State& state) {
    const QByteArray data = floodData(ReceiveMode::Ascii, kFlood);
    for (auto _ : state) {
        ReceiveText text;
        text.setMode(ReceiveMode::Ascii);
        // The second argument is the narrower shown width: 470 units against 570, or 52 characters
        // of 9 units against 63.
        text.setMetrics(windowMetrics(), windowMetrics().wrapWidth - 100 * kSubPixel);
        for (int64_t i = 0; i < kFlood; i += kChunk)
            text.append(data.constData() + i, std::min(kChunk, kFlood - i), true, true);
        benchmark::DoNotOptimize(text.rowCount());
        state.counters["heap_per_byte"] = double(text.memoryBytes()) / double(kFlood);
        state.counters["rows"] = double(text.rowCount());
        // Counted at the shown width, so it can be set against the rows counter above.
        state.counters["shown_rows"] = double(text.layoutRowCount());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel("ascii");
}
BENCHMARK(ModelBesideAColumn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- the view with its paints ---------------------------------------------------

std::unique_ptr<ReceiveView> windowLikeView(ReceiveMode mode) {
    // The view has to be shown, because Qt ignores a repaint of a hidden widget and the paint
    // times would then measure nothing.
    auto view = std::make_unique<ReceiveView>();
    view->setGeometry(0, 0, 604, 366);
    QFont f(QString::fromLatin1(mode == ReceiveMode::Ascii ? "DejaVu Sans" : "DejaVu Sans Mono"));
    f.setPixelSize(15);
    view->setFont(f);
    view->setMode(mode);
    view->show();
    return view;
}

void View(benchmark::State& state) {
    const auto mode = ReceiveMode(state.range(0));
    const QByteArray data = floodData(mode, kFlood);
    for (auto _ : state) {
        auto view = windowLikeView(mode);
        // Handles the events left from showing the view before the burst clock starts, so they do
        // not fall into the first burst.
        QCoreApplication::processEvents();
        std::vector<double> paints;
        QElapsedTimer burst;
        burst.start();
        for (int64_t i = 0; i < kFlood; i += kChunk) {
            view->appendReceived(data.constData() + i, std::min(kChunk, kFlood - i), true, true);
            // The second condition forces a paint after the last chunk. This also guarantees at
            // least one entry in paints, which the median and maximum below rely on.
            if (burst.elapsed() >= 50 || i + kChunk >= kFlood) {
                view->scrollToEnd();
                QElapsedTimer p;
                p.start();
                // repaint() paints before it returns, so the timer around it covers the whole
                // paint. update() would only queue one.
                view->viewport()->repaint();
                paints.push_back(double(p.nsecsElapsed()) / 1e6);
                // Restarted after the paint, so the 50 ms count appending only and a slow paint
                // does not bring the next one forward.
                burst.restart();
            }
        }
        std::sort(paints.begin(), paints.end());
        state.counters["paints"] = double(paints.size());
        state.counters["paint_median_ms"] = paints[paints.size() / 2];
        state.counters["paint_max_ms"] = paints.back();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel(modeName(mode));
}
BENCHMARK(View)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- marking --------------------------------------------------------------------

void Mark(benchmark::State& state) {
    const auto mode = ReceiveMode(state.range(0));
    const int64_t chars = 10'000'000;
    // The size is fixed in displayed characters, so the modes that show several characters per
    // byte get proportionally fewer bytes.
    const int64_t bytes = mode == ReceiveMode::Ascii ? chars : chars / groupChars(mode);
    const QByteArray data = floodData(mode, bytes);
    // Filled once, outside the loop: only the search is timed.
    ReceiveText text;
    text.setMode(mode);
    text.append(data.constData(), data.size(), true, true);
    const QStringList tokens = splitMarkTokens(mode == ReceiveMode::Ascii ? QStringLiteral("fox \"a l\" 789")
                                               : mode == ReceiveMode::Dec ? QStringLiteral("065 255,\"0 1\"")
                                                                          : QStringLiteral("0D 0A FF"));
    size_t ranges = 0;
    for (auto _ : state) {
        const MarkRanges marks = findMarks(text, tokens, mode == ReceiveMode::Ascii);
        ranges = marks.size();
        benchmark::DoNotOptimize(ranges);
    }
    state.counters["display_chars"] = double(text.length());
    state.counters["ranges"] = double(ranges);
    state.counters["range_bytes"] = double(ranges * sizeof(MarkRange));
    // Counts displayed characters rather than received bytes, so the rate reported here is not
    // comparable with those of Model and View.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.length());
    state.SetLabel(modeName(mode));
}
BENCHMARK(Mark)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- over a pty -------------------------------------------------------------------

struct Pty {
    // -1 means not open, and the destructor skips such a descriptor.
    int master = -1, slave = -1;
    std::string name;
    Pty() {
        char buf[128];
        // The name stays empty if no pty could be opened.
        if (::openpty(&master, &slave, buf, nullptr, nullptr) == 0)
            name = buf;
        // Without raw mode the terminal would echo, translate line ends, act on control bytes and
        // hold input back until a line is complete, so the flood would not arrive byte for byte.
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

// A write may take fewer bytes than asked, so the position advances by what was really written.
void writeAll(int fd, const QByteArray& data) {
    for (qsizetype done = 0; done < data.size();) {
        const ssize_t n =
            ::write(fd, data.constData() + done, size_t(std::min<qsizetype>(kChunk, data.size() - done)));
        if (n <= 0)
            return;
        done += n;
    }
}

void PtyPlainRead(benchmark::State& state) {
    const QByteArray data = floodData(ReceiveMode::Dec, kFlood);
    for (auto _ : state) {
        Pty pty;
        // The writer needs its own thread: a pty buffers far less than the flood, so writing it
        // all before reading would block for good.
        std::thread writer([&] { writeAll(pty.master, data); });
        std::vector<char> buf(kChunk);
        int64_t got = 0;
        // Ends by count, because the pty stays open and no end of file marks the end of the data.
        while (got < kFlood) {
            const ssize_t n = ::read(pty.slave, buf.data(), buf.size());
            if (n <= 0)
                break;
            got += n;
        }
        // The thread uses pty and data by reference, so it has to finish before pty goes out of
        // scope.
        writer.join();
        benchmark::DoNotOptimize(got);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
}
BENCHMARK(PtyPlainRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Posts a ping to the window thread every 10 ms and records how long each took to run.
class Pinger {
public:
    // The thread starts in the constructor body, after all members are initialized. Started from
    // the initializer list, it could run before mutex_ and delays_ exist.
    Pinger() {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                const auto sent = std::chrono::steady_clock::now();
                // The call waits in the window thread's queue behind whatever runs there, and that
                // wait is the answer time. Pings do not wait for each other: if the window is busy
                // for 100 ms, about ten pile up, with delays from roughly 100 ms downwards.
                QMetaObject::invokeMethod(
                    qApp,
                    [this, sent] {
                        const double ms =
                            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent)
                                .count();
                        std::lock_guard lock(mutex_);
                        delays_.push_back(ms);
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(10)); // the ping period, not a wait for a result
            }
        });
    }
    ~Pinger() { stopNow(); }
    void stopNow() {
        stop_ = true;
        // The check lets the destructor call this again after an explicit stop.
        if (thread_.joinable())
            thread_.join();
    }
    std::vector<double> delays() {
        std::lock_guard lock(mutex_);
        // Sorts a copy, so callers can take the median by index and the maximum from the back.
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

void PtyWindow(benchmark::State& state) {
    const auto mode = ReceiveMode(state.range(0));
    const QByteArray data = floodData(mode, kFlood);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        Pty pty;
        if (!quorvel::bench::openWindowOn(dir, mode, QString::fromStdString(pty.name))) {
            state.SkipWithError("the port did not open");
            DestroyForms();
            break;
        }
        ::close(pty.slave); // the component holds its own descriptor
        // Keeps ~Pty from closing this number a second time, when it may already belong to another
        // open file.
        pty.slave = -1;
        Form1->ButtonLoeschen->click();
        const int64_t rssBefore = residentBytes();
        state.ResumeTiming();

        Pinger pinger;
        std::thread writer([&] { writeAll(pty.master, data); });
        // Sleeps until events arrive, then checks the count again. The pings wake this loop too.
        while (Form1->RxCount < kFlood)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        writer.join();

        state.PauseTiming();
        // Stops new pings before the delays are read. Pings still queued now are missing from the
        // figures.
        pinger.stopNow();
        const int64_t rssAfter = residentBytes();
        const auto delays = pinger.delays();
        state.counters["answer_median_ms"] = delays.empty() ? 0 : delays[delays.size() / 2];
        state.counters["answer_max_ms"] = delays.empty() ? 0 : delays.back();
        // The flood data was allocated before the first reading, so it does not count as growth.
        state.counters["rss_per_byte"] = double(rssAfter - rssBefore) / double(kFlood);
        state.counters["model_heap_per_byte"] =
            double(Form1->RE_ASCII_Dec_Hex->model().memoryBytes()) / double(kFlood);
        // The model's memory is read above because the forms are gone after DestroyForms().
        Form1->ComPort.Close();
        DestroyForms();
        // Runs the pings still queued. They hold a pointer to pinger, so this has to happen before
        // it is destroyed at the end of the iteration.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFlood);
    state.SetLabel(modeName(mode));
}
BENCHMARK(PtyWindow)->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    // Has to be set before QApplication is constructed, which is when Qt chooses its platform
    // plugin. A platform set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
