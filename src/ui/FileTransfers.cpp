/*
 * Runs one file transfer at a time for the main window, from the menu or a dropped file to the
 * outcome in the progress line. A click handler asks through a dialog and passes the answers to
 * startSend() or startReceive(), which check the preconditions, build the Transfer and note in
 * members what transferEnded() will need. run() connects and starts it; from then on a timer shows
 * progress until the finished signal leads to transferEnded(), which places received files, words
 * the outcome and releases the transfer. transfer_ is set only between these two points, and
 * busy() and the menu go by it.
 */
#include "ui/FileTransfers.h"

#include "core/FileTransfer.h"
#include "core/LineEnding.h"
#include "core/ReceivedFiles.h"
#include "core/TransferProgress.h"
#include "serial/CancelAnswerGuard.h"
#include "serial/FileSender.h"
#include "serial/ProgramTransfer.h"
#include "ui/FileTransferDialogs.h"
#include "ui/FindBar.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"
#include "ui/TransferBar.h"
#include "ui/kit/EditMenu.h"
#include "ui/kit/HandlerGuard.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>

namespace quorvel {

namespace {

const QString kSection = QStringLiteral("Dateiversand");

// Empty unless the drop holds exactly one existing local file: two files, a folder or a web link
// are all refused.
QString droppedFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1)
        return {};
    const QUrl url = mime->urls().constFirst();
    return url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile() ? url.toLocalFile() : QString();
}

} // namespace

FileTransfers::FileTransfers(TForm1& form)
    : form_(form), cancelAnswer_(std::make_unique<CancelAnswerGuard>(form.traffic)) {
    qRegisterMetaType<TransferResult>();
    progressTimer_.setInterval(250);
    connect(&progressTimer_, &QTimer::timeout, this, [this] {
        if (transfer_ && bar_)
            bar_->progress(transfer_->done(), transfer_->total());
    });
    connect(&form.ComPort, &TComPort::OnAfterClose, this, [this] {
        // Ended even when no transfer runs, since transferEnded() starts this guard after the
        // transfer is over.
        cancelAnswer_->end();
        if (transfer_ && transfer_->running())
            transfer_->portClosed();
    });
    form.setAcceptDrops(true);
    form.installEventFilter(this);
    form.RE_ASCII_Dec_Hex->installEventFilter(this);
    kit::addContextMenuEntries(form.LE_ASCII, [this](QMenu& menu) { addMenuActions(menu); });
}

FileTransfers::~FileTransfers() {
    // Deleted here, while the members still exist; as a child object it would otherwise go in
    // ~QObject(), after inbox_ and the guard.
    delete transfer_.data();
}

QByteArray FileTransfers::lineEndingBytes() {
    return lineEnding(FormOpt->CB_Transmit_CR->isChecked(), FormOpt->CB_Transmit_LF->isChecked()).toLatin1();
}

// 115200 baud gives 11520 bytes a second. A speed under 10 divides to 0 and is raised to 1.
qint64 FileTransfers::bytesPerSecond() const {
    // Ten bits a byte: start, eight data, stop.
    return std::max<qint64>(1, form_.ComPort.Settings().speed() / 10);
}

bool FileTransfers::busy() const {
    return transfer_ && transfer_->running();
}

bool FileTransfers::hearingCancelAnswer() const {
    return cancelAnswer_->active();
}

void FileTransfers::addMenuActions(QMenu& menu) {
    menu.addSeparator();
    if (busy()) {
        QAction* a = menu.addAction(tr("Cancel transfer"));
        kit::bindGuarded(a, &QAction::triggered, this, [this] { cancel(); });
        return;
    }
    QAction* send = menu.addAction(tr("Send file..."));
    kit::bindGuarded(send, &QAction::triggered, this, [this] { SendFileClick(); });
    QAction* receive = menu.addAction(tr("Receive file..."));
    kit::bindGuarded(receive, &QAction::triggered, this, [this] { ReceiveFileClick(); });
    const bool open = form_.ComPort.Connected();
    send->setEnabled(open);
    receive->setEnabled(open);
}

