/*
 * Maps each transfer way to its display names and to the command line that runs it; nothing here
 * starts a program. A way that the lrzsz programs cannot carry gets an empty call, so isProtocol()
 * tells beforehand whether sendCall() names a program, and canReceive() does the same for
 * receiveCall().
 */
#include "core/FileTransfer.h"

namespace quorvel {

bool isProtocol(TransferWay way) {
    // Decided by exclusion: a way added to the enum counts as a protocol unless it is named here.
    return way != TransferWay::Raw && way != TransferWay::TextLines;
}

bool canReceive(TransferWay way) {
    return way == TransferWay::Ymodem || way == TransferWay::Zmodem;
}

QString transferWayName(TransferWay way) {
    switch (way) {
    case TransferWay::Raw:
        return QStringLiteral("Raw (the bytes as they are)");
    case TransferWay::TextLines:
        return QStringLiteral("Text lines");
    case TransferWay::Xmodem:
        return QStringLiteral("XMODEM (128-byte blocks)");
    case TransferWay::Xmodem1K:
        return QStringLiteral("XMODEM-1K (1024-byte blocks)");
    case TransferWay::Ymodem:
        return QStringLiteral("YMODEM");
    case TransferWay::Zmodem:
        return QStringLiteral("ZMODEM");
    }
    return {};
}

QString transferWayShortName(TransferWay way) {
    switch (way) {
    case TransferWay::Raw:
        return QStringLiteral("Raw");
    case TransferWay::Xmodem:
        return QStringLiteral("XMODEM");
    case TransferWay::Xmodem1K:
        return QStringLiteral("XMODEM-1K");
    case TransferWay::TextLines:
    case TransferWay::Ymodem:
    case TransferWay::Zmodem:
        return transferWayName(way);
    }
    return {};
}

std::optional<TransferWay> transferWayFromNumber(int number) {
    // The check comes before the cast and relies on the enumerators running from 0 to
    // kTransferWays - 1 without gaps, so the constant must grow with the enum.
    if (number < 0 || number >= kTransferWays)
        return std::nullopt;
    return TransferWay(number);
}

QString transferPackage() {
    return QStringLiteral("lrzsz");
}

ProgramCall sendCall(TransferWay way, const QString& path) {
    const QString quiet = QStringLiteral("-q");
    switch (way) {
    case TransferWay::Xmodem:
        return {QStringLiteral("sx"), {quiet, path}};
    case TransferWay::Xmodem1K:
        // The same program as for 128-byte blocks; -k alone switches it to 1024.
        return {QStringLiteral("sx"), {quiet, QStringLiteral("-k"), path}};
    case TransferWay::Ymodem:
        return {QStringLiteral("sb"), {quiet, QStringLiteral("-k"), path}};
    case TransferWay::Zmodem:
        return {QStringLiteral("sz"), {quiet, path}};
    case TransferWay::Raw:
    case TransferWay::TextLines:
        break;
    }
    return {};
}

ProgramCall receiveCall(TransferWay way) {
    const QStringList common{QStringLiteral("-q"), QStringLiteral("--restricted"), QStringLiteral("--rename")};
    switch (way) {
    case TransferWay::Ymodem:
        return {QStringLiteral("rb"), common};
    case TransferWay::Zmodem:
        return {QStringLiteral("rz"), common};
    // The XMODEM ways land here too: they can be sent but not received.
    default:
        break;
    }
    return {};
}

QByteArray protocolCancelSequence() {
    return QByteArray(10, '\x18') + QByteArray(10, '\x08');
}

} // namespace quorvel
