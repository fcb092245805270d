// The line settings: defaults, the flow-control preset read from and written
// to the four flags, the speeds, and the text forms with their fallbacks.

#include "serial/PortSettings.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// These are the settings of a freshly made object. DTR is on although there is no flow control: it
// takes no part in the preset, so fcNone and dtrEnable go together.
TEST(PortSettings, DefaultsAreCom3At9600EightNoneOneWithoutFlowControl) {
    const PortSettings s;
    EXPECT_EQ(s.Port, "COM3");
    EXPECT_EQ(s.BaudRate, br9600);
    EXPECT_EQ(s.CustomBaudRate, 9600);
    EXPECT_EQ(s.DataBits, dbEight);
    EXPECT_EQ(s.StopBits, sbOneStopBit);
    EXPECT_EQ(s.Parity, prNone);
    EXPECT_EQ(s.FlowControl.ControlRTS, rtsDisable);
    EXPECT_EQ(s.FlowControl.ControlDTR, dtrEnable);
    EXPECT_FALSE(s.FlowControl.OutCTSFlow);
    EXPECT_FALSE(s.FlowControl.XonXoffIn);
    EXPECT_FALSE(s.FlowControl.XonXoffOut);
    EXPECT_EQ(s.FlowControl.FlowControl(), fcNone);
    EXPECT_EQ(s.speed(), 9600);
}

// One combination of flags and the preset it must be read as. DTR is among them only to show that
// changing it makes no difference.
struct PresetReadCase {
    TRTSFlowControl rts;
    TDTRFlowControl dtr;
    bool outCts, xonIn, xonOut;
    TFlowControl expected;
};

// The preset is not stored but worked out from RTS, CTS and the two XonXoff flags. Hardware is RTS
// handshake with CTS and no XonXoff; software is RTS off, no CTS and XonXoff both ways; none is
// RTS off and nothing else. Whatever fits none of these is custom, for example XonXoff in one
// direction only, or RTS simply switched on.
TEST(PortSettings, PresetIsReadFromTheFourFlagsFirstMatchWins) {
    const PresetReadCase cases[] = {
        {rtsHandshake, dtrEnable, true, false, false, fcHardware},
        {rtsHandshake, dtrDisable, true, false, false, fcHardware}, // DTR plays no part
        {rtsHandshake, dtrHandshake, true, false, false, fcHardware},
        {rtsHandshake, dtrEnable, false, false, false, fcCustom},
        {rtsHandshake, dtrEnable, true, true, false, fcCustom},
        {rtsHandshake, dtrEnable, true, false, true, fcCustom},
        {rtsEnable, dtrEnable, true, false, false, fcCustom},
        {rtsToggle, dtrEnable, true, false, false, fcCustom},
        {rtsDisable, dtrEnable, false, true, true, fcSoftware},
        {rtsDisable, dtrDisable, false, true, true, fcSoftware},
        {rtsDisable, dtrEnable, false, true, false, fcCustom},
        {rtsDisable, dtrEnable, false, false, true, fcCustom},
        {rtsDisable, dtrEnable, true, true, true, fcCustom},
        {rtsEnable, dtrEnable, false, true, true, fcCustom},
        {rtsDisable, dtrEnable, false, false, false, fcNone},
        {rtsDisable, dtrHandshake, false, false, false, fcNone},
        {rtsEnable, dtrEnable, false, false, false, fcCustom},
        {rtsToggle, dtrEnable, false, false, false, fcCustom},
        {rtsHandshake, dtrEnable, false, true, true, fcCustom},
        {rtsDisable, dtrEnable, true, false, false, fcCustom},
    };
    for (const PresetReadCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "rts " << c.rts << " dtr " << c.dtr << " cts " << c.outCts
                                        << " in " << c.xonIn << " out " << c.xonOut);
        TComFlowControl f;
        f.ControlRTS = c.rts;
        f.ControlDTR = c.dtr;
        f.OutCTSFlow = c.outCts;
        f.XonXoffIn = c.xonIn;
        f.XonXoffOut = c.xonOut;
        EXPECT_EQ(f.FlowControl(), c.expected);
    }
}

// The flags before, the preset written and the flags expected after. Both sets are given in full,
// so flags that must not change are checked as well.
struct PresetWriteCase {
    const char* name;
    TComFlowControl start;
    TFlowControl preset;
    TComFlowControl expected;
};

// Builds a flag set in the order RTS, DTR, CTS, XonXoff in, XonXoff out. The last three are plain
// bools, so a swapped pair would compile unnoticed.
TComFlowControl flags(TRTSFlowControl rts, TDTRFlowControl dtr, bool outCts, bool xonIn, bool xonOut) {
    TComFlowControl f;
    f.ControlRTS = rts;
    f.ControlDTR = dtr;
    f.OutCTSFlow = outCts;
    f.XonXoffIn = xonIn;
    f.XonXoffOut = xonOut;
    return f;
}

