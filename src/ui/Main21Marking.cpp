#include "core/MarkTokens.h"
#include "ui/Main21.h"
#include "ui/ReceiveView.h"

namespace quorvel {

void TForm1::B_MarkClick() {
    const QString field = LE_Selektieren->text();
    if (field.isEmpty())
        return; // an earlier marking stays
    // Only the ASCII display holds line breaks; each is searched as one blank.
    // A big display is marked in steps; a new marking or any clear ends them.
    const bool ascii = RG_ASCII_Dec_Hex->itemIndex() == int(ReceiveMode::Ascii);
    RE_ASCII_Dec_Hex->startMarking(splitMarkTokens(field), ascii);
}

void TForm1::B_Mark_ClearClick() {
    RE_ASCII_Dec_Hex->clearMarks();
}

void TForm1::LE_SelektierenKeyPress(QChar& Key) {
    if (Key == QChar(13))
        B_Mark->click();
}

} // namespace quorvel
