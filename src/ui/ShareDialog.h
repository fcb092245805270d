#pragma once
// "Share port...": which ways the open port is offered on. Listening beyond
// this machine is a choice of its own, and the dialog says plainly what it
// means (greyed until chosen, red once chosen).

#include "serial/PortShare.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace quorvel {

class ShareDialog : public QDialog {
    Q_OBJECT
public:
    ShareDialog(const ShareOptions& options, QWidget* parent = nullptr);
    ShareOptions options() const;

    QCheckBox* pty;
    QCheckBox* rfc2217;
    QSpinBox* rfc2217Port;
    QCheckBox* raw;
    QSpinBox* rawPort;
    QCheckBox* anyAddress;
    QLabel* warning;
};

} // namespace quorvel
