// A long run through the main window: --size received bytes (default 8 GiB)
// per display mode, handed to the display the way the connection hands them
// (the display sink, with an arrival time per burst), then the operations a
// user runs on what came: scroll to the middle, mark the rows in view, copy,
// find, "Clear Input".
//
//   long_run [--size=8G] [--modes=ascii,dec,hex] [--burst=1M] [--threshold=256M]
//
// Printed per mode: the window's append rate, the program's anonymous memory
// (RssAnon in /proc/self/status; its peak sampled every 64 MiB) against the
// goal of 512 MB, file-backed memory, the memory of every structure that
// grows with the run (store, row index, arrival times, escape-colour runs),
// the time of each operation, and whether the bytes read back are the ones
// sent. The store beyond the threshold lives in a file in the cache folder
// ($XDG_CACHE_HOME/quorvel): the run needs about --size of free disk there.
//
// Runs offscreen unless a display is set.

#include "FloodTexts.h"
#include "core/ReceiveRendering.h"
#include "core/ReceiveStore.h"
#include "core/SpillFile.h"
#include "ui/DisplaySink.h"
#include "ui/FindBar.h"
#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <sys/statvfs.h>

using namespace quorvel;

namespace {

int64_t parseSize(const char* s) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    const char unit = end && *end ? *end : ' ';
    v *= unit == 'G' || unit == 'g'   ? double(1 << 30)
         : unit == 'M' || unit == 'm' ? double(1 << 20)
         : unit == 'K' || unit == 'k' ? double(1 << 10)
                                      : 1.0;
    return int64_t(v);
}

// A field of /proc/self/status in bytes.
int64_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::stoll(line.substr(n + 1)) * 1024;
    return -1;
}

const char* modeName(ReceiveMode m) {
    return m == ReceiveMode::Ascii ? "ascii" : m == ReceiveMode::Dec ? "dec" : "hex";
}

double mb(int64_t bytes) {
    return double(bytes) / 1e6;
}

// Text lines for ASCII, every byte value for Dec and Hex; one piece sent over
// and over, so what any place holds is known.
QByteArray makePiece(ReceiveMode mode, int64_t size) {
    return bench::displayFill(mode == ReceiveMode::Ascii, size);
}

