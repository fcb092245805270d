#pragma once
// The macros in a section of their own, "Makros", four keys per macro
// numbered 1 to 12 (F1 to F12):
//
//   [Makros]
//   Name1=reset
//   Art1=0            (0 text with escapes, 1 hex bytes)
//   Inhalt1=AT+RST\r\n
//   Intervall1=0      (ms; 0 sends once)
//
// Reading goes by the file's rules (IniFile.h): a missing key gives the
// default (empty, text, no repeat), a form other than 0 or 1 too, an
// interval is brought into 0..kMaxRepeatMs. The content is kept as written;
// it is parsed when it is sent. The section is written once a macro is set
// or the file has it.

#include "core/Macro.h"
#include "settings/IniFile.h"

namespace quorvel {

MacroSet loadMacros(const IniFile& ini);
void storeMacros(IniFile& ini, const MacroSet& macros);

} // namespace quorvel
