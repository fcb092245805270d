#pragma once
// The ways a file goes to and comes from the far side, and the programs of
// the Debian package lrzsz that carry the protocols.
//
// Raw and text lines are sent by the program itself. XMODEM, YMODEM and
// ZMODEM are run by sx/sb/sz (sending) and rb/rz (receiving), whose standard
// input and output the program relays to and from the port. Which of
// checksum or CRC an XMODEM send uses is the receiver's choice (its first
// NAK or 'C'); sx follows it.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace quorvel {

// Kept in the settings file as its number: never renumber.
enum class TransferWay {
    Raw = 0,       // the bytes as they are
    TextLines = 1, // line by line, each with the chosen line ending
    Xmodem = 2,    // 128-byte blocks
    Xmodem1K = 3,  // 1024-byte blocks
    Ymodem = 4,    // batch: name and size go first; 1024-byte blocks
    Zmodem = 5,
};
constexpr int kTransferWays = 6;

bool isProtocol(TransferWay way);
// A way that receives too (YMODEM, ZMODEM).
bool canReceive(TransferWay way);
// "XMODEM (1K blocks)" and the like, for lists.
QString transferWayName(TransferWay way);
// "XMODEM-1K" and the like: short, for the progress line.
QString transferWayShortName(TransferWay way);
// The way a stored number stands for; none for a number out of range.
std::optional<TransferWay> transferWayFromNumber(int number);

// One run of a transfer program: what to start, with which arguments, where.
struct ProgramCall {
    QString program;
    QStringList arguments;
    bool operator==(const ProgramCall&) const = default;
};

// The package whose programs run the protocols.
QString transferPackage();

// Sends one file with a protocol way (quiet: the program's stdout is the line,
// its messages would go nowhere useful). Throws nothing; a non-protocol way
// gives an empty call.
ProgramCall sendCall(TransferWay way, const QString& path);
// Receives into the program's working folder: restricted (no paths outside
// it), renaming rather than replacing within one batch.
ProgramCall receiveCall(TransferWay way);

// The cancel sequence of the X/Y/ZMODEM family: ten CAN, then ten backspaces
// that rub the CANs out on a terminal that shows them.
QByteArray protocolCancelSequence();

} // namespace quorvel
