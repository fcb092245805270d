#pragma once
// The port setup dialog: six lists for port, baud rate, data bits, stop bits,
// parity and flow control. Each entry keeps its value beside its text.
//
// The port and baud-rate lists can be typed into. The port list shows what
// each device is in a second column and as the entry's tooltip; the present
// Port is always in it, so OK keeps a port the user did not touch. A typed
// port is taken as it is. A typed rate must be a whole number above 0; OK
// refuses anything else with a message and the dialog stays open.

#include "serial/ComPort.h"
#include "serial/PortNames.h"

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;

namespace quorvel {

class TComSetupFrm : public QDialog {
    Q_OBJECT
public:
    // ports: the system's ports with their descriptions (availablePorts()).
    TComSetupFrm(const PortSettings& current, const QList<PortEntry>& ports, QWidget* parent = nullptr);
    // The same for bare names.
    TComSetupFrm(const PortSettings& current, const QStringList& ports, QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QComboBox* Combo1;    // port (editable)
    QComboBox* Combo2;    // baud rate (editable)
    QComboBox* Combo3;    // data bits
    QComboBox* Combo4;    // stop bits
    QComboBox* Combo5;    // parity
    QComboBox* Combo6;    // flow control
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel

    // current with the six lists applied: the port list's text (typed or
    // chosen) is the Port; "Custom" speed keeps CustomBaudRate, a rate that is
    // not one of the BaudRate texts gives brCustom with it, an untouched rate
    // keeps both; "Custom" flow control keeps the four flags, any other
    // preset resets them. An unreadable rate keeps the speed as it was.
    PortSettings chosen(const PortSettings& current) const;

    // What is wrong with the typed rate; empty when OK may apply it.
    QString rateProblem() const;

public slots:
    // Refuses an unreadable rate: reports it and keeps the dialog open.
    void accept() override;

private:
    QString shownRate_; // the rate's text when the dialog opened
};

// Runs the dialog modally over the active window; OK applies all six lists
// to the port as one update, Cancel or the close box changes nothing.
void ShowSetupDialog(TComPort& port);
void ShowSetupDialog(TComPort& port, const QList<PortEntry>& ports);

} // namespace quorvel
