#pragma once
// The program's own keys in the settings file (everything but the port's
// "ComPort" section): one field per key, with the key's default.
//
// The list of keys, their sections and their order lives in one place,
// forEachKey(), which both the read and the write walk. A new key is a field
// here and a line there.
//
// Reading follows the file's rules (IniFile.h): a missing key, or a number or
// yes/no value that does not convert, gives the field's default; two numbers
// are brought into their range. Neither call fails.

#include "settings/IniFile.h"

#include <QString>
#include <cstdint>

namespace quorvel {

struct ProgramSettings {
    QString number = QStringLiteral("100"); // text of the number field
    QString text = QStringLiteral("r");     // text of the character field
    int32_t displayMode = 1;                // 0 ASCII, 1 Dec, 2 Hex, -1 none
    bool rts = false;                       // the RTS box
    bool dtr = false;                       // the DTR box
    int32_t transmitMode = 0;               // 0 mode 1, 1 mode 2, -1 none
    bool transmitCR = false;
    bool transmitLF = false;
    bool stringsCR = false;
    bool stringsLF = false;
    bool clearRxLines = false;
    QString maxRxLines = QStringLiteral("20"); // the line limit, as text
    bool shortHelp = false;
    bool reconnect = true; // reopen a vanished port when it returns
    int32_t textEncoding = 0;    // 0 Latin-1, 1 UTF-8
    bool ansiSequences = true;   // escape sequences colour the ASCII display
    bool keyboardToPort = false; // keys on the display go to the port
    bool resizableMain = false;  // the main window can be resized and maximised
    bool showSent = false;       // what goes out is shown in the receive display

    bool operator==(const ProgramSettings&) const = default;
};

// A number key's range: smaller values read as min, larger ones as max.
struct Range {
    int32_t min, max;
};

// Calls visit(section, key, field) for each key in the order the file is
// written, with a Range as fourth argument for the numbers that have one.
// Works on a const or a mutable ProgramSettings.
template <class Settings, class Visit>
void forEachKey(Settings& s, Visit&& visit) {
    const QString options = QStringLiteral("Optionen");
    visit(QStringLiteral("Zahleneingabe"), QStringLiteral("Ziffer"), s.number);
    visit(QStringLiteral("Texteingabe"), QStringLiteral("Char"), s.text);
    visit(QStringLiteral("Empfangsanzeige"), QStringLiteral("Auswahl"), s.displayMode, Range{-1, 2});
    visit(QStringLiteral("RTSOnOff"), QStringLiteral("RTS"), s.rts);
    visit(QStringLiteral("DTROnOff"), QStringLiteral("DTR"), s.dtr);
    visit(options, QStringLiteral("TX-Mode"), s.transmitMode, Range{-1, 1});
    visit(options, QStringLiteral("TX_Transmit_CR"), s.transmitCR);
    visit(options, QStringLiteral("TX_Transmit_LF"), s.transmitLF);
    visit(options, QStringLiteral("RX_CR"), s.stringsCR);
    visit(options, QStringLiteral("RX_LF"), s.stringsLF);
    visit(options, QStringLiteral("RX_Clear_RX_Lines"), s.clearRxLines);
    visit(options, QStringLiteral("RX_max_Lines"), s.maxRxLines);
    visit(options, QStringLiteral("Allgemein_CB_Hilfe"), s.shortHelp);
    visit(options, QStringLiteral("Reconnect"), s.reconnect);
    visit(options, QStringLiteral("TextEncoding"), s.textEncoding, Range{0, 1});
    visit(options, QStringLiteral("ANSI_Sequences"), s.ansiSequences);
    visit(options, QStringLiteral("Keyboard_To_Port"), s.keyboardToPort);
    visit(options, QStringLiteral("Resizable_Main_Window"), s.resizableMain);
    visit(options, QStringLiteral("Show_Sent_Data"), s.showSent);
}

ProgramSettings readProgramSettings(const IniFile& ini);
// Writes every key, in forEachKey's order (in memory; IniFile::save stores).
void writeProgramSettings(IniFile& ini, const ProgramSettings& settings);

} // namespace quorvel
