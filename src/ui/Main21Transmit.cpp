#include "core/IntConversion.h"
#include "core/LineEnding.h"
#include "core/TextEncoding.h"
#include "core/TransmitMode.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/HandlerGuard.h"

namespace quorvel {

namespace {

bool transmitModeTwo() {
    return FormOpt->RG_TX_Mode->itemIndex() == int(TransmitMode::OnChange);
}

QString currentLineEnding() {
    return lineEnding(FormOpt->CB_Transmit_CR->isChecked(), FormOpt->CB_Transmit_LF->isChecked());
}

bool isEnter(QChar key) {
    return key.unicode() == 13;
}

enum class Field { Number, Text };
enum class Count { TextOnly, TextAndEnding };

// What one send puts on the line: the number as one byte and the line ending
// as a second write (a failed byte keeps the ending back; a failed ending
// leaves the byte sent), or the text and the line ending in one write.
struct Send {
    QList<QByteArray> parts;
    qsizetype endingLength = 0;
};

Send numberSend(const QString& text) {
    const char byte = static_cast<char>(lowByte(StrToInt(text)));
    const QString ending = currentLineEnding();
    return {{QByteArray(1, byte), textBytes(ending)}, ending.size()};
}

// Throws UnsendableText before anything is queued when the chosen encoding
// cannot carry a character: none of the text and not the ending go out.
Send textSend(const QString& text, QByteArray& encodedText) {
    const QString ending = currentLineEnding();
    encodedText = encodeForSending(text, FormOpt->textEncoding());
    return {{encodedText + textBytes(ending)}, ending.size()};
}

// The end of a send: counted once every write has gone through, reported
// when one failed. A send that the port's close cut off or never started is
// dropped as closing drops the output queue: nothing counted, no report.
void sendEnded(TForm1& form, const WriteOutcome& outcome, qsizetype counted, bool armTimer) {
    if (outcome.cancelled)
        return;
    if (!outcome.failure.isEmpty())
        throw EComPort(outcome.failure);
    form.TxCount = addToCount(form.TxCount, counted);
    form.Gesendete_Zeichen();
    if (armTimer && !form.Timer1.isActive())
        form.Timer1.start();
}

// Sends a field's text when it holds any. The conversion of the number and
// the choice of the line ending happen now; the send is queued behind earlier
// ones and its count or failure comes when it ends, while the window goes on.
void sendField(TForm1& form, Field field, Count count, bool armTimer) {
    const QString text = (field == Field::Number ? form.LE_Number : form.LE_ASCII)->text();
    if (text.isEmpty())
        return;
    // The count is in bytes: the number's digits as typed, the text as encoded.
    QByteArray encodedText;
    Send send = field == Field::Number ? numberSend(text) : textSend(text, encodedText);
    const qsizetype textCount = field == Field::Number ? text.size() : encodedText.size();
    const qsizetype added = textCount + (count == Count::TextAndEnding ? send.endingLength : 0);
    form.SendQueued(std::move(send.parts), added, armTimer);
    // Mode 1 sends are kept for Up and Down; mode 2 sends every keystroke.
    if (!transmitModeTwo())
        (field == Field::Number ? form.NumberHistory : form.TextHistory).add(text);
}

} // namespace

void TForm1::SendQueued(QList<QByteArray> parts, qsizetype counted, bool armTimer,
                        std::function<void(bool wentOut)> ended) {
    // Shown as it is handed to the port, so an answer that comes back at
    // once (loop://, a fast device) never shows before what it answers.
    const QByteArray shown = parts.size() == 1 ? parts.constFirst() : parts.join();
    traffic.writeAsync(std::move(parts),
                       [this, counted, armTimer, ended = std::move(ended)](const WriteOutcome& outcome) {
                           kit::guarded([&] { sendEnded(*this, outcome, counted, armTimer); });
                           if (ended)
                               ended(!outcome.cancelled && outcome.failure.isEmpty());
                       });
    // A refusal here (the line limit) is reported; the send stays queued.
    kit::guarded([&] { ShowSent(shown); });
}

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