double timed(const std::function<void()>& op) {
    QElapsedTimer clock;
    clock.start();
    op();
    Form1->RE_ASCII_Dec_Hex->viewport()->repaint();
    QCoreApplication::processEvents();
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int64_t size = int64_t(8) << 30, burst = int64_t(1) << 20;
    int64_t threshold = ReceiveStore::defaultSpillPolicy().threshold;
    std::vector<ReceiveMode> modes{ReceiveMode::Ascii, ReceiveMode::Dec, ReceiveMode::Hex};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--size=", 7) == 0)
            size = parseSize(argv[i] + 7);
        else if (std::strncmp(argv[i], "--burst=", 8) == 0)
            burst = std::max<int64_t>(1, parseSize(argv[i] + 8));
        else if (std::strncmp(argv[i], "--threshold=", 12) == 0)
            threshold = parseSize(argv[i] + 12);
        else if (std::strncmp(argv[i], "--modes=", 8) == 0) {
            modes.clear();
            const std::string list = argv[i] + 8;
            for (ReceiveMode m : {ReceiveMode::Ascii, ReceiveMode::Dec, ReceiveMode::Hex})
                if (list.find(modeName(m)) != std::string::npos)
                    modes.push_back(m);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--size=8G] [--modes=ascii,dec,hex] [--burst=1M] [--threshold=256M]\n",
                         argv[0]);
            return 2;
        }
    }
    ReceiveStore::setDefaultSpillPolicy(SpillPolicy{threshold, {}});
    std::string warned;
    const std::string folder = defaultSpillFolder();
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) == 0 ||
        ::statvfs(QDir::homePath().toLocal8Bit().constData(), &fs) == 0)
        std::printf("cache folder %s, %.0f MB free\n", folder.c_str(),
                    mb(int64_t(fs.f_bavail) * int64_t(fs.f_frsize)));

    QApplication app(argc, argv);
    QTemporaryDir dir;
    CreateForms();
    // In place of the window's box: the run goes on and says so at its end.
    ReceiveStore::setSpillWarning(
        [&](const std::string& f, const std::string& reason) { warned = f + ": " + reason; });
    Form1->IniPath = dir.filePath(QStringLiteral("quorvel.INI"));
    Form1->show();
    QCoreApplication::processEvents();
    FormOpt->CB_Clear_RX_Lines->setChecked(false);
    Form1->display->setLineEnds(true, true);
    ReceiveView& view = *Form1->RE_ASCII_Dec_Hex;

    std::printf("%lld received bytes per mode in bursts of %lld, store threshold %.0f MB\n",
                static_cast<long long>(size), static_cast<long long>(burst), mb(threshold));
    std::printf("%-6s %6s %12s %12s %10s %10s %13s %9s %9s %9s  %s\n", "mode", "MB/s", "RssAnon max",
                "RssAnon end", "RssFile", "store", "store in mem", "rows idx", "arrivals", "styles",
                "bytes read back");
    int64_t worstAnon = 0;
    for (ReceiveMode mode : modes) {
        Form1->RG_ASCII_Dec_Hex->setItemIndex(int(mode));
        Form1->ButtonLoeschen->click();
        QCoreApplication::processEvents();
        const QByteArray piece = makePiece(mode, std::max<int64_t>(burst, 64 << 10));
        int64_t anonMax = statusBytes("RssAnon"), nextSample = 0, ms = 1'700'000'000'000;
        QElapsedTimer clock;
        clock.start();
        for (int64_t done = 0; done < size;) {
            const int64_t n = std::min(burst, size - done);
            Form1->display->received(piece.constData(), n, ms);
            ms += 8; // a hand-over every 8 ms: one arrival entry per burst
            done += n;
            if (done >= nextSample) {
                QCoreApplication::processEvents(); // frames, as the window runs them
                anonMax = std::max(anonMax, statusBytes("RssAnon"));
                nextSample += 64 << 20;
            }
        }
        const double secs = double(clock.nsecsElapsed()) / 1e9;
        QCoreApplication::processEvents();
        anonMax = std::max(anonMax, statusBytes("RssAnon"));
        worstAnon = std::max(worstAnon, anonMax);

        // Every burst starts the piece anew: byte i of the run is piece[i % burst].
        const ReceiveText& text = view.model();
        bool same = text.storedBytes() == size;
        for (int64_t at : {int64_t(0), size / 3, size / 2, size - 1}) {
            const int64_t byte = at % burst;
            if (mode == ReceiveMode::Ascii) {
                same = same && text.charAt(at) == uint8_t(piece[qsizetype(byte)]);
            } else {
                char group[4];
                renderGroup(uint8_t(piece[qsizetype(byte)]), mode, group);
                const int g = groupChars(mode);
                for (int k = 0; k < g; ++k)
                    same = same && text.charAt(at * g + k) == uint8_t(group[k]);
            }
        }
        std::printf(
            "%-6s %6.0f %9.0f MB %9.0f MB %7.0f MB %7.0f MB %10.0f MB %6.2f MB %6.2f MB %6.2f MB  %s\n",
            modeName(mode), mb(size) / secs, mb(anonMax), mb(statusBytes("RssAnon")),
            mb(statusBytes("RssFile")), mb(text.store().memoryBytes()), mb(text.store().anonymousBytes()),
            mb(text.memoryBytes() - text.store().memoryBytes()), mb(Form1->display->arrivals().memoryBytes()),
            mb(view.styles().memoryBytes()), same ? "same" : "DIFFERENT");
        std::fflush(stdout);

        const double middle = timed([&] { view.ensureVisible(view.length() / 2); });
        Form1->P_Markieren->setEnabled(true); // as once the connection has closed
        Form1->LE_Selektieren->setText(mode == ReceiveMode::Ascii ? QStringLiteral("fox")
                                       : mode == ReceiveMode::Dec ? QStringLiteral("065")
                                                                  : QStringLiteral("41"));
        const double markClick = timed([&] { Form1->B_Mark->click(); });
        const size_t redInView = view.marks().size();
        const double markEnd = timed([&] { Form1->B_Mark_Clear->click(); });
        const int64_t from = view.length() / 2;
        const double copy = timed([&] {
            view.setSelection(from, from + 4096);
            view.copy();
        });
        const bool copied = QGuiApplication::clipboard()->text() == view.model().text(from, from + 4096);
        Form1->ShowFindBar();
        // A text that stands a little after the selection, so the find has something to read first.
        Form1->findBar->needleEdit->setText(view.model().text(from + 100'000, from + 100'008));
        bool findDone = false, findFound = false;
        const auto conn = QObject::connect(Form1->findBar, &FindBar::finished, [&](bool f) {
            findDone = true;
            findFound = f;
        });
        QElapsedTimer findClock;
        findClock.start();
        Form1->findBar->find(TextFind::Direction::Forward);
        while (!findDone && findClock.elapsed() < 600'000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QObject::disconnect(conn);
        const double findMs = double(findClock.nsecsElapsed()) / 1e6;
        const bool findOk = findFound && view.selectionStart() >= from;
        const double clear = timed([&] { Form1->ButtonLoeschen->click(); });
        std::printf(
            "%-6s scroll to middle %.1f ms, mark (click, rows in view red: %zu) %.1f ms, clear mark %.1f ms, "
            "copy 4 KiB from the middle %.1f ms (%s), find after it %.1f ms (%s), Clear Input %.1f ms\n",
            modeName(mode), middle, redInView, markClick, markEnd, copy, copied ? "same" : "DIFFERENT",
            findMs, findOk ? "found" : "NOT FOUND", clear);
        std::fflush(stdout);
    }
    std::printf("largest RssAnon: %.0f MB (goal: under 512 MB)%s%s\n", mb(worstAnon),
                warned.empty() ? "" : "; store fell back to memory: ", warned.c_str());
    DestroyForms();
    return 0;
}
