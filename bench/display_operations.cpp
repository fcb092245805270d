// The main window's operations on a big receive display, with accessibility on.
//
//   display_operations [--size=256M|1G|...] [--modes=ascii,dec,hex]
//
// For each display mode the display is filled with --size received bytes
// (default 256 MiB), then each operation runs once through the window's own
// handlers and the time until its paint is done is printed: scrolling to the
// end, marking (the click, then the longest of the steps the rest of the
// search takes) and clearing the mark, a find that reads the whole display
// (the longest of its steps), showing and hiding the arrival column, "Clear
// Input" and a switch of display mode. Accessibility is switched on as a
// screen reader would switch it on, and a listener takes every event the
// display sends and reads the whole text as a reader does after a change; the
// largest text any event or read carried is printed beside the times. The goal
// is under 100 ms of window time for every operation, whatever the display
// holds.
//
// Runs offscreen unless a display is set.

#include "FloodTexts.h"
#include "ui/FindBar.h"
#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QAccessible>
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quorvel;

namespace {

int64_t gLargestText = 0; // characters in the largest text a listener got
int64_t gEvents = 0;

// What a screen reader's bridge does with an event: take its text and ask the
// display for its text.
void listener(QAccessibleEvent* event) {
    ++gEvents;
    int64_t size = 0;
    switch (event->type()) {
    case QAccessible::TextInserted:
        size = static_cast<QAccessibleTextInsertEvent*>(event)->textInserted().size();
        break;
    case QAccessible::TextRemoved:
        size = static_cast<QAccessibleTextRemoveEvent*>(event)->textRemoved().size();
        break;
    case QAccessible::TextUpdated: {
        auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
        size = e->textInserted().size() + e->textRemoved().size();
        break;
    }
    default:
        break;
    }
    gLargestText = std::max(gLargestText, size);
    if (QAccessibleInterface* iface = event->accessibleInterface()) {
        if (QAccessibleTextInterface* text = iface->textInterface()) {
            gLargestText = std::max<int64_t>(gLargestText, text->text(0, text->characterCount()).size());
            int s = 0, e = 0;
            gLargestText = std::max<int64_t>(
                gLargestText, text->textAtOffset(text->cursorPosition(), QAccessible::LineBoundary, &s, &e).size());
        }
        gLargestText = std::max<int64_t>(gLargestText, iface->text(QAccessible::Value).size());
    }
}

int64_t parseSize(const char* s) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    switch (end && *end ? *end : ' ') {
    case 'G':
    case 'g':
        v *= 1 << 30;
        break;
    case 'M':
    case 'm':
        v *= 1 << 20;
        break;
    case 'K':
    case 'k':
        v *= 1 << 10;
        break;
    default:
        break;
    }
    return int64_t(v);
}

double threadCpuMillis() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int64_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    int64_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

const char* modeName(ReceiveMode m) {
    return m == ReceiveMode::Ascii ? "ascii" : m == ReceiveMode::Dec ? "dec" : "hex";
}

// Text lines for ASCII, every byte value for Dec and Hex; appended in 64 KiB
// pieces as bursts would append them.
void fill(ReceiveMode mode, int64_t size) {
    constexpr int64_t kPiece = 64 << 10;
    const QByteArray piece = bench::displayFill(mode == ReceiveMode::Ascii, kPiece);
    ReceiveView& view = *Form1->RE_ASCII_Dec_Hex;
    for (int64_t done = 0; done < size; done += kPiece)
        view.appendReceived(piece.constData(), std::min(kPiece, size - done), true, true);
    QCoreApplication::processEvents();
}

struct Result {
    std::string mode, operation;
    double ms;
    int64_t largestText;
    int64_t displayChars;
};
std::vector<Result> gResults;

