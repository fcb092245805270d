#pragma once
// The window's side of sharing the open port: "Share port..." and "Stop
// sharing" in the receive display's context menu, --share, the status bar.
//
// A share lasts while the port is open. Disconnect ends it; a lost device
// ends it too, but with "Reconnect when the device returns" on it comes back
// with the port. While shared, the status bar adds the ways and the clients
// to the connection summary, and the last change a client made to the line.

#include "serial/PortShare.h"
#include "settings/IniFile.h"

#include <QObject>
#include <optional>

class QMenu;

namespace quorvel {

class TForm1;

class WindowShare : public QObject {
    Q_OBJECT
public:
    explicit WindowShare(TForm1& form);

    PortShare& share() { return share_; }
    // Shares now when connected, and every time the port opens until stopped.
    // Throws quorvel::Failure when a way cannot start (nothing is shared then).
    void shareWith(const ShareOptions& options);
    void stopSharing();
    bool wanted() const { return wanted_.has_value(); }
    // Asks for the ways, then shares.
    void ShareClick();

    // The ways last chosen in the dialog, in their own section of the
    // settings file: written once they differ from the defaults (or the
    // section is there already), so a first run leaves the file as it was.
    void load(const IniFile& ini);
    void store(IniFile& ini) const;

private:
    void afterOpen();
    void afterClose();
    void showStatus();

    TForm1& form_;
    PortShare share_;
    std::optional<ShareOptions> wanted_;
    ShareOptions last_;   // what the dialog offers next
    ShareOptions chosen_; // what the dialog last gave, kept in the settings
    QString lastChange_;
};

// The form's share, made at first use.
WindowShare& windowShare(TForm1& form);
// The context menu's entries.
void AddShareActions(TForm1& form, QMenu& menu);

} // namespace quorvel
