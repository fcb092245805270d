#pragma once
// The main window set up as the window benchmarks run it: its settings file
// in a folder of the run's own, every CR and LF kept, no line limit, the
// display mode chosen, connected to a port.

#include "core/ReceiveRendering.h"
#include "ui/Forms.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace quorvel::bench {

// Creates and shows the windows; true when the port opened.
inline bool openWindowOn(const QTemporaryDir& settingsDir, ReceiveMode mode, const QString& port) {
    CreateForms();
    Form1->IniPath = settingsDir.filePath(QStringLiteral("quorvel.INI"));
    Form1->show();
    QCoreApplication::processEvents();
    FormOpt->CB_Clear_RX_Lines->setChecked(false);
    FormOpt->CB_Strings_CR->setChecked(true);
    FormOpt->CB_Strings_LF->setChecked(true);
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(mode));
    Form1->ComPort.SetPort(port);
    Form1->Button_Connect->click();
    return Form1->ComPort.Connected();
}

} // namespace quorvel::bench
