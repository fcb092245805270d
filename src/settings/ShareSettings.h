#pragma once
// The shared port's own section of the settings file, "Freigabe": the ways
// last chosen in "Share port...", offered by the dialog the next time.
//
//   [Freigabe]
//   Pty=1              (the pseudo-terminal)
//   RFC2217=1
//   RFC2217_Port=2217  (1..65535)
//   Raw=0              (raw TCP)
//   Raw_Port=2218
//   Alle_Adressen=0    (listen on every address, not only this machine's)
//
// Reading goes by the file's rules (IniFile.h): a missing key or one that is
// not a number gives the default, so does a port out of range. Writing
// changes only this section, in memory.

#include "serial/PortShare.h"
#include "settings/IniFile.h"

namespace quorvel {

ShareOptions loadShareSettings(const IniFile& ini);
void storeShareSettings(IniFile& ini, const ShareOptions& options);
bool hasShareSettings(const IniFile& ini);

} // namespace quorvel
