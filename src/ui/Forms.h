#pragma once
// The three windows of the program, created once in a fixed order (main,
// info, options) and kept until the end. main() and the tests create them the
// same way.

#include "serial/ComPort.h"

namespace quorvel {

class TForm1;
class TForm2;
class TFormOpt;

extern TForm1* Form1;
extern TForm2* Form2;
extern TFormOpt* FormOpt;

// Creates Form1, Form2 and FormOpt, all hidden. A null factory gives the
// main window's port the termios back-end.
void CreateForms(SerialDeviceFactory factory = nullptr);
// Destroys them again (tests); the globals become null.
void DestroyForms();

} // namespace quorvel
