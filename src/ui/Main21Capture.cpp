// Capture: the log file, the receive display's context menu, find and
// saving what the display shows. The log hangs on the connection's traffic,
// not on the display, so clears, mode switches, the line limit and
// reconnections do not touch it.

#include "core/Failure.h"
#include "ui/ArrivalColumn.h"
#include "ui/DisplaySink.h"
#include "ui/FileTransfers.h"
#include "ui/FindBar.h"
#include "ui/LogDialog.h"
#include "ui/PlotEntry.h"
#include "ui/Main21.h"
#include "ui/PortSharing.h"
#include "ui/ReceiveView.h"
#include "ui/SendRepeat.h"
#include "ui/kit/ErrorReport.h"
#include "ui/kit/HandlerGuard.h"

#include <QAction>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QSaveFile>
#include <QShortcut>
#include <algorithm>
#include <utility>

namespace quorvel {

namespace {

// The window's title: the program's own, and the log's file while one runs.
void showLogInTitle(TForm1& f) {
    if (f.log.isRunning())
        f.setWindowTitle(kit::applicationTitle() + QStringLiteral(" \u2014 logging to ") + f.log.path());
    else
        f.setWindowTitle(kit::applicationTitle());
}

// What "Save display as..." writes: the text as shown (UTF-8) or, in Dec
// and Hex mode, the received bytes the groups stand for.
enum class SavedForm { TextAsShown, ReceivedBytes };

[[noreturn]] void saveFailed(const QString& path, const QString& reason) {
    throw Failure(QStringLiteral("Cannot save the display to %1: %2").arg(path, reason));
}

// Written in pieces so a big display never exists twice in memory, through a
// save file: a save that fails leaves a file that was there as it was.
void saveDisplay(const ReceiveView& view, const QString& path, SavedForm form) {
    QSaveFile file(path);
    // Unbuffered: a failed write names its reason (a failed commit of buffered bytes does not).
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        saveFailed(path, file.errorString());
    // A write cut short (the disk filled) is taken up again, so the one that
    // fails says why.
    auto put = [&](const char* data, int64_t n) {
        while (n > 0) {
            const qint64 written = file.write(data, n);
            if (written <= 0)
                saveFailed(path, file.errorString());
            data += written;
            n -= written;
        }
    };
    const ReceiveText& text = view.model();
    if (form == SavedForm::ReceivedBytes) {
        // Sent bytes shown among them ("Show sent data") are not received ones:
        // their style runs say where they are.
        const StyleRuns& runs = view.styles();
        const int64_t perByte = text.storedBytes() > 0 ? text.length() / text.storedBytes() : 1;
        int64_t from = 0;
        bool sent = false;
        for (size_t i = 0; i < runs.size(); ++i) {
            const StyleRuns::Run run = runs.run(i);
            const int64_t at = std::min(run.start / perByte, text.storedBytes());
            if (!sent)
                text.visitStored(from, at, put);
            from = at;
            sent = run.style.sent;
        }
        if (!sent)
            text.visitStored(from, text.storedBytes(), put);
    } else {
        constexpr int64_t kPiece = int64_t(1) << 20;
        for (int64_t from = 0; from < text.length(); from += kPiece) {
            const QByteArray piece = text.text(from, std::min(text.length(), from + kPiece)).toUtf8();
            put(piece.constData(), piece.size());
        }
    }
    if (!file.commit())
        saveFailed(path, file.errorString());
}

// A name typed without an ending gets ".txt", unless the received bytes are
// saved. Decided as the dialog accepts, so the question before replacing a
// file is about the name with its ending.
class SaveDisplayDialog : public QFileDialog {
public:
    SaveDisplayDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filters,
                      QString bytesFilter)
        : QFileDialog(parent, caption, folder, filters), bytesFilter_(std::move(bytesFilter)) {
        setAcceptMode(QFileDialog::AcceptSave);
    }

    void accept() override {
        setDefaultSuffix(selectedNameFilter() == bytesFilter_ ? QString() : QStringLiteral("txt"));
        QFileDialog::accept();
    }

private:
    QString bytesFilter_;
};

} // namespace

void TForm1::StartLog(const QString& path, const LogFile::Options& options) {
    traffic.removeSink(&log);
    log.start(path, options); // throws when the file cannot be opened
    traffic.addSink(&log);
    showLogInTitle(*this);
}