void FileTransfers::SendFileClick(const QString& path) {
    // A drop calls this after a turn of the event loop, so a transfer may have begun since the
    // drag was accepted.
    if (busy())
        return;
    SendFileDialog dialog(settings, path, lineEndingBytes(), &form_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Kept before the start, so the answers are offered again even if startSend() throws.
    settings = dialog.settings();
    startSend(dialog.path(), settings);
}

void FileTransfers::ReceiveFileClick() {
    if (busy())
        return;
    ReceiveFileDialog dialog(settings, &form_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    settings = dialog.settings();
    startReceive(settings);
}

void FileTransfers::startSend(const QString& path, const TransferSettings& s) {
    if (busy())
        throw Failure(tr("A file transfer is under way."));
    if (!form_.ComPort.Connected())
        throw EComPort(QStringLiteral("Port Not Open"));
    const QFileInfo file(path);
    const QString name = file.fileName();
    Transfer* transfer = nullptr;
    if (isProtocol(s.way)) {
        if (!file.isFile())
            throw Failure(tr("Cannot read %1: there is no such file").arg(path));
        transfer = new ProgramTransfer(form_.traffic, sendCall(s.way, file.absoluteFilePath()), file.absolutePath(),
                                       file.size(), bytesPerSecond(), this);
    } else {
        FileSendOptions o;
        o.lines = s.way == TransferWay::TextLines;
        o.ending = lineEndingBytes();
        o.lineDelayMs = s.lineDelayMs;
        o.charDelayMs = s.charDelayMs;
        o.bytesPerSecond = bytesPerSecond();
        auto* sender = new FileSender(form_.traffic, path, o, this);
        connect(sender, &FileSender::bytesSent, this, &FileTransfers::sentBytes);
        transfer = sender;
    }
    // transferEnded() reads these members, so they are set before run(), and after the checks
    // above, so a refused send leaves them as they were.
    receiving_ = false;
    protocol_ = isProtocol(s.way);
    form_.traffic.setShowTaken(s.showProtocol);
    what_ = tr("Sending %1 (%2)").arg(name, transferWayShortName(s.way));
    verbDone_ = tr("Sent %1").arg(name);
    run(transfer, what_);
}

void FileTransfers::startReceive(const TransferSettings& s) {
    if (busy())
        throw Failure(tr("A file transfer is under way."));
    if (!form_.ComPort.Connected())
        throw EComPort(QStringLiteral("Port Not Open"));
    if (!canReceive(s.receiveWay))
        throw Failure(tr("%1 cannot receive files").arg(transferWayName(s.receiveWay)));
    const QFileInfo folder(s.receiveFolder);
    if (!folder.isDir())
        throw Failure(tr("Cannot receive into %1: there is no such folder").arg(s.receiveFolder));
    // QTemporaryDir replaces the X's with random characters, so the folder is new. Lying inside
    // the chosen folder, it is on the same file system as the files' final place.
    auto inbox = std::make_unique<QTemporaryDir>(QDir(s.receiveFolder).filePath(QStringLiteral(".quorvel-receive-XXXXXX")));
    if (!inbox->isValid())
        throw Failure(tr("Cannot receive into %1: %2").arg(s.receiveFolder, inbox->errorString()));
    // The -1 means the size is not known; transferEnded() words a negative total without the "of"
    // part.
    auto* transfer = new ProgramTransfer(form_.traffic, receiveCall(s.receiveWay), inbox->path(), -1,
                                         bytesPerSecond(), this);
    inbox_ = std::move(inbox);
    target_ = folder.absoluteFilePath();
    receiving_ = true;
    protocol_ = true;
    form_.traffic.setShowTaken(s.showProtocol);
    what_ = tr("Receiving (%1) into %2").arg(transferWayShortName(s.receiveWay), target_);
    verbDone_ = tr("Received");
    run(transfer, what_);
}

void FileTransfers::run(Transfer* transfer, const QString& what) {
    connect(transfer, &Transfer::wrote, this, [this](qint64 n) {
        form_.TxCount = addToCount(form_.TxCount, n);
        form_.Gesendete_Zeichen();
    });
    connect(transfer, &Transfer::finished, this, [this](const TransferResult& r) {
        kit::guarded([&] { transferEnded(r); });
    });
    // Stops a guard left from an earlier cancel, so it does not run on into the new transfer.
    cancelAnswer_->end();
    try {
        transfer->start();
    } catch (...) {
        // transfer_ is not set yet, so after a failed start busy() stays false. Resetting inbox_
        // removes the temporary folder of a receive; the caller gets the exception.
        delete transfer;
        inbox_.reset();
        throw;
    }
    transfer_ = transfer;
    clock_.start();
    // Made at the first transfer, as the find bar is: the window's own
    // controls (and their tab order) stay as they are until then.
    if (!bar_) {
        bar_ = new TransferBar(&form_);
        kit::bindGuarded(bar_, &TransferBar::cancelClicked, this, [this] { cancel(); });
    }
    bar_->begin(what);
    // Comes after begin(), because placeBar() does nothing while the line is hidden.
    placeBar();
    progressTimer_.start();
}

void FileTransfers::cancel() {
    // Only asks the transfer to stop; the tidying up is done by transferEnded() when finished
    // arrives.
    if (busy())
        transfer_->cancel();
}

void FileTransfers::transferEnded(const TransferResult& r) {
    progressTimer_.stop();
    if (protocol_ && r.end == TransferResult::End::Cancelled)
        cancelAnswer_->start();
    if (transfer_) {
        // This runs inside the transfer's own signal, so the object is deleted later, not at once.
        // Clearing transfer_ now makes busy() false for whoever hears ended().
        transfer_->disconnect(this);
        transfer_->deleteLater();
        transfer_ = nullptr;
    }
    const QString sofar =
        r.total >= 0 ? tr("%1 of %2").arg(byteSize(r.done), byteSize(r.total)) : byteSize(r.done);
    QString outcome;
    QString details;
    if (receiving_) {
        // Done for each kind of end, so files that arrived before a cancel or a failure are kept
        // too.
        const QList<PlacedFile> placed = placeReceivedFiles(inbox_->path(), target_);
        details = describePlaced(placed);
        bool allMoved = true;
        for (const PlacedFile& p : placed)
            allMoved = allMoved && !p.savedAs.isEmpty();
        if (allMoved)
            QDir().rmdir(inbox_->path()); // only when empty
        // With auto-remove left on, reset() would delete the inbox along with files still in it.
        // Off, a file that could not be moved stays on the disk.
        inbox_->setAutoRemove(false);
        inbox_.reset();
        const QString files = placed.size() == 1 ? tr("1 file") : tr("%1 files").arg(placed.size());
        switch (r.end) {
        case TransferResult::End::Done:
            outcome = tr("Received %1 into %2").arg(files, target_);
            break;
        case TransferResult::End::Cancelled:
            outcome = tr("Receiving cancelled after %1 (%2 kept, the last may be incomplete)").arg(sofar, files);
            break;
        case TransferResult::End::Failed:
            outcome = tr("Receiving failed after %1 (%2 kept): %3").arg(sofar, files, r.message);
            break;
        case TransferResult::End::PortClosed:
            outcome = tr("Receiving stopped after %1, the port closed (%2 kept)").arg(sofar, files);
            break;
        }
        // Shows only the first line of details; when more than one file was placed, ", ..." after
        // it says so.
        if (!details.isEmpty())
            outcome += QStringLiteral(": ") + details.section(QLatin1Char('\n'), 0, 0) +
                       (placed.size() > 1 ? QStringLiteral(", ...") : QString());
    } else {
        switch (r.end) {
        case TransferResult::End::Done:
            // Whole seconds, rounded down: 2999 ms counts as 2.
            outcome = tr("%1: %2 in %3").arg(verbDone_, byteSize(r.done), duration(clock_.elapsed() / 1000));
            break;
        case TransferResult::End::Cancelled:
            outcome = tr("%1 cancelled after %2").arg(what_, sofar);
            break;
        case TransferResult::End::Failed:
            outcome = tr("%1 failed after %2: %3").arg(what_, sofar, r.message);
            break;
        case TransferResult::End::PortClosed:
            outcome = tr("%1 stopped after %2: the port closed").arg(what_, sofar);
            break;
        }
    }
    bar_->end(outcome, details);
    // Placed again, as the height comes from the size hint, which the new text can change.
    placeBar();
    emit ended(r);
}

void FileTransfers::placeBar() {
    if (!bar_ || !bar_->isVisible())
        return;
    const QRect r = form_.RE_ASCII_Dec_Hex->geometry();
    const int h = bar_->sizeHint().height();
    int bottom = r.bottom() + 1;
    if (form_.findBar && form_.findBar->isVisible())
        bottom = form_.findBar->geometry().top();
    bar_->setGeometry(r.left(), bottom - h, r.width(), h);
    bar_->raise();
}

bool FileTransfers::eventFilter(QObject* watched, QEvent* event) {
    if (watched == form_.RE_ASCII_Dec_Hex) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
            placeBar();
        return false;
    }
    if (watched != &form_)
        return false;
    if (event->type() == QEvent::DragEnter) {
        auto* e = static_cast<QDragEnterEvent*>(event);
        if (!droppedFile(e->mimeData()).isEmpty() && !busy())
            e->acceptProposedAction();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        const QString path = droppedFile(e->mimeData());
        if (path.isEmpty())
            return false;
        e->acceptProposedAction();
        // After the drop has returned: the dialog is modal.
        QTimer::singleShot(0, this, [this, path] { kit::guarded([&] { SendFileClick(path); }); });
        return true;
    }
    return false;
}

void FileTransfers::load(const IniFile& ini) {
    settings = loadTransferSettings(ini);
}

void FileTransfers::store(IniFile& ini) const {
    // An existing section is rewritten even with default settings; otherwise values changed back
    // to their defaults would keep their old entries.
    if (settings != TransferSettings{} || ini.hasSection(kSection))
        storeTransferSettings(ini, settings);
}

} // namespace quorvel
