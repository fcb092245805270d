#pragma once
// The serial line configuration held by the port component, with the text
// form of every value (status bar, setup dialog, settings file).

#include <QString>
#include <QStringList>
#include <cstdint>

namespace quorvel {

enum TBaudRate {
    brCustom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400,
    br19200, br38400, br56000, br57600, br115200, br128000, br256000
};
enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TFlowControl { fcHardware, fcSoftware, fcNone, fcCustom };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };

// The four flow flags plus the DTR mode. The preset is not stored: it is
// read from and written to the flags.
struct TComFlowControl {
    TRTSFlowControl ControlRTS = rtsDisable;
    TDTRFlowControl ControlDTR = dtrEnable;
    bool OutCTSFlow = false;
    bool XonXoffIn = false;
    bool XonXoffOut = false;

    // First matching row wins; anything else is fcCustom.
    TFlowControl FlowControl() const;
    // fcCustom changes nothing; any other preset resets the four flags first.
    void SetFlowControl(TFlowControl preset);

    bool operator==(const TComFlowControl&) const = default;
};

struct PortSettings {
    QString Port = QStringLiteral("COM3");
    TBaudRate BaudRate = br9600;
    int32_t CustomBaudRate = 9600;
    TDataBits DataBits = dbEight;
    TStopBits StopBits = sbOneStopBit;
    TParityBits Parity = prNone;
    TComFlowControl FlowControl;

    // The speed in bits per second that BaudRate stands for (CustomBaudRate for brCustom).
    int32_t speed() const;

    bool operator==(const PortSettings&) const = default;
};

// Text forms, in list order ("Custom", "110", ... / "5".."8" / "1", "1.5", "2" / ...).
QStringList baudRateTexts();
QStringList dataBitsTexts();
QStringList stopBitsTexts();
QStringList parityTexts();
QStringList flowControlTexts();

QString toText(TBaudRate v);
QString toText(TDataBits v);
QString toText(TStopBits v);
QString toText(TParityBits v);
QString toText(TFlowControl v);

// Text to value, without regard to case; a text that matches none gives
// br9600, dbEight, sbOneStopBit, prNone and fcCustom respectively.
TBaudRate baudRateFromText(const QString& text);
TDataBits dataBitsFromText(const QString& text);
TStopBits stopBitsFromText(const QString& text);
TParityBits parityFromText(const QString& text);
TFlowControl flowControlFromText(const QString& text);

} // namespace quorvel
