#include "ui/Main21.h"

#include "core/TransmitMode.h"
#include "serial/BaudRateChoice.h"
#include "serial/PortFailureAdvice.h"
#include "ui/ComSetup.h"
#include "ui/Optionen21.h"
#include "ui/PortReconnect.h"
#include "ui/ReceiveView.h"
#include "ui/kit/ErrorReport.h"

namespace quorvel {

namespace {
const QString& closedText() {
    static const QString text = QStringLiteral("  No serial interface open!");
    return text;
}
} // namespace

QString portFailureDetails(const QString& port, const QString& message) {
    return portFailureAdvice(probePortFailure(port, message));
}

QString waitingForPortText(const QString& port, const QString& message) {
    const PortFailureFacts facts = probePortFailure(port, message);
    const QString why = facts.error != 0 ? failureWords(facts) : message;
    return QStringLiteral("  Lost %1 (%2): waiting for it to return...").arg(port, why);
}

void TForm1::Button_ConnectClick() {
    // A press while waiting tries at once, as any Connect does.
    StopWaitingForPort();
    if (ComPort.Connected()) {
        ComPort.Close();
        return;
    }
    try {
        ComPort.Open();
    } catch (const EComPort& e) {
        kit::reportError(e.message(), portFailureDetails(ComPort.Settings().Port, e.message()));
        return;
    }
    // On to what comes next: typing when a transmit mode is set, else reading.
    const bool typing = FormOpt->RG_TX_Mode->itemIndex() >= 0;
    QWidget* next = typing ? static_cast<QWidget*>(LE_ASCII) : static_cast<QWidget*>(RE_ASCII_Dec_Hex);
    next->setFocus(Qt::OtherFocusReason);
}

void TForm1::ButtonPortClick() {
    const QString before = ComPort.Settings().Port;
    ShowSetupDialog(ComPort);
    // Waiting goes on only for the port that was lost.
    if (ComPort.Settings().Port != before)
        StopWaitingForPort();
}

bool TForm1::WaitingForPort() const {
    return Reconnect->waiting();
}

void TForm1::StopWaitingForPort() {
    if (!Reconnect->waiting())
        return;
    Reconnect->stop();
    if (!ComPort.Connected())
        StatusBar1->setPanelText(closedText());
}

QString connectionSummary(const PortSettings& s) {
    // A custom rate shows its number: "921600Bd", not "CustomBd".
    return QStringLiteral(" Connected to:  ") + s.Port + QStringLiteral(" - ") +
           baudRateShown(s.BaudRate, s.CustomBaudRate) +
           QStringLiteral("Bd  |  ") + QStringLiteral("Data: ") + toText(s.DataBits) +
           QStringLiteral("  -  ") + QStringLiteral("Parity: ") + toText(s.Parity) + QStringLiteral("  -  ") +
           QStringLiteral("Stop: ") + toText(s.StopBits) + QStringLiteral("  |  ") +
           QStringLiteral("FlowControl: ") + toText(s.FlowControl.FlowControl());
}

void TForm1::ComPortAfterOpen() {
    const PortSettings& s = ComPort.Settings();
    // A long port name gives way before the line settings do.
    StatusBar1->setPanelText(connectionSummary(s), s.Port);
    Button_Connect->setText(QStringLiteral("Disconnect"));
    ButtonPort->setEnabled(false);
    P_Markieren->setEnabled(false);
    LE_Number->setEnabled(true);
    LE_ASCII->setEnabled(true);
    const bool modemBoxes = s.FlowControl.FlowControl() != fcHardware;
    CheckBoxRTS->setEnabled(modemBoxes);
    CheckBoxDTR->setEnabled(modemBoxes);
    const bool sendButtons = FormOpt->RG_TX_Mode->itemIndex() == int(TransmitMode::OnEnter);
    ButtonNumberSenden->setEnabled(sendButtons);
    ButtonASCIISenden->setEnabled(sendButtons);
}

void TForm1::ComPortAfterClose() {
    StatusBar1->setPanelText(closedText());
    Button_Connect->setText(QStringLiteral("Connect"));
    ButtonPort->setEnabled(true);
    CheckBoxRTS->setEnabled(true);
    CheckBoxDTR->setEnabled(true);
    P_Markieren->setEnabled(true);
    LE_Number->setEnabled(false);
    LE_ASCII->setEnabled(false);
    ButtonNumberSenden->setEnabled(false);
    ButtonASCIISenden->setEnabled(false);

    // The device vanished: with the option on, say so here instead of in a
    // box, and wait for it to come back.
    const QString& failure = ComPort.ClosingFailure();
    if (failure.isEmpty() || !FormOpt->CB_Reconnect->isChecked())
        return;
    StatusBar1->setPanelText(waitingForPortText(ComPort.Settings().Port, failure), ComPort.Settings().Port);
    LE_Error->setText(failure);
    LE_Error->setCursorPosition(0);
    Reconnect->start();
}

void TForm1::ComPortFailure(const QString& Message) {
    if (Reconnect->waiting())
        return; // the status bar and the last-error field tell it
    kit::reportError(Message, portFailureDetails(ComPort.Settings().Port, Message));
}

void TForm1::ComPortSettingsFailure(const QString& Message) {
    throw EComPort(Message);
}

void TForm1::ComPortError(TComErrors Errors) {
    ComPort.ClearBuffer(true, true);
    // Later matches win: parity over overrun over framing.
    if (Errors & ceFrame)
        LE_Error->setText(QStringLiteral("framing error"));
    if (Errors & ceOverrun)
        LE_Error->setText(QStringLiteral("buffer overrun"));
    if (Errors & ceRxParity)
        LE_Error->setText(QStringLiteral("parity error"));
}

} // namespace quorvel
