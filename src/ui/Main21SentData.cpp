// Sent data in the receive display (option "Show sent data in the display"):
// the bytes go into the display's text where they went out, among the
// received ones, in the display mode in force and in a colour of their own.
// The received path does not know of it: nothing is looked at per received
// byte, and with the option off nothing happens at all.

#include "core/ReceiveRendering.h"
#include "serial/Traffic.h"
#include "ui/DisplaySink.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

namespace quorvel {

void TForm1::ShowSent(const QByteArray& bytes) {
    if (bytes.isEmpty() || FormOpt == nullptr || !FormOpt->CB_Show_Sent->isChecked())
        return;
    const int index = RG_ASCII_Dec_Hex->itemIndex();
    if (index < int(ReceiveMode::Ascii) || index > int(ReceiveMode::Hex))
        return; // no display mode: received bytes are not shown either
    // Line ends and encoding as the received text reads them, so a reply and
    // what it answers read alike.
    const bool ascii = index == int(ReceiveMode::Ascii);
    const bool keepCR = ascii && FormOpt->CB_Strings_CR->isChecked();
    const bool keepLF = ascii && FormOpt->CB_Strings_LF->isChecked();
    RE_ASCII_Dec_Hex->setTextEncoding(FormOpt->textEncoding());
    display->recordSent(RE_ASCII_Dec_Hex->length(), Traffic::systemClock());
    RE_ASCII_Dec_Hex->appendSent(bytes.constData(), bytes.size(), keepCR, keepLF);
    // Sent rows count as shown rows; emptying the display empties the count.
    const int64_t before = RxCount;
    ApplyLineLimit();
    if (RxCount != before)
        LE_RX_Count->setText(QString::number(RxCount));
    RE_ASCII_Dec_Hex->scrollToEnd();
}

} // namespace quorvel