// Runs one operation and waits for its paint; the time is what the window spent.
void measure(ReceiveMode mode, const char* operation, const std::function<void()>& op) {
    const int64_t chars = Form1->RE_ASCII_Dec_Hex->length();
    gLargestText = 0;
    QElapsedTimer clock;
    clock.start();
    op();
    Form1->RE_ASCII_Dec_Hex->viewport()->repaint();
    QCoreApplication::processEvents();
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    gResults.push_back({modeName(mode), operation, ms, gLargestText, chars});
    std::printf("%-6s %-22s %10.1f ms   largest accessible text %8lld chars   display %lld chars\n",
                modeName(mode), operation, ms, static_cast<long long>(gLargestText),
                static_cast<long long>(chars));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int64_t size = int64_t(256) << 20;
    std::vector<ReceiveMode> modes{ReceiveMode::Ascii, ReceiveMode::Dec, ReceiveMode::Hex};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size=", 7) == 0)
            size = parseSize(argv[i] + 7);
        else if (std::strncmp(argv[i], "--modes=", 8) == 0) {
            modes.clear();
            const std::string list = argv[i] + 8;
            for (ReceiveMode m : {ReceiveMode::Ascii, ReceiveMode::Dec, ReceiveMode::Hex})
                if (list.find(modeName(m)) != std::string::npos)
                    modes.push_back(m);
        } else {
            std::fprintf(stderr, "usage: %s [--size=256M|1G] [--modes=ascii,dec,hex]\n", argv[0]);
            return 2;
        }
    }
    QApplication app(argc, argv);
    QTemporaryDir dir;
    CreateForms();
    // As a screen reader's bridge switches it on, with the listener in the bridge's place.
    QAccessible::installUpdateHandler(listener);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    Form1->IniPath = dir.filePath(QStringLiteral("quorvel.INI"));
    Form1->show();
    QCoreApplication::processEvents();
    FormOpt->CB_Clear_RX_Lines->setChecked(false);
    Form1->P_Markieren->setEnabled(true); // as once a connection has closed
    QAccessibleInterface* display = QAccessible::queryAccessibleInterface(Form1->RE_ASCII_Dec_Hex);
    (void)display; // created, as a bridge creates it

    std::printf("display of %lld received bytes per mode, accessibility on\n", static_cast<long long>(size));
    for (ReceiveMode mode : modes) {
        Form1->RG_ASCII_Dec_Hex->setItemIndex(int(mode));
        QCoreApplication::processEvents();
        const int64_t rss0 = residentBytes();
        fill(mode, size);
        std::printf("%-6s filled: %lld MB resident more\n", modeName(mode),
                    static_cast<long long>((residentBytes() - rss0) >> 20));
        ReceiveView& view = *Form1->RE_ASCII_Dec_Hex;
        measure(mode, "scroll to end", [&] { view.scrollToEnd(); });
        measure(mode, "scroll to start", [&] { view.ensureVisible(0); });
        Form1->LE_Selektieren->setText(mode == ReceiveMode::Ascii ? QStringLiteral("fox")
                                       : mode == ReceiveMode::Dec ? QStringLiteral("065 255")
                                                                  : QStringLiteral("0D 0A"));
        measure(mode, "mark (the click)", [&] { Form1->B_Mark->click(); });
        {
            // The rest of the marking runs in steps between events: the longest
            // step is what the window is held for.
            QElapsedTimer total;
            total.start();
            double longest = 0, longestCpu = 0;
            while (view.markingUnderWay()) {
                QElapsedTimer one;
                one.start();
                const double cpu0 = threadCpuMillis();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                longest = std::max(longest, double(one.nsecsElapsed()) / 1e6);
                longestCpu = std::max(longestCpu, threadCpuMillis() - cpu0);
            }
            // On a busy machine the wall time of a step includes time the
            // thread waited for a core; the thread's own time says what it did.
            std::printf("%-6s %-22s %10.1f ms   (%.1f ms on the thread's own clock); whole marking in steps: %.0f "
                        "ms, %zu ranges\n",
                        modeName(mode), "mark (longest step)", longest, longestCpu,
                        double(total.nsecsElapsed()) / 1e6, view.marks().size());
            gResults.push_back({modeName(mode), "mark (longest step)", longest, 0, view.length()});
        }
        measure(mode, "clear mark", [&] { Form1->B_Mark_Clear->click(); });
        {
            // A find of what the display does not hold reads all of it, in steps.
            Form1->ShowFindBar();
            Form1->findBar->needleEdit->setText(QStringLiteral("no such text"));
            bool done = false;
            const auto conn = QObject::connect(Form1->findBar, &FindBar::finished, [&](bool) { done = true; });
            QElapsedTimer total;
            total.start();
            double longest = 0, longestCpu = 0;
            {
                QElapsedTimer one;
                one.start();
                const double cpu0 = threadCpuMillis();
                Form1->findBar->find(TextFind::Direction::Forward);
                longest = double(one.nsecsElapsed()) / 1e6;
                longestCpu = threadCpuMillis() - cpu0;
            }
            while (!done) {
                QElapsedTimer one;
                one.start();
                const double cpu0 = threadCpuMillis();
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                longest = std::max(longest, double(one.nsecsElapsed()) / 1e6);
                longestCpu = std::max(longestCpu, threadCpuMillis() - cpu0);
            }
            QObject::disconnect(conn);
            std::printf("%-6s %-22s %10.1f ms   (%.1f ms on the thread's own clock); whole find in steps: %.0f ms, "
                        "\"%s\"\n",
                        modeName(mode), "find (longest step)", longest, longestCpu, double(total.nsecsElapsed()) / 1e6,
                        qPrintable(Form1->findBar->status->text()));
            gResults.push_back({modeName(mode), "find (longest step)", longest, 0, view.length()});
            Form1->findBar->hide();
        }
        measure(mode, "select all", [&] { view.selectAll(); });
        // The column lays the text out once more at the narrower width.
        measure(mode, "arrival times on", [&] { Form1->SetShowArrivalTimes(true); });
        measure(mode, "arrival times off", [&] { Form1->SetShowArrivalTimes(false); });
        measure(mode, "Clear Input", [&] { Form1->ButtonLoeschen->click(); });
        fill(mode, size);
        const ReceiveMode next = ReceiveMode((int(mode) + 1) % 3);
        measure(mode, "mode switch", [&] { Form1->RG_ASCII_Dec_Hex->setItemIndex(int(next)); });
    }
    double worst = 0;
    for (const Result& r : gResults)
        worst = std::max(worst, r.ms);
    std::printf("worst operation: %.1f ms (goal: under 100 ms); events seen: %lld\n", worst,
                static_cast<long long>(gEvents));
    DestroyForms();
    QAccessible::installUpdateHandler(nullptr);
    return 0;
}
