// The floor under the program's CPU at a trickle: what a bare Qt Widgets
// window of the main window's size pays on this machine and X server for the
// frames alone, at the program's pace (one hand-over every 40 ms, woken from
// another thread, as the port's watcher wakes the window). Each frame scrolls
// an area the size of the receive display by `rows` text rows and fills the
// rows that came in, as the display does, and with --counter sets a read-only
// line edit made like the RX counter; apart from its digits nothing is read,
// laid out or drawn as text.
//
//   frame_floor [seconds, default 20] [rows, default 7] [--counter]
//
// Needs an X display (run it under Xvfb as bench/peer_runs.sh runs the
// program); prints the process's CPU over the run, 100 = one core.
// 7 rows is what 11.5 KB/s of 64-byte log lines brings in 40 ms in ASCII.

#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

constexpr int kRowHeight = 16;
constexpr std::chrono::milliseconds kHandOver{40};

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The rows that scroll in are filled, nothing else.
class Area : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* e) override { QPainter(this).fillRect(e->rect(), QColor(255, 255, 240)); }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int seconds = 20, rows = 7;
    bool counter = false;
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--counter") == 0)
            counter = true;
        else if (positional++ == 0)
            seconds = std::max(1, std::atoi(argv[i]));
        else
            rows = std::max(0, std::atoi(argv[i]));
    }
    QWidget window;
    window.setFixedSize(636, 741);
    auto* area = new Area(&window);
    area->setGeometry(16, 74, 588, 364);
    area->setAttribute(Qt::WA_OpaquePaintEvent);
    auto* count = new QLineEdit(QStringLiteral("0"), &window);
    count->setGeometry(445, 615, 74, 16);
    count->setReadOnly(true);
    count->setFrame(false);
    // As the program's counter: bold digits without shaping, on a background of its own.
    QFont countFont = count->font();
    countFont.setPixelSize(13);
    countFont.setBold(true);
    countFont.setStyleStrategy(QFont::PreferNoShaping);
    count->setFont(countFont);
    count->setAutoFillBackground(true);
    window.move(0, 0);
    window.show();

    long received = 0, frames = 0;
    double cpu0 = 0;
    std::atomic<bool> stop{false};
    std::thread watcher([&] {
        while (!stop.load()) {
            std::this_thread::sleep_for(kHandOver);
            QMetaObject::invokeMethod(
                area,
                [&] {
                    received += 460;
                    ++frames;
                    if (counter)
                        count->setText(QString::number(received));
                    area->scroll(0, -kRowHeight * rows);
                },
                Qt::QueuedConnection);
        }
    });
    // A second to settle (the first paints, the fonts), then the measured run.
    QTimer::singleShot(1000, [&] {
        frames = 0;
        cpu0 = cpuSeconds();
    });
    QTimer::singleShot(1000 + seconds * 1000, [&] {
        const double cpu = cpuSeconds() - cpu0;
        std::printf("frame_floor: %.2f%% of a core, %ld frames in %d s, %d rows a frame%s\n",
                    100.0 * cpu / seconds, frames, seconds, rows, counter ? ", counter set" : "");
        QApplication::quit();
    });
    const int r = QApplication::exec();
    stop = true;
    watcher.join();
    return r;
}
