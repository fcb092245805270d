#include "ui/Main21.h"

#include "ui/ComSetup.h"
#include "ui/Optionen21.h"

namespace quorvel {

void TForm1::Button_ConnectClick() {
    if (!ComPort.Connected())
        ComPort.Open();
    else
        ComPort.Close();
}

void TForm1::ButtonPortClick() {
    ShowSetupDialog(ComPort);
}

QString connectionSummary(const PortSettings& s) {
    return QStringLiteral(" Connected to:  ") + s.Port + QStringLiteral(" - ") + toText(s.BaudRate) +
           QStringLiteral("Bd  |  ") + QStringLiteral("Data: ") + toText(s.DataBits) +
           QStringLiteral("  -  ") + QStringLiteral("Parity: ") + toText(s.Parity) + QStringLiteral("  -  ") +
           QStringLiteral("Stop: ") + toText(s.StopBits) + QStringLiteral("  |  ") +
           QStringLiteral("FlowControl: ") + toText(s.FlowControl.FlowControl());
}

void TForm1::ComPortAfterOpen() {
    const PortSettings& s = ComPort.Settings();
    StatusBar1->setPanelText(connectionSummary(s));
    Button_Connect->setText(QStringLiteral("Disconnect"));
    ButtonPort->setEnabled(false);
    P_Markieren->setEnabled(false);
    LE_Number->setEnabled(true);
    LE_ASCII->setEnabled(true);
    const bool modemBoxes = s.FlowControl.FlowControl() != fcHardware;
    CheckBoxRTS->setEnabled(modemBoxes);
    CheckBoxDTR->setEnabled(modemBoxes);
    const bool sendButtons = FormOpt->RG_TX_Mode->itemIndex() == 0;
    ButtonNumberSenden->setEnabled(sendButtons);
    ButtonASCIISenden->setEnabled(sendButtons);
}

void TForm1::ComPortAfterClose() {
    StatusBar1->setPanelText(QStringLiteral("  No serial interface open!"));
    Button_Connect->setText(QStringLiteral("Connect"));
    ButtonPort->setEnabled(true);
    CheckBoxRTS->setEnabled(true);
    CheckBoxDTR->setEnabled(true);
    P_Markieren->setEnabled(true);
    LE_Number->setEnabled(false);
    LE_ASCII->setEnabled(false);
    ButtonNumberSenden->setEnabled(false);
    ButtonASCIISenden->setEnabled(false);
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