// Every preset but custom first puts RTS, CTS and XonXoff back to off and then sets what it needs;
// DTR keeps its value. Going from hardware to software shows why: if CTS stayed on next to the two
// XonXoff flags, the result would be read back as custom.
TEST(PortSettings, WritingAPresetResetsTheFlagsFirstAndCustomChangesNothing) {
    const PresetWriteCase cases[] = {
        {"hardware from none", flags(rtsDisable, dtrEnable, false, false, false), fcHardware,
         flags(rtsHandshake, dtrEnable, true, false, false)},
        {"hardware from a mix", flags(rtsToggle, dtrDisable, false, true, true), fcHardware,
         flags(rtsHandshake, dtrDisable, true, false, false)},
        {"software from hardware", flags(rtsHandshake, dtrEnable, true, false, false), fcSoftware,
         flags(rtsDisable, dtrEnable, false, true, true)},
        {"software from rts on", flags(rtsEnable, dtrHandshake, false, false, true), fcSoftware,
         flags(rtsDisable, dtrHandshake, false, true, true)},
        {"none from hardware", flags(rtsHandshake, dtrEnable, true, false, false), fcNone,
         flags(rtsDisable, dtrEnable, false, false, false)},
        {"none resets rts on", flags(rtsEnable, dtrDisable, false, false, false), fcNone,
         flags(rtsDisable, dtrDisable, false, false, false)},
        {"custom keeps a mix", flags(rtsToggle, dtrDisable, true, false, true), fcCustom,
         flags(rtsToggle, dtrDisable, true, false, true)},
        {"custom keeps hardware", flags(rtsHandshake, dtrEnable, true, false, false), fcCustom,
         flags(rtsHandshake, dtrEnable, true, false, false)},
    };
    for (const PresetWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        TComFlowControl f = c.start;
        f.SetFlowControl(c.preset);
        EXPECT_EQ(f, c.expected);
        // Custom is left out because writing it changes nothing, so what is read back depends on
        // the flags before: the last case writes custom over hardware flags, and they still read
        // as hardware.
        if (c.preset != fcCustom) {
            EXPECT_EQ(f.FlowControl(), c.preset);
        }
    }
}

// The RTS box flips rtsDisable <-> rtsEnable; the DTR box dtrDisable <-> dtrEnable.
TEST(PortSettings, FlippingRtsMovesThePresetToCustomAndBackButNeverToHardware) {
    struct Step {
        TFlowControl start;
        TFlowControl afterFirstFlip, afterSecondFlip;
    };
    // From none, RTS goes on, which fits no preset, and off again, which restores it; software
    // does the same. From hardware the first flip takes RTS from handshake to off with CTS still
    // on, the second to on. Both are custom, and as a flip only ever yields off or on, handshake
    // does not come back.
    const Step steps[] = {
        {fcNone, fcCustom, fcNone},
        {fcSoftware, fcCustom, fcSoftware},
        {fcHardware, fcCustom, fcCustom},
    };
    auto flip = [](TComFlowControl& f) {
        // Any state other than off becomes off, so handshake and toggle are lost with the first
        // flip.
        f.ControlRTS = f.ControlRTS == rtsDisable ? rtsEnable : rtsDisable;
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(toText(s.start).toStdString());
        TComFlowControl f;
        f.SetFlowControl(s.start);
        flip(f);
        EXPECT_EQ(f.FlowControl(), s.afterFirstFlip);
        flip(f);
        EXPECT_EQ(f.FlowControl(), s.afterSecondFlip);
        // A DTR flip never changes the preset.
        const TFlowControl before = f.FlowControl();
        f.ControlDTR = f.ControlDTR == dtrDisable ? dtrEnable : dtrDisable;
        EXPECT_EQ(f.FlowControl(), before);
    }
}

