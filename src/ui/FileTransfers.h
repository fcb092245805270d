#pragma once
// File transfers of the main window: "Send file..." and "Receive file..." in
// the receive display's and the ASCII field's context menus, a file dropped
// on the window, the progress line, the sent count, and the transfers' own
// section of the settings file.
//
// One transfer at a time. It runs in the background (serial/Transfer.h): the
// display goes on receiving and painting; the bytes it puts on the line add
// to TxCount as they go out. Raw and text-line sends hand every chunk that
// went out to sentBytes(), the one place that sees them.
//
// A receive runs its program in a new folder inside the chosen one and moves
// each file it got out of there under a name that is free (ReceivedFiles.h),
// so no file there is replaced.

#include "serial/Transfer.h"
#include "settings/IniFile.h"
#include "settings/TransferSettings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

class QMenu;
class QTemporaryDir;

namespace quorvel {

class CancelAnswerGuard;
class TForm1;
class TransferBar;

class FileTransfers : public QObject {
    Q_OBJECT
public:
    explicit FileTransfers(TForm1& form);
    ~FileTransfers() override;

    // The entries of a context menu: "Send file...", "Receive file..."; while
    // a transfer runs, "Cancel transfer" in their place.
    void addMenuActions(QMenu& menu);

    // Ask, then start. path: the file to offer (a dropped file).
    void SendFileClick(const QString& path = {});
    void ReceiveFileClick();
    // Start without asking (the dialogs' answers, tests). Throw
    // quorvel::Failure when nothing could start ("Port Not Open", a file that
    // cannot be read, a program that is not installed).
    void startSend(const QString& path, const TransferSettings& settings);
    void startReceive(const TransferSettings& settings);
    void cancel();
    bool busy() const;
    Transfer* current() const { return transfer_; }
    // The progress line; none before the first transfer.
    TransferBar* bar() const { return bar_; }
    // A cancelled protocol's far side may still be answering: what comes
    // meanwhile is kept from the display (CancelAnswerGuard).
    bool hearingCancelAnswer() const;

    TransferSettings settings;
    void load(const IniFile& ini);
    // The section is written once the settings differ from their defaults or
    // the file has it, so a file that never saw a transfer keeps its keys.
    void store(IniFile& ini) const;

    // The line ending of a text-line send, from the options window.
    static QByteArray lineEndingBytes();

signals:
    // Every chunk a raw or text-line send put on the line, as it went out.
    void sentBytes(const QByteArray& bytes);
    // A transfer ended (after the progress line shows the outcome).
    void ended(const quorvel::TransferResult& result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void run(Transfer* transfer, const QString& what);
    void transferEnded(const TransferResult& result);
    void placeBar();
    qint64 bytesPerSecond() const;

    TForm1& form_;
    TransferBar* bar_ = nullptr; // made at the first transfer
    QPointer<Transfer> transfer_;
    QString what_;     // "Sending f.bin (ZMODEM)"
    QString verbDone_; // "Sent f.bin"
    bool receiving_ = false;
    bool protocol_ = false;
    std::unique_ptr<CancelAnswerGuard> cancelAnswer_;
    std::unique_ptr<QTemporaryDir> inbox_;
    QString target_;
    QTimer progressTimer_;
    QElapsedTimer clock_;
};

} // namespace quorvel
