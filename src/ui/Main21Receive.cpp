#include "ui/Main21.h"

namespace quorvel {

void TForm1::ComPortRxChar(int) {}

void TForm1::ButtonLoeschenClick() {}

void TForm1::RG_ASCII_Dec_HexClick() {}

} // namespace quorvel
