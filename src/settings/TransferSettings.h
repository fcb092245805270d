#pragma once
// The file transfers' own section of the settings file, "Dateiversand": the
// way last chosen, the delays of a text-line send, the folders last used and
// whether a protocol's own traffic is shown.
//
//   [Dateiversand]
//   Art=5              (0 raw, 1 text lines, 2 XMODEM, 3 XMODEM-1K, 4 YMODEM, 5 ZMODEM)
//   Zeilenpause=0      (ms after each line)
//   Zeichenpause=0     (ms after each character)
//   Ordner=/home/user  (the folder a file was last sent from)
//   Empfangsart=5      (4 YMODEM, 5 ZMODEM)
//   Empfangsordner=/home/user/in
//   Protokoll_zeigen=0 (a protocol's own bytes in the display)
//
// Reading goes by the file's rules (IniFile.h): a missing key or one that is
// not a number gives the default, so does a way out of range; a delay is
// brought into 0..60000. Writing changes only this section, in memory.

#include "core/FileTransfer.h"
#include "settings/IniFile.h"

#include <QString>

namespace quorvel {

struct TransferSettings {
    TransferWay way = TransferWay::Raw;
    int32_t lineDelayMs = 0;
    int32_t charDelayMs = 0;
    QString folder;
    TransferWay receiveWay = TransferWay::Zmodem;
    QString receiveFolder;
    bool showProtocol = false;

    static constexpr int32_t kMaxDelayMs = 60000;
    bool operator==(const TransferSettings&) const = default;
};

TransferSettings loadTransferSettings(const IniFile& ini);
void storeTransferSettings(IniFile& ini, const TransferSettings& settings);

} // namespace quorvel
