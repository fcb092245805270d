/*
 * Turns clicks on the RTS and DTR boxes into mode changes on the port, and shows CTS and DSR
 * changes on their indicators.
 */
#include "ui/Main21.h"

namespace quorvel {

namespace {
QColor lineColour(bool on) {
    return on ? QColor(255, 0, 0) : QColor(0, 128, 0);
}
} // namespace

// The boxes flip the line's mode; their own state is not read.
void TForm1::CheckBoxRTSClick() {
    // Any mode other than rtsDisable, not just rtsEnable, goes to rtsDisable.
    ComPort.SetControlRTS(ComPort.Settings().FlowControl.ControlRTS == rtsDisable ? rtsEnable : rtsDisable);
}

void TForm1::CheckBoxDTRClick() {
    ComPort.SetControlDTR(ComPort.Settings().FlowControl.ControlDTR == dtrDisable ? dtrEnable : dtrDisable);
}

void TForm1::ComPortCTSChange(bool OnOff) {
    ShapeCTS->setBrushColor(lineColour(OnOff));
    // A screen reader cannot convey the brush colour, so the level is also given as text.
    ShapeCTS->setAccessibleDescription(OnOff ? QStringLiteral("CTS = 1") : QStringLiteral("CTS = 0"));
}

void TForm1::ComPortDSRChange(bool OnOff) {
    ShapeDSR->setBrushColor(lineColour(OnOff));
    ShapeDSR->setAccessibleDescription(OnOff ? QStringLiteral("DSR = 1") : QStringLiteral("DSR = 0"));
}

} // namespace quorvel
