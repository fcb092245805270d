/*
 * Translates between a port's settings and the line an RFC 2217 client sees. servedLine() flattens
 * the settings into wire values, and withServedLine() uses that same view as its baseline, writing
 * flow control, DTR and RTS back only where the client's line differs from it.
 */
#include "serial/ServedLineSettings.h"

#include "serial/BaudRateChoice.h"

#include <cstdint>
#include <limits>

namespace quorvel {

namespace {

using namespace rfc2217;

// 1 one, 2 two, 3 one and a half on the wire.
constexpr unsigned char kStopSizes[] = {1, 3, 2};

TStopBits stopBitsFor(unsigned char stopSize) {
    return stopSize == 2 ? sbTwoStopBits : stopSize == 3 ? sbOne5StopBits : sbOneStopBit;
}

} // namespace

ServedLine servedLine(const PortSettings& s) {
    ServedLine l;
    l.speed = static_cast<uint32_t>(s.speed());
    // The setting counts from 0 for five bits, so 3 is served as 8.
    l.dataSize = static_cast<unsigned char>(5 + s.DataBits);
    l.parity = static_cast<unsigned char>(1 + s.Parity);
    l.stopSize = kStopSizes[s.StopBits];
    const TComFlowControl& f = s.FlowControl;
    l.flow = f.OutCTSFlow ? ctlFlowHardware : f.XonXoffOut ? ctlFlowXonXoff : ctlFlowNone;
    l.inboundFlow = f.ControlRTS == rtsHandshake ? ctlInboundFlowHardware
                    : f.XonXoffIn                ? ctlInboundFlowXonXoff
                                                 : ctlInboundFlowNone;
    l.dtr = f.ControlDTR != dtrDisable;
    // RTS under handshake is served as on, although the flow control moves it.
    l.rts = f.ControlRTS == rtsEnable || f.ControlRTS == rtsHandshake;
    return l;
}

PortSettings withServedLine(PortSettings s, const ServedLine& line) {
    // The served view is coarser than the settings: with OutCTSFlow and XonXoffOut both set it
    // shows hardware only. Comparing with it keeps such details when the client changes something
    // else.
    const ServedLine now = servedLine(s);
    if (line.speed != now.speed && line.speed <= uint32_t(std::numeric_limits<int32_t>::max())) {
        if (const auto choice = baudRateChoice(QString::number(line.speed), s.CustomBaudRate)) {
            s.BaudRate = choice->rate;
            s.CustomBaudRate = choice->custom;
        }
    }
    if (line.dataSize >= 5 && line.dataSize <= 8)
        s.DataBits = TDataBits(line.dataSize - 5);
    if (line.parity >= 1 && line.parity <= 5)
        s.Parity = TParityBits(line.parity - 1);
    if (line.stopSize >= 1 && line.stopSize <= 3)
        s.StopBits = stopBitsFor(line.stopSize);

    TComFlowControl& f = s.FlowControl;
    if (line.flow != now.flow && line.flow >= ctlFlowNone && line.flow <= ctlFlowHardware) {
        f.OutCTSFlow = line.flow == ctlFlowHardware;
        f.XonXoffOut = line.flow == ctlFlowXonXoff;
    }
    if (line.inboundFlow != now.inboundFlow && line.inboundFlow >= ctlInboundFlowNone &&
        line.inboundFlow <= ctlInboundFlowHardware) {
        f.XonXoffIn = line.inboundFlow == ctlInboundFlowXonXoff;
        // Leaving handshake needs a plain mode for RTS, taken from the wanted line: inbound 14
        // with rts true gives rtsEnable.
        if (line.inboundFlow == ctlInboundFlowHardware)
            f.ControlRTS = rtsHandshake;
        else if (f.ControlRTS == rtsHandshake)
            f.ControlRTS = line.rts ? rtsEnable : rtsDisable;
    }
    if (line.dtr != now.dtr)
        f.ControlDTR = line.dtr ? dtrEnable : dtrDisable;
    // Tested after the inbound flow was applied, so a handshake chosen just above is not undone by
    // an RTS value in the same line.
    if (line.rts != now.rts && f.ControlRTS != rtsHandshake)
        f.ControlRTS = line.rts ? rtsEnable : rtsDisable;
    return s;
}

} // namespace quorvel
