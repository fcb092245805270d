#include "core/IntConversion.h"
#include "core/LineEnding.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"

namespace quorvel {

namespace {

bool transmitModeTwo() {
    return FormOpt->RG_TX_Mode->itemIndex() == 1;
}

QString currentLineEnding() {
    return lineEnding(FormOpt->CB_Transmit_CR->isChecked(), FormOpt->CB_Transmit_LF->isChecked());
}

bool isEnter(QChar key) {
    return key.unicode() == 13;
}

// The number as one byte, then the line ending as a second write. Returns the
// line ending's length. A failure of the second write leaves the byte sent.
qsizetype sendNumber(TComPort& port, const QString& text) {
    const char byte = static_cast<char>(lowByte(StrToInt(text)));
    const QString ending = currentLineEnding();
    port.Write(&byte, 1);
    port.WriteStr(ending);
    return ending.size();
}

// The text and the line ending in one write. Returns the line ending's length.
qsizetype sendText(TComPort& port, const QString& text) {
    const QString ending = currentLineEnding();
    port.WriteStr(text + ending);
    return ending.size();
}

} // namespace

// Counts are added only after every write of a handler has gone through: a
// failure throws past them.

void TForm1::ButtonNumberSendenClick() {
    const QString text = LE_Number->text();
    if (text.isEmpty())
        return;
    const qsizetype endingLength = sendNumber(ComPort, text);
    TxCount = addToCount(TxCount, text.size() + endingLength);
    Gesendete_Zeichen();
}

void TForm1::LE_NumberKeyPress(QChar& Key) {
    const QString text = LE_Number->text();
    if (text.isEmpty() || !isEnter(Key))
        return;
    const qsizetype endingLength = sendNumber(ComPort, text);
    TxCount = addToCount(TxCount, text.size() + endingLength);
    Gesendete_Zeichen();
}

void TForm1::LE_NumberChange() {
    const QString text = LE_Number->text();
    if (text.isEmpty() || !transmitModeTwo())
        return;
    sendNumber(ComPort, text);
    TxCount = addToCount(TxCount, text.size());
    Gesendete_Zeichen();
    if (!Timer1.isActive())
        Timer1.start();
}

void TForm1::ButtonASCIISendenClick() {
    const QString text = LE_ASCII->text();
    if (text.isEmpty())
        return;
    sendText(ComPort, text);
    TxCount = addToCount(TxCount, text.size());
    Gesendete_Zeichen();
}

void TForm1::LE_ASCIIKeyPress(QChar& Key) {
    const QString text = LE_ASCII->text();
    if (text.isEmpty() || !isEnter(Key))
        return;
    sendText(ComPort, text);
    TxCount = addToCount(TxCount, text.size());
    Gesendete_Zeichen();
}

void TForm1::LE_ASCIIChange() {
    const QString text = LE_ASCII->text();
    if (text.isEmpty() || !transmitModeTwo())
        return;
    sendText(ComPort, text);
    TxCount = addToCount(TxCount, text.size());
    Gesendete_Zeichen();
    if (!Timer1.isActive())
        Timer1.start();
}

void TForm1::Timer1Timer() {
    Timer1.stop();
    LE_Number->clear();
    LE_ASCII->clear();
}

void TForm1::Gesendete_Zeichen() {
    LE_TX_Count->setText(QString::number(TxCount));
}

} // namespace quorvel
