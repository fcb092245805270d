#include "ui/Main21Settings.h"

#include "core/Failure.h"
#include "settings/ComPortSettings.h"
#include "settings/IniFile.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

namespace quorvel {

namespace {

SaveFailurePrompt& prompt() {
    static SaveFailurePrompt p;
    return p;
}

SaveFailureChoice askUser(const QString& text) {
    QMessageBox box(QMessageBox::Critical, kit::applicationTitle(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    QPushButton* close = box.addButton(closeWithoutSavingCaption(), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == close ? SaveFailureChoice::CloseWithoutSaving : SaveFailureChoice::StayOpen;
}

SaveFailureChoice reportSaveFailure(const QString& message) {
    const QString text = kit::errorBoxText(message);
    if (prompt()) {
        SaveFailurePrompt current = prompt(); // it may replace itself while it runs
        return current(text);
    }
    if (kit::hasErrorSink()) {
        kit::reportError(message);
        return SaveFailureChoice::StayOpen;
    }
    return askUser(text);
}

} // namespace

SaveFailurePrompt setSaveFailurePrompt(SaveFailurePrompt p) {
    SaveFailurePrompt previous = std::move(prompt());
    prompt() = std::move(p);
    return previous;
}

QString closeWithoutSavingCaption() {
    return QStringLiteral("Close without saving");
}

// Each value goes through its control's own setter, so the control's click or
// change handler runs as for a user's change. The order matters: the port
// section before the modem-line boxes (each box flips the mode the stored
// preset set), and the two input fields before the transmit mode (setting
// them must never send).
void TForm1::LoadSettings() {
    quorvel::LoadSettings(ComPort, IniPath); // failures end the load here

    const IniFile ini(IniPath);
    LE_Number->setText(
        ini.readString(QStringLiteral("Zahleneingabe"), QStringLiteral("Ziffer"), QStringLiteral("100")));
    LE_ASCII->setText(
        ini.readString(QStringLiteral("Texteingabe"), QStringLiteral("Char"), QStringLiteral("r")));
    RG_ASCII_Dec_Hex->setItemIndex(
        std::clamp(ini.readInteger(QStringLiteral("Empfangsanzeige"), QStringLiteral("Auswahl"), 1), -1, 2));
    CheckBoxRTS->setChecked(ini.readBool(QStringLiteral("RTSOnOff"), QStringLiteral("RTS"), false));
    CheckBoxDTR->setChecked(ini.readBool(QStringLiteral("DTROnOff"), QStringLiteral("DTR"), false));

    const QString options = QStringLiteral("Optionen");
    FormOpt->RG_TX_Mode->setItemIndex(
        std::clamp(ini.readInteger(options, QStringLiteral("TX-Mode"), 0), -1, 1));
    // "No" leaves these two as they are.
    if (ini.readBool(options, QStringLiteral("TX_Transmit_CR"), false))
        FormOpt->CB_Transmit_CR->setChecked(true);
    if (ini.readBool(options, QStringLiteral("TX_Transmit_LF"), false))
        FormOpt->CB_Transmit_LF->setChecked(true);
    FormOpt->CB_Strings_CR->setChecked(ini.readBool(options, QStringLiteral("RX_CR"), false));
    FormOpt->CB_Strings_LF->setChecked(ini.readBool(options, QStringLiteral("RX_LF"), false));
    FormOpt->CB_Clear_RX_Lines->setChecked(ini.readBool(options, QStringLiteral("RX_Clear_RX_Lines"), false));
    FormOpt->E_max_RX_Lines->setText(
        ini.readString(options, QStringLiteral("RX_max_Lines"), QStringLiteral("20")));
    FormOpt->CB_Hilfe->setChecked(ini.readBool(options, QStringLiteral("Allgemein_CB_Hilfe"), false));
}

// The port's section is stored first, then the program's keys, each in one
// step that either replaces the file whole or leaves it as it was.
bool TForm1::SaveSettings() {
    try {
        quorvel::StoreSettings(ComPort, IniPath);

        IniFile ini(IniPath);
        ini.writeString(QStringLiteral("Zahleneingabe"), QStringLiteral("Ziffer"), LE_Number->text());
        ini.writeString(QStringLiteral("Texteingabe"), QStringLiteral("Char"), LE_ASCII->text());
        ini.writeInteger(QStringLiteral("Empfangsanzeige"), QStringLiteral("Auswahl"),
                         RG_ASCII_Dec_Hex->itemIndex());
        ini.writeBool(QStringLiteral("RTSOnOff"), QStringLiteral("RTS"), CheckBoxRTS->isChecked());
        ini.writeBool(QStringLiteral("DTROnOff"), QStringLiteral("DTR"), CheckBoxDTR->isChecked());

        const QString options = QStringLiteral("Optionen");
        ini.writeInteger(options, QStringLiteral("TX-Mode"), FormOpt->RG_TX_Mode->itemIndex());
        ini.writeBool(options, QStringLiteral("TX_Transmit_CR"), FormOpt->CB_Transmit_CR->isChecked());
        ini.writeBool(options, QStringLiteral("TX_Transmit_LF"), FormOpt->CB_Transmit_LF->isChecked());
        ini.writeBool(options, QStringLiteral("RX_CR"), FormOpt->CB_Strings_CR->isChecked());
        ini.writeBool(options, QStringLiteral("RX_LF"), FormOpt->CB_Strings_LF->isChecked());
        ini.writeBool(options, QStringLiteral("RX_Clear_RX_Lines"), FormOpt->CB_Clear_RX_Lines->isChecked());
        ini.writeString(options, QStringLiteral("RX_max_Lines"), FormOpt->E_max_RX_Lines->text());
        ini.writeBool(options, QStringLiteral("Allgemein_CB_Hilfe"), FormOpt->CB_Hilfe->isChecked());
        ini.save();
        return true;
    } catch (const Failure& e) {
        return reportSaveFailure(e.message()) == SaveFailureChoice::CloseWithoutSaving;
    }
}

} // namespace quorvel
