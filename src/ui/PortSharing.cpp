/*
 * Ties one PortShare to the form's port: the port's open and close events start and stop it, and
 * the status bar shows its state. wanted_ holds the share that an opening starts, last_ what the
 * dialog offers, and chosen_ what goes to the settings file. Options passed straight to shareWith
 * therefore never reach that file. A close keeps wanted_ only while the form waits for a lost
 * device.
 */
#include "ui/PortSharing.h"

#include "core/LineEnding.h"
#include "settings/ShareSettings.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ShareDialog.h"
#include "ui/kit/HandlerGuard.h"

#include <QAction>
#include <QMenu>

namespace quorvel {

namespace {

// A client's bytes go out as typed text does: queued behind the window's own
// sends, counted in TxCount once on the line, a failure in the error box.
PortShare::Send windowSend(TForm1& f) {
    return [&f](const QByteArray& bytes, std::function<void()> done) {
        // The size is captured by value, since the bytes reference may be gone when the write
        // completes.
        f.traffic.writeAsync({bytes}, [&f, n = bytes.size(), done](const WriteOutcome& outcome) {
            // Called before the outcome is examined, so cancelled and failed writes report back
            // too.
            done();
            kit::guarded([&] {
                if (outcome.cancelled)
                    return;
                if (!outcome.failure.isEmpty())
                    throw EComPort(outcome.failure);
                f.TxCount = addToCount(f.TxCount, n);
                f.Gesendete_Zeichen();
            });
        });
    };
}

} // namespace

WindowShare::WindowShare(TForm1& form)
    : QObject(&form), form_(form), share_(form.ComPort, form.traffic, windowSend(form)) {
    // windowShare() finds the object by this name; without it each call would make another.
    setObjectName(QStringLiteral("WindowShare"));
    kit::bindGuarded(&form.ComPort, &TComPort::OnAfterOpen, this, [this] { afterOpen(); });
    kit::bindGuarded(&form.ComPort, &TComPort::OnAfterClose, this, [this] { afterClose(); });
    kit::bindGuarded(&share_, &PortShare::changed, this, [this] { showStatus(); });
    connect(&share_, &PortShare::settingsChanged, this, [this](const QString& what) {
        kit::guarded([&] {
            lastChange_ = what + QStringLiteral(" by ") + share_.client(PortShare::Way::Rfc2217);
            showStatus();
        });
    });
    connect(&share_, &PortShare::clientDropped, this, [this](const QString& why) {
        kit::guarded([&] {
            lastChange_ = why;
            showStatus();
        });
    });
}

void WindowShare::shareWith(const ShareOptions& options) {
    // Set before the start, so the dialog offers these options again even if that throws.
    last_ = options;
    lastChange_.clear();
    if (form_.ComPort.Connected())
        share_.start(options); // throws: nothing is shared then
    // Reached only when nothing threw; while disconnected, this alone makes afterOpen start the
    // share.
    wanted_ = options;
    showStatus();
}

void WindowShare::stopSharing() {
    wanted_.reset();
    lastChange_.clear();
    share_.stop();
    showStatus();
}

void WindowShare::ShareClick() {
    ShareDialog dialog(last_, &form_);
    if (dialog.exec() != QDialog::Accepted)
        return;
    chosen_ = dialog.options();
    shareWith(chosen_);
}

void WindowShare::load(const IniFile& ini) {
    chosen_ = loadShareSettings(ini);
    last_ = chosen_;
}

void WindowShare::store(IniFile& ini) const {
    // Once the section exists, defaults are written too, or a return to them would leave the old
    // choice in the file.
    if (chosen_ != ShareOptions{} || hasShareSettings(ini))
        storeShareSettings(ini, chosen_);
}

void WindowShare::afterOpen() {
    if (!wanted_)
        return;
    try {
        share_.start(*wanted_);
    } catch (...) {
        // One failed start ends the wish, so later openings don't repeat the error.
        wanted_.reset();
        throw;
    }
}

void WindowShare::afterClose() {
    // Back with the port only when the window waits for a lost device.
    const bool comesBack = !form_.ComPort.ClosingFailure().isEmpty() && form_.WaitingForPort();
    share_.stop();
    lastChange_.clear();
    if (!comesBack)
        wanted_.reset();
}

void WindowShare::showStatus() {
    if (!form_.ComPort.Connected())
        return;
    const PortSettings& s = form_.ComPort.Settings();
    // Said first: the connection summary fills the bar by itself.
    QString text;
    if (share_.isActive())
        text += QStringLiteral(" ") + share_.summary();
    if (!lastChange_.isEmpty())
        text += QStringLiteral("  |  ") + lastChange_;
    if (!text.isEmpty())
        text += QStringLiteral("  |");
    // With summary A and last change B, the bar reads " A  |  B  |" and then the connection
    // summary.
    text += connectionSummary(s);
    form_.StatusBar1->setPanelText(text, s.Port);
}

WindowShare& windowShare(TForm1& form) {
    if (auto* existing =
            form.findChild<WindowShare*>(QStringLiteral("WindowShare"), Qt::FindDirectChildrenOnly))
        return *existing;
    // The constructor makes the form its parent, which deletes it and lets the next call find it.
    return *new WindowShare(form);
}

void AddShareActions(TForm1& form, QMenu& menu) {
    menu.addSeparator();
    WindowShare& w = windowShare(form);
    QAction* share = menu.addAction(QObject::tr("Share port..."));
    share->setEnabled(form.ComPort.Connected());
    QObject::connect(share, &QAction::triggered, &w, [&w] { kit::guarded([&] { w.ShareClick(); }); });
    // Asks for the wish, not a running share, so a share waiting for its port can be stopped too.
    if (w.wanted()) {
        QAction* stop = menu.addAction(QObject::tr("Stop sharing"));
        QObject::connect(stop, &QAction::triggered, &w, [&w] { kit::guarded([&] { w.stopSharing(); }); });
    }
}

} // namespace quorvel
