/*
 * Converts line settings between enum values, speeds, flow flags and display texts. The text lists
 * and the speed table are indexed by enum value, so their order must match the enums in the
 * header; toText() reads a list by index and fromText() searches it for one.
 */
#include "serial/PortSettings.h"

namespace quorvel {

// ControlDTR plays no part in the match. Hardware flow needs both handshaking RTS and CTS, so
// rtsEnable with every other flag off is fcCustom, not fcNone.
TFlowControl TComFlowControl::FlowControl() const {
    if (ControlRTS == rtsHandshake && OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return fcHardware;
    if (ControlRTS == rtsDisable && !OutCTSFlow && XonXoffIn && XonXoffOut)
        return fcSoftware;
    if (ControlRTS == rtsDisable && !OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return fcNone;
    return fcCustom;
}

void TComFlowControl::SetFlowControl(TFlowControl preset) {
    if (preset == fcCustom)
        return;
    // Clearing first leaves nothing of the former preset behind; fcNone needs no more than this.
    // ControlDTR keeps its value.
    ControlRTS = rtsDisable;
    OutCTSFlow = XonXoffIn = XonXoffOut = false;
    if (preset == fcHardware) {
        ControlRTS = rtsHandshake;
        OutCTSFlow = true;
    } else if (preset == fcSoftware) {
        XonXoffIn = XonXoffOut = true;
    }
}

int32_t PortSettings::speed() const {
    // br9600 has the value 7 and speeds[7] is 9600. The leading 0 only holds the place of
    // brCustom, which never reaches the table.
    static constexpr int32_t speeds[] = {0,     110,   300,   600,   1200,   2400,   4800,   9600,
                                         14400, 19200, 38400, 56000, 57600, 115200, 128000, 256000};
    return BaudRate == brCustom ? CustomBaudRate : speeds[BaudRate];
}

QStringList baudRateTexts() {
    return {"Custom", "110",   "300",   "600",   "1200",  "2400",   "4800",   "9600",
            "14400",  "19200", "38400", "56000", "57600", "115200", "128000", "256000"};
}
QStringList dataBitsTexts() { return {"5", "6", "7", "8"}; }
QStringList stopBitsTexts() { return {"1", "1.5", "2"}; }
QStringList parityTexts() { return {"None", "Odd", "Even", "Mark", "Space"}; }
QStringList flowControlTexts() { return {"Hardware", "Software", "None", "Custom"}; }

QString toText(TBaudRate v) { return baudRateTexts().at(v); }
QString toText(TDataBits v) { return dataBitsTexts().at(v); }
QString toText(TStopBits v) { return stopBitsTexts().at(v); }
QString toText(TParityBits v) { return parityTexts().at(v); }
QString toText(TFlowControl v) { return flowControlTexts().at(v); }

namespace {

// The position found becomes the enum value: "even" matches "Even" at index 2, which is prEven.
// The whole text must match, so " 9600" with a space gives the fallback.
template <typename E> E fromText(const QStringList& texts, const QString& text, E fallback) {
    for (qsizetype i = 0; i < texts.size(); ++i)
        if (texts[i].compare(text, Qt::CaseInsensitive) == 0)
            return static_cast<E>(i);
    return fallback;
}

} // namespace

TBaudRate baudRateFromText(const QString& t) { return fromText(baudRateTexts(), t, br9600); }
TDataBits dataBitsFromText(const QString& t) { return fromText(dataBitsTexts(), t, dbEight); }
TStopBits stopBitsFromText(const QString& t) { return fromText(stopBitsTexts(), t, sbOneStopBit); }
TParityBits parityFromText(const QString& t) { return fromText(parityTexts(), t, prNone); }
TFlowControl flowControlFromText(const QString& t) { return fromText(flowControlTexts(), t, fcCustom); }

} // namespace quorvel
