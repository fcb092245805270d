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

enum class Field { Number, Text };
enum class Count { TextOnly, TextAndEnding };

// Sends a field's text when it holds any and counts it. The count is added
// only after every write has gone through: a failure throws past it.
void sendField(TForm1& form, Field field, Count count, bool armTimer) {
    const QString text = (field == Field::Number ? form.LE_Number : form.LE_ASCII)->text();
    if (text.isEmpty())
        return;
    const qsizetype endingLength =
        field == Field::Number ? sendNumber(form.ComPort, text) : sendText(form.ComPort, text);
    form.TxCount = addToCount(form.TxCount, text.size() + (count == Count::TextAndEnding ? endingLength : 0));
    form.Gesendete_Zeichen();
    if (armTimer && !form.Timer1.isActive())
        form.Timer1.start();
}

} // namespace

void TForm1::ButtonNumberSendenClick() {
    sendField(*this, Field::Number, Count::TextAndEnding, false);
}

void TForm1::LE_NumberKeyPress(QChar& Key) {
    if (isEnter(Key))
        sendField(*this, Field::Number, Count::TextAndEnding, false);
}

void TForm1::LE_NumberChange() {
    if (transmitModeTwo())
        sendField(*this, Field::Number, Count::TextOnly, true);
}

void TForm1::ButtonASCIISendenClick() {
    sendField(*this, Field::Text, Count::TextOnly, false);
}

void TForm1::LE_ASCIIKeyPress(QChar& Key) {
    if (isEnter(Key))
        sendField(*this, Field::Text, Count::TextOnly, false);
}

void TForm1::LE_ASCIIChange() {
    if (transmitModeTwo())
        sendField(*this, Field::Text, Count::TextOnly, true);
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
