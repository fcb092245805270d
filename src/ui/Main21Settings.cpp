#include "ui/Main21Settings.h"

#include "core/Failure.h"
#include "settings/ComPortSettings.h"
#include "settings/SettingsFile.h"
#include "ui/FileTransfers.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/PortSharing.h"
#include "ui/SendRepeat.h"
#include "ui/kit/ErrorReport.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

namespace {

SaveFailurePrompt& prompt() {
    static SaveFailurePrompt p;
    return p;
}

SaveFailureChoice askUser(const QString& text, const QString& details) {
    QMessageBox box(QMessageBox::Critical, kit::applicationTitle(), text, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setInformativeText(details);
    QPushButton* close = box.addButton(closeWithoutSavingCaption(), QMessageBox::DestructiveRole);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == close ? SaveFailureChoice::CloseWithoutSaving : SaveFailureChoice::StayOpen;
}

SaveFailureChoice reportSaveFailure(const QString& message, const QString& details) {
    const QString text = kit::errorBoxText(message);
    if (prompt()) {
        SaveFailurePrompt current = prompt(); // it may replace itself while it runs
        return current(text, details);
    }
    if (kit::hasErrorSink()) {
        kit::reportError(message);
        return SaveFailureChoice::StayOpen;
    }
    return askUser(text, details);
}

QString detailsOf(const SettingsStoreFailure& e) {
    return e.path().isEmpty() ? e.reason() : e.path() + QStringLiteral(": ") + e.reason();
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
    const IniFile ini = readSettingsFile(IniPath);
    quorvel::LoadSettings(ComPort, ini); // failures end the load here

    const ProgramSettings s = readProgramSettings(ini);
    LE_Number->setText(s.number);
    LE_ASCII->setText(s.text);
    RG_ASCII_Dec_Hex->setItemIndex(s.displayMode);
    CheckBoxRTS->setChecked(s.rts);
    CheckBoxDTR->setChecked(s.dtr);
    FormOpt->RG_TX_Mode->setItemIndex(s.transmitMode);
    // "No" leaves these two as they are.
    if (s.transmitCR)
        FormOpt->CB_Transmit_CR->setChecked(true);
    if (s.transmitLF)
        FormOpt->CB_Transmit_LF->setChecked(true);
    FormOpt->CB_Strings_CR->setChecked(s.stringsCR);
    FormOpt->CB_Strings_LF->setChecked(s.stringsLF);
    FormOpt->CB_Clear_RX_Lines->setChecked(s.clearRxLines);
    FormOpt->E_max_RX_Lines->setText(s.maxRxLines);
    FormOpt->CB_Hilfe->setChecked(s.shortHelp);
    FormOpt->CB_Reconnect->setChecked(s.reconnect);
    FormOpt->RG_Text_Encoding->setItemIndex(s.textEncoding);
    FormOpt->CB_ANSI_Sequences->setChecked(s.ansiSequences);
    FormOpt->CB_Keyboard_To_Port->setChecked(s.keyboardToPort);
    FormOpt->CB_Resizable_Main->setChecked(s.resizableMain);
    FormOpt->CB_Show_Sent->setChecked(s.showSent);
    loadSendRepeat(*this, ini); // the fields' histories and the macros
    // Only where and how the next log goes; no log starts here.
    logSettings = loadLogSettings(ini);
    transfers->load(ini);
    windowShare(*this).load(ini);
}

// The port's section and the program's keys go to the file in one replace:
// it holds either all of them or what it held before.
bool TForm1::SaveSettings() {
    ProgramSettings s;
    s.number = LE_Number->text();
    s.text = LE_ASCII->text();
    s.displayMode = RG_ASCII_Dec_Hex->itemIndex();
    s.rts = CheckBoxRTS->isChecked();
    s.dtr = CheckBoxDTR->isChecked();
    s.transmitMode = FormOpt->RG_TX_Mode->itemIndex();
    s.transmitCR = FormOpt->CB_Transmit_CR->isChecked();
    s.transmitLF = FormOpt->CB_Transmit_LF->isChecked();
    s.stringsCR = FormOpt->CB_Strings_CR->isChecked();
    s.stringsLF = FormOpt->CB_Strings_LF->isChecked();
    s.clearRxLines = FormOpt->CB_Clear_RX_Lines->isChecked();
    s.maxRxLines = FormOpt->E_max_RX_Lines->text();
    s.shortHelp = FormOpt->CB_Hilfe->isChecked();
    s.reconnect = FormOpt->CB_Reconnect->isChecked();
    s.textEncoding = FormOpt->RG_Text_Encoding->itemIndex() == 1 ? 1 : 0;
    s.ansiSequences = FormOpt->CB_ANSI_Sequences->isChecked();
    s.keyboardToPort = FormOpt->CB_Keyboard_To_Port->isChecked();
    s.resizableMain = FormOpt->CB_Resizable_Main->isChecked();
    s.showSent = FormOpt->CB_Show_Sent->isChecked();
    try {
        storeSettingsFile(IniPath, ComPort.Settings(), s, logSettings, [this](IniFile& ini) {
            storeSendRepeat(*this, ini);
            transfers->store(ini);
            windowShare(*this).store(ini);
        });
        return true;
    } catch (const SettingsStoreFailure& e) {
        return reportSaveFailure(e.message(), detailsOf(e)) == SaveFailureChoice::CloseWithoutSaving;
    } catch (const Failure& e) {
        return reportSaveFailure(e.message(), QString()) == SaveFailureChoice::CloseWithoutSaving;
    }
}

} // namespace quorvel
