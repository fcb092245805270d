#include "ui/Main21.h"

namespace quorvel {

void TForm1::LE_NumberChange() {}

void TForm1::LE_NumberKeyPress(QChar&) {}

void TForm1::LE_ASCIIChange() {}

void TForm1::LE_ASCIIKeyPress(QChar&) {}

void TForm1::ButtonNumberSendenClick() {}

void TForm1::ButtonASCIISendenClick() {}

void TForm1::Timer1Timer() {}

void TForm1::Gesendete_Zeichen() {}

} // namespace quorvel