void TForm1::StopLog() {
    traffic.removeSink(&log);
    log.stop(); // a failed last write-out comes back through LogFailed
    showLogInTitle(*this);
}

void TForm1::LogFailed(const QString& message) {
    traffic.removeSink(&log);
    showLogInTitle(*this);
    throw Failure(message);
}

void TForm1::LogToFileClick() {
    LogDialog dialog(logSettings, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    logSettings = dialog.settings();
    StartLog(dialog.path(), dialog.options());
}

void TForm1::SaveDisplayAsClick() {
    const QString folder = logSettings.folder;
    // Only Dec and Hex mode keep the received bytes; ASCII keeps what is shown.
    const bool bytesKept = RE_ASCII_Dec_Hex->mode() != ReceiveMode::Ascii;
    const QString asShown = tr("Text as shown (*.txt)");
    const QString receivedBytes = tr("Received bytes (*)");
    const QString filters =
        bytesKept ? asShown + QStringLiteral(";;") + receivedBytes : tr("Text files (*.txt);;All files (*)");
    SaveDisplayDialog dialog(this, tr("Save display as"), folder, filters, receivedBytes);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    saveDisplay(*RE_ASCII_Dec_Hex, path,
                bytesKept && dialog.selectedNameFilter() == receivedBytes ? SavedForm::ReceivedBytes
                                                                          : SavedForm::TextAsShown);
}

void TForm1::ShowFindBar() {
    if (!findBar) {
        findBar = new FindBar(RE_ASCII_Dec_Hex, this);
        placeFindBar();
    }
    findBar->open();
}

// Along the display's bottom edge, as wide as the display.
void TForm1::placeFindBar() {
    if (!findBar)
        return;
    const QRect r = RE_ASCII_Dec_Hex->geometry();
    const int h = findBar->sizeHint().height();
    findBar->setGeometry(r.left(), r.bottom() + 1 - h, r.width(), h);
}

void TForm1::CancelFind() {
    if (findBar)
        findBar->cancel();
}

void TForm1::AddCaptureActions(QMenu& menu) {
    auto guardedAction = [&](const QString& text, auto method) {
        QAction* a = menu.addAction(text);
        connect(a, &QAction::triggered, this, [this, method] { kit::guarded([&] { (this->*method)(); }); });
        return a;
    };
    QAction* find = guardedAction(tr("Find..."), &TForm1::ShowFindBar);
    find->setShortcut(QKeySequence::Find);
    guardedAction(tr("Save display as..."), &TForm1::SaveDisplayAsClick);
    menu.addSeparator();
    if (log.isRunning())
        guardedAction(tr("Stop logging"), &TForm1::StopLog);
    else
        guardedAction(tr("Log to file..."), &TForm1::LogToFileClick);
    QAction* times = menu.addAction(tr("Show arrival times"));
    times->setCheckable(true);
    times->setChecked(ShowArrivalTimes());
    connect(times, &QAction::toggled, this, [this](bool on) { SetShowArrivalTimes(on); });
    transfers->addMenuActions(menu);
    addSendRepeatActions(*this, menu);
    addPlotAction(*this, menu);
    AddShareActions(*this, menu);
}

void TForm1::bindCapture() {
    transfers = std::make_unique<FileTransfers>(*this);
    kit::bindHandler(transfers.get(), &FileTransfers::sentBytes, this, &TForm1::ShowSent);
    kit::bindHandler(&log, &LogFile::failed, this, &TForm1::LogFailed);
    RE_ASCII_Dec_Hex->setMenuExtension([this](QMenu& menu) { AddCaptureActions(menu); });
    auto* find = new QShortcut(QKeySequence::Find, RE_ASCII_Dec_Hex);
    find->setContext(Qt::WidgetShortcut);
    kit::bindGuarded(find, &QShortcut::activated, this, [this] { ShowFindBar(); });
    bindPlotShortcut(*this);
}

bool TForm1::ShowArrivalTimes() const {
    return arrivalColumn && arrivalColumn->isVisible();
}

void TForm1::SetShowArrivalTimes(bool on) {
    if (on && !arrivalColumn) {
        const DisplaySink* sink = display.get();
        arrivalColumn = new ArrivalColumn(RE_ASCII_Dec_Hex,
                                          [sink](int64_t pos) { return sink->arrivals().timeAt(pos); });
    }
    if (arrivalColumn)
        arrivalColumn->setVisible(on);
}

} // namespace quorvel
