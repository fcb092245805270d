#include "ui/Forms.h"

#include "ui/ConsoleKeys.h"
#include "ui/Info21.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"

namespace quorvel {

void CreateForms(SerialDeviceFactory factory) {
    Form1 = new TForm1(std::move(factory));
    Form2 = new TForm2;
    FormOpt = new TFormOpt;
    installConsoleKeys(*Form1);
}

void DestroyForms() {
    // The port closes silently with its window; the others hold no state.
    delete FormOpt;
    FormOpt = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

} // namespace quorvel
