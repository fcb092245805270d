#include "ui/Main21.h"

namespace quorvel {

void TForm1::LoadSettings() {}

bool TForm1::SaveSettings() {
    return true;
}

} // namespace quorvel
