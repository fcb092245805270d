#include "ui/Main21.h"

namespace quorvel {

void TForm1::B_MarkClick() {}

void TForm1::B_Mark_ClearClick() {}

void TForm1::LE_SelektierenKeyPress(QChar&) {}

} // namespace quorvel
