#pragma once
// The send fields' histories in a section of their own, "Verlauf", newest
// first, numbered from 1 without gaps:
//
//   [Verlauf]
//   Ziffer1=65        (the number field)
//   Ziffer2=100
//   Char1=AT+GMR      (the character field)
//
// Reading goes by the file's rules (IniFile.h) and stops at the first missing
// or empty number, so a list that shrank is ended by an empty key. A text
// longer than the file's value limit comes back cut, as the fields' own keys
// do. The section is written once there is a history or the file has it, so
// a file that never saw a send keeps exactly the program's keys.

#include "settings/IniFile.h"

#include <QStringList>

namespace quorvel {

struct SendHistories {
    QStringList number; // newest first
    QStringList text;
    bool operator==(const SendHistories&) const = default;
};

SendHistories loadSendHistories(const IniFile& ini);
void storeSendHistories(IniFile& ini, const SendHistories& histories);

} // namespace quorvel
