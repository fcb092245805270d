#pragma once
// The port setup dialog: six lists for port, baud rate, data bits, stop bits,
// parity and flow control. Each entry keeps its value beside its text.

#include "serial/ComPort.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quorvel {

class TComSetupFrm : public QDialog {
    Q_OBJECT
public:
    // ports: the system's serial ports, already sorted.
    TComSetupFrm(const PortSettings& current, const QStringList& ports, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QComboBox* Combo1;    // port
    QComboBox* Combo2;    // baud rate
    QComboBox* Combo3;    // data bits
    QComboBox* Combo4;    // stop bits
    QComboBox* Combo5;    // parity
    QComboBox* Combo6;    // flow control
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel

    // current with the six lists applied: a port list with nothing selected
    // gives an empty port; "Custom" speed keeps CustomBaudRate; "Custom" flow
    // control keeps the four flags, any other preset resets them.
    PortSettings chosen(const PortSettings& current) const;
};

// Runs the dialog modally over the active window; OK applies all six lists
// to the port as one update, Cancel or the close box changes nothing.
void ShowSetupDialog(TComPort& port);
void ShowSetupDialog(TComPort& port, const QStringList& ports);

} // namespace quorvel