TEST(PortSettings, SpeedIsTheNumberInTheNameOrTheCustomSpeed) {
    const struct {
        TBaudRate rate;
        int32_t speed;
    } cases[] = {{br110, 110},       {br300, 300},       {br600, 600},       {br1200, 1200},
                 {br2400, 2400},     {br4800, 4800},     {br9600, 9600},     {br14400, 14400},
                 {br19200, 19200},   {br38400, 38400},   {br56000, 56000},   {br57600, 57600},
                 {br115200, 115200}, {br128000, 128000}, {br256000, 256000}, {brCustom, 31250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        PortSettings s;
        // Set for every case, so the fixed rates also show that they ignore it; only brCustom uses
        // the 31250.
        s.CustomBaudRate = 31250;
        s.BaudRate = c.rate;
        EXPECT_EQ(s.speed(), c.speed);
        // The text of every fixed rate is its number.
        if (c.rate != brCustom) {
            // Custom is excluded because its text is a word and not its speed.
            EXPECT_EQ(toText(c.rate), QString::number(c.speed));
        }
    }
}

// The order is part of the result, not just the set of texts: "Custom" stands first among the baud
// rates but last among the flow controls.
TEST(PortSettings, TextListsInOrder) {
    EXPECT_EQ(baudRateTexts(),
              (QStringList{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                           "38400", "56000", "57600", "115200", "128000", "256000"}));
    EXPECT_EQ(dataBitsTexts(), (QStringList{"5", "6", "7", "8"}));
    EXPECT_EQ(stopBitsTexts(), (QStringList{"1", "1.5", "2"}));
    EXPECT_EQ(parityTexts(), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    EXPECT_EQ(flowControlTexts(), (QStringList{"Hardware", "Software", "None", "Custom"}));
    EXPECT_EQ(toText(brCustom), "Custom");
    EXPECT_EQ(toText(dbSeven), "7");
    EXPECT_EQ(toText(sbOne5StopBits), "1.5");
    EXPECT_EQ(toText(prMark), "Mark");
    EXPECT_EQ(toText(fcSoftware), "Software");
}

// Each value is turned into its text and back, which also proves that no two values of one type
// share a text. The loops count from 0 to the enumerator named as the limit, so a value added
// behind it is tested only if the limit is moved along.
TEST(PortSettings, EveryTextReadsBackToItsValue) {
    for (int i = 0; i <= br256000; ++i)
        EXPECT_EQ(baudRateFromText(toText(TBaudRate(i))), TBaudRate(i));
    for (int i = 0; i <= dbEight; ++i)
        EXPECT_EQ(dataBitsFromText(toText(TDataBits(i))), TDataBits(i));
    for (int i = 0; i <= sbTwoStopBits; ++i)
        EXPECT_EQ(stopBitsFromText(toText(TStopBits(i))), TStopBits(i));
    for (int i = 0; i <= prSpace; ++i)
        EXPECT_EQ(parityFromText(toText(TParityBits(i))), TParityBits(i));
    for (int i = 0; i <= fcCustom; ++i)
        EXPECT_EQ(flowControlFromText(toText(TFlowControl(i))), TFlowControl(i));
}

// One text and what each of the five readers makes of it. As a text usually belongs to one
// setting, the other columns show the fallbacks.
struct FromTextCase {
    const char* text;
    TBaudRate rate;
    TDataBits dataBits;
    TStopBits stopBits;
    TParityBits parity;
    TFlowControl flow;
};

// The fallbacks are 9600, 8 data bits, one stop bit, no parity and custom flow control. Apart from
// case the match is exact: a blank before "110" or after "None" makes the text unknown, "1,5" is
// not "1.5", and 9601 is not rounded to the nearest rate. "none" is known to both parity and flow
// control, but only the flow column proves it, since the parity fallback is None anyway.
TEST(PortSettings, TextsMatchWithoutRegardToCaseAndUnknownTextsFallBack) {
    const FromTextCase cases[] = {
        // Text, then what each of the five readings gives for it.
        {"custom", brCustom, dbEight, sbOneStopBit, prNone, fcCustom},
        {"CUSTOM", brCustom, dbEight, sbOneStopBit, prNone, fcCustom},
        {"", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"5", br9600, dbFive, sbOneStopBit, prNone, fcCustom},
        {"1.5", br9600, dbEight, sbOne5StopBits, prNone, fcCustom},
        {"1,5", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"2", br9600, dbEight, sbTwoStopBits, prNone, fcCustom},
        {"1", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"110", br110, dbEight, sbOneStopBit, prNone, fcCustom},
        {" 110", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"9601", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"256000", br256000, dbEight, sbOneStopBit, prNone, fcCustom},
        {"sPaCe", br9600, dbEight, sbOneStopBit, prSpace, fcCustom},
        {"odd", br9600, dbEight, sbOneStopBit, prOdd, fcCustom},
        {"none", br9600, dbEight, sbOneStopBit, prNone, fcNone},
        {"None ", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
        {"hardware", br9600, dbEight, sbOneStopBit, prNone, fcHardware},
        {"SOFTWARE", br9600, dbEight, sbOneStopBit, prNone, fcSoftware},
        {"Xon/Xoff", br9600, dbEight, sbOneStopBit, prNone, fcCustom},
    };
    for (const FromTextCase& c : cases) {
        SCOPED_TRACE(c.text);
        const QString t = QString::fromLatin1(c.text);
        // The readers report no failure: an unknown text and the text of the fallback give the
        // same value, so a caller that must tell them apart has to compare the text itself.
        EXPECT_EQ(baudRateFromText(t), c.rate);
        EXPECT_EQ(dataBitsFromText(t), c.dataBits);
        EXPECT_EQ(stopBitsFromText(t), c.stopBits);
        EXPECT_EQ(parityFromText(t), c.parity);
        EXPECT_EQ(flowControlFromText(t), c.flow);
    }
}

} // namespace
} // namespace quorvel
