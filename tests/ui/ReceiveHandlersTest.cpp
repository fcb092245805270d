// The receive handlers with the real windows: renderings and counts through
// ComPortRxChar, the line limit, mode switch and clear, no mode in force, a
// line error with data waiting, and bytes arriving over a pty in pieces.

#include "ReceiveTestSupport.h"

#include <QScrollBar>
#include <QTest>
#include <thread>

namespace quorvel::test {
namespace {

// Keeps stored and read-back text apart because their line breaks differ: a kept CR, alone or with
// its LF, is stored as CR, a lone kept LF as LF, and both read back as a newline. Dec and Hex
// ignore the two settings and show each byte as a group.
struct RenderCase {
    const char* name;
    ReceiveMode mode;
    bool keepCR, keepLF;
    QByteArray raw; // the display text, line breaks as stored
    QString shown;  // as read back and copied
};

// 0x41 0x0D 0x0A 0xFF in each mode and CR/LF setting; the count is 4 in every row.
const RenderCase renderCases[] = {
    {"ascii neither", ReceiveMode::Ascii, false, false, "A\xff", u"A\u00FF"_qs},
    {"ascii cr", ReceiveMode::Ascii, true, false, "A\r\xff", u"A\n\u00FF"_qs},
    {"ascii lf", ReceiveMode::Ascii, false, true, "A\n\xff", u"A\n\u00FF"_qs},
    {"ascii cr lf is one line break", ReceiveMode::Ascii, true, true, "A\r\xff", u"A\n\u00FF"_qs},
    {"dec neither", ReceiveMode::Dec, false, false, "065 013 010 255 ", u"065 013 010 255 "_qs},
    {"dec cr", ReceiveMode::Dec, true, false, "065 013 010 255 ", u"065 013 010 255 "_qs},
    {"dec lf", ReceiveMode::Dec, false, true, "065 013 010 255 ", u"065 013 010 255 "_qs},
    {"dec both", ReceiveMode::Dec, true, true, "065 013 010 255 ", u"065 013 010 255 "_qs},
    {"hex neither", ReceiveMode::Hex, false, false, "41 0D 0A FF ", u"41 0D 0A FF "_qs},
    {"hex cr", ReceiveMode::Hex, true, false, "41 0D 0A FF ", u"41 0D 0A FF "_qs},
    {"hex lf", ReceiveMode::Hex, false, true, "41 0D 0A FF ", u"41 0D 0A FF "_qs},
    {"hex both", ReceiveMode::Hex, true, true, "41 0D 0A FF ", u"41 0D 0A FF "_qs},
};

TEST_F(ScriptedReceive, RenderingsAndCounts) {
    for (const auto& c : renderCases) {
        SCOPED_TRACE(c.name);
        startIn(c.mode);
        setLineOptions(c.keepCR, c.keepLF);
        // The rows share one window, so each relies on startIn having set the count back to zero.
        ASSERT_EQ(Form1->LE_RX_Count->text(), "0");
        deliver("\x41\x0D\x0A\xFF");
        EXPECT_EQ(rawText(), c.raw);
        EXPECT_EQ(display().text().toStdString(), c.shown.toStdString());
        // Counts bytes received, not characters shown: "ascii neither" shows two characters and
        // still counts 4.
        EXPECT_EQ(Form1->RxCount, 4);
        EXPECT_EQ(Form1->LE_RX_Count->text(), "4");
    }
}

TEST_F(ScriptedReceive, NulAndDroppedBreaksAreCountedButShowNothing) {
    startIn(ReceiveMode::Ascii);
    setLineOptions(false, false);
    // The length is given because the text contains a NUL, at which a plain literal would end. Of
    // the seven bytes the NUL, CR and LF show nothing, which leaves four characters.
    deliver(QByteArray("a\0\r\nb\x80\xe4", 7));
    EXPECT_EQ(display().text(), u"ab\u0080\u00E4"_qs);
    EXPECT_EQ(Form1->LE_RX_Count->text(), "7");
    startIn(ReceiveMode::Dec);
    deliver(QByteArray("\0\x07", 2));
    // In Dec mode the NUL does show, as a group like any other byte.
    EXPECT_EQ(display().text(), "000 007 ");
}

// One burst and what it should leave behind. The limit is judged after a burst, so a step stands
// for one delivery.
struct LimitStep {
    QByteArray bytes;
    bool emptied; // the display is empty after this step
};

// The limit is the text typed into the field, not a number, so that blanks, a $ for hexadecimal
// and a sign are covered too.
struct LimitCase {
    const char* name;
    const char* limit;
    std::vector<LimitStep> steps;
};

// Each line is six bytes, so lines(5) adds 30 to the count.
QByteArray lines(int n) {
    return QByteArray("line\r\n").repeated(n);
}

TEST_F(ScriptedReceive, LineLimitInAsciiMode) {
    // The display empties when its rows exceed the limit, not when they reach it. lines(19) +
    // "last" makes 20 rows and stays, lines(20) + "x" makes 21 and goes. A line break at the end
    // opens no row until a character follows it, so lines(20) alone is still 20. With "$2" the
    // text a, b has two rows and the added c is the third.
    const LimitCase cases[] = {
        {"exactly at the limit", "20", {{lines(19) + "last", false}}},
        {"one over", "20", {{lines(20) + "x", true}}},
        {"a line break at the end adds no row", "20", {{lines(20), false}, {"x", true}}},
        {"the limit grows over several bursts", "20", {{lines(10), false}, {lines(10), false}, {"y", true}}},
        {"leading blank in the limit", " 3", {{lines(3), false}, {"z", true}}},
        {"hex limit", "$2", {{"a\r\nb", false}, {"\r\nc", true}}},
        {"negative limit empties any text", "-1", {{"\r", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startIn(ReceiveMode::Ascii);
        setLineOptions(true, true);
        FormOpt->CB_Clear_RX_Lines->setChecked(true);
        FormOpt->E_max_RX_Lines->setText(c.limit);
        int32_t count = 0;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const LimitStep& step = c.steps[i];
            deliver(step.bytes);
            count += int32_t(step.bytes.size());
            if (step.emptied) {
                EXPECT_EQ(display().length(), 0);
                EXPECT_EQ(Form1->RxCount, 0);
                EXPECT_EQ(Form1->LE_RX_Count->text(), "0");
                // Emptying also resets the window's count, so the expected sum starts over, and
                // the burst that went over is not counted either.
                count = 0;
            } else {
                EXPECT_GT(display().length(), 0);
                EXPECT_EQ(Form1->RxCount, count);
                EXPECT_EQ(Form1->LE_RX_Count->text(), QString::number(count));
            }
        }
    }
}

// How many 'W' fit on one row of the display.
int64_t charsPerRow(const ReceiveView& view) {
    // The division rounds down to whole letters. The metrics are valid only once the display has
    // been laid out, so a caller delivers a character first.
    const auto& m = view.model().metrics();
    return m.wrapWidth / m.advance['W'];
}

TEST_F(ScriptedReceive, LineLimitCountsEveryRowOfAWrappedLine) {
    startIn(ReceiveMode::Ascii);
    setLineOptions(true, true);
    FormOpt->CB_Clear_RX_Lines->setChecked(true);
    FormOpt->E_max_RX_Lines->setText("3");
    deliver("W"); // lays the display out for its font
    const int64_t perRow = charsPerRow(display());
    // Guards the arithmetic below against metrics that are not filled in or a display too narrow
    // to be useful.
    ASSERT_GT(perRow, 5);
    // Three rows of one line: within the limit.
    deliver(QByteArray(int(3 * perRow - 1), 'W'));
    // The first W and the 3 * perRow - 1 after it fill three rows exactly. At 40 letters a row
    // that is 120, and the 121st would open row four.
    EXPECT_EQ(display().displayedLineCount(), 3);
    EXPECT_EQ(Form1->RxCount, 3 * perRow);
    // One more character opens a fourth row: over the limit.
    deliver("W");
    EXPECT_EQ(display().length(), 0);
    EXPECT_EQ(Form1->LE_RX_Count->text(), "0");
}

TEST_F(ScriptedReceive, LineLimitOffOrInDecAndHexNeverEmpties) {
    FormOpt->CB_Clear_RX_Lines->setChecked(true);
    FormOpt->E_max_RX_Lines->setText("1");
    for (ReceiveMode mode : {ReceiveMode::Dec, ReceiveMode::Hex}) {
        SCOPED_TRACE(int(mode));
        startIn(mode);
        // Rendered as groups of four or three characters, 2000 bytes wrap over many rows and are
        // far past the limit of 1, yet they must stay.
        deliver(QByteArray(2000, 'x'));
        EXPECT_GT(display().displayedLineCount(), 1);
        EXPECT_EQ(Form1->RxCount, 2000);
    }
    FormOpt->CB_Clear_RX_Lines->setChecked(false);
    startIn(ReceiveMode::Ascii);
    setLineOptions(true, true);
    deliver(lines(5));
    // Five rows with the limit still at 1: all 5 * 6 bytes remain because the option is off.
    EXPECT_EQ(Form1->RxCount, 30);
}

TEST_F(ScriptedReceive, NonNumericLimitEndsTheBurstWithTheConversionMessage) {
    startIn(ReceiveMode::Ascii);
    setLineOptions(true, true);
    FormOpt->CB_Clear_RX_Lines->setChecked(false);
    // Fills the display with the limit off, so that there is something to scroll.
    deliver(lines(100));
    // Starts at the top, so a burst that did reach its scroll would show as a changed value below.
    // The next check makes sure there is room to scroll at all.
    display().verticalScrollBar()->setValue(0);
    ASSERT_GT(display().verticalScrollBar()->maximum(), 0);

    FormOpt->CB_Clear_RX_Lines->setChecked(true);
    // "20 " is refused for its trailing blank, although a leading blank, as in " 3", is accepted.
    for (const char* limit : {"abc", "", "20 "}) {
        SCOPED_TRACE(limit);
        FormOpt->E_max_RX_Lines->setText(limit);
        errors_->texts.clear();
        // Taken anew in each round, since the refused bursts add up: 600, then 604, then 608.
        const int32_t before = Form1->RxCount;
        deliver("more");
        ASSERT_EQ(errors_->texts.size(), 1);
        EXPECT_EQ(
            errors_->texts.front().toStdString(),
            kit::errorBoxText(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(limit)).toStdString());
        // The bytes stay shown and counted; the burst ended before its scroll.
        EXPECT_EQ(Form1->RxCount, before + 4);
        EXPECT_EQ(Form1->LE_RX_Count->text(), QString::number(before + 4));
        EXPECT_TRUE(display().text().endsWith("more"));
        EXPECT_EQ(display().verticalScrollBar()->value(), 0);
    }
    // Later bursts still run.
    FormOpt->E_max_RX_Lines->setText("100000");
    deliver("!");
    EXPECT_TRUE(display().text().endsWith("!"));
    // With a valid limit the burst runs to its end again and scrolls to the bottom.
    EXPECT_EQ(display().verticalScrollBar()->value(), display().verticalScrollBar()->maximum());
}

TEST_F(ScriptedReceive, ModeSwitch) {
    struct Switch {
        const char* name;
        ReceiveMode mode;
        const char* family;
    };
    // Each row must differ from the mode before it, because choosing the current mode clears
    // nothing. So the first row also relies on the fixture not starting in Ascii.
    const Switch switches[] = {
        {"to ascii", ReceiveMode::Ascii, "DejaVu Sans"},
        {"to hex", ReceiveMode::Hex, "DejaVu Sans Mono"},
        {"to dec", ReceiveMode::Dec, "DejaVu Sans Mono"},
        {"to hex again", ReceiveMode::Hex, "DejaVu Sans Mono"},
        {"to ascii again", ReceiveMode::Ascii, "DejaVu Sans"},
    };
    for (const auto& s : switches) {
        SCOPED_TRACE(s.name);
        // Puts text and a count in place first, otherwise the checks for an emptied display would
        // pass without any switch.
        deliver("data");
        ASSERT_GT(display().length(), 0);
        Form1->RG_ASCII_Dec_Hex->setItemIndex(int(s.mode));
        EXPECT_EQ(display().length(), 0);
        EXPECT_EQ(display().mode(), s.mode);
        EXPECT_EQ(Form1->RxCount, 0);
        EXPECT_EQ(Form1->LE_RX_Count->text(), "0");
        EXPECT_EQ(display().font().family(), s.family);
        EXPECT_EQ(display().font().pixelSize(), 15);
    }
    // Choosing the mode already chosen changes nothing.
    deliver("keep");
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Ascii));
    EXPECT_EQ(display().text(), "keep");
    EXPECT_EQ(Form1->RxCount, 4);
}

TEST_F(ScriptedReceive, MarkFieldLetterCaseFollowsTheMode) {
    struct CaseRow {
        const char* name;
        ReceiveMode mode;
        const char* typed;
        const char* field;
    };
    const CaseRow rows[] = {
        {"hex upper-cases typing", ReceiveMode::Hex, "0d ff", "0D FF"},
        {"dec keeps the case", ReceiveMode::Dec, "0d", "0d"},
        {"ascii keeps the case", ReceiveMode::Ascii, "aB", "aB"},
    };
    close(); // the mark panel works only while the port is closed
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Form1->RG_ASCII_Dec_Hex->setItemIndex(int(r.mode));
        Form1->LE_Selektieren->clear();
        // Sends real key events, so the text passes through the field's handling of typed letters,
        // which setText alone would not show.
        QTest::keyClicks(Form1->LE_Selektieren, r.typed);
        EXPECT_EQ(Form1->LE_Selektieren->text(), r.field);
    }
    // Text typed before the switch to Hex turns upper case with it.
    Form1->LE_Selektieren->setText("ab");
    // The last row left the mode at Ascii, so this is a real change and the switch itself has to
    // convert the text.
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Hex));
    EXPECT_EQ(Form1->LE_Selektieren->text(), "AB");
}

TEST_F(ScriptedReceive, ClearInput) {
    startIn(ReceiveMode::Hex);
    deliver("abc");
    EXPECT_EQ(Form1->LE_RX_Count->text(), "3");
    Form1->ButtonLoeschen->click();
    EXPECT_EQ(display().length(), 0);
    EXPECT_EQ(Form1->LE_RX_Count->text(), "0");
    // Clearing concerns only the display and its count. Mode and connection stay as they were.
    EXPECT_EQ(Form1->RG_ASCII_Dec_Hex->itemIndex(), int(ReceiveMode::Hex));
    EXPECT_TRUE(Form1->ComPort.Connected());
    // Also while the port is closed.
    deliver("d");
    close();
    Form1->ButtonLoeschen->click();
    EXPECT_EQ(display().length(), 0);
    EXPECT_EQ(Form1->RxCount, 0);
}

TEST_F(ScriptedReceive, NoModeLeavesBytesWaitingUntilAModeIsChosen) {
    startIn(ReceiveMode::Dec);
    deliver("A");
    Form1->RG_ASCII_Dec_Hex->setItemIndex(-1); // as a stored -1 does: nothing runs
    EXPECT_EQ(display().text(), "065 ");
    EXPECT_EQ(Form1->RxCount, 1);

    // Remembered before sending, so that the wait below cannot be satisfied by the earlier burst.
    const qsizetype before = bursts_->count();
    script_->receive("BCD");
    // Nothing changes on screen without a mode, so the wait watches the burst signal and the
    // device instead. Once the device has nothing unread, the three bytes are in the port's own
    // input.
    ASSERT_TRUE(waitUntil([&] { return bursts_->count() > before && script_->unread() == 0; }));
    EXPECT_EQ(Form1->ComPort.InputCount(), 3); // unread
    EXPECT_EQ(Form1->RxCount, 1);              // uncounted
    EXPECT_EQ(display().text(), "065 ");

    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Hex));
    EXPECT_EQ(display().length(), 0);
    deliver("E"); // the next byte brings the waiting ones along
    // The switch emptied the display and its count but left the port's input alone. B, C and D
    // therefore come out ahead of E, rendered in the new mode, and the count is 4.
    EXPECT_EQ(display().text(), "42 43 44 45 ");
    EXPECT_EQ(Form1->LE_RX_Count->text(), "4");
}

TEST_F(ScriptedReceive, LineErrorWithDataWaitingDropsThatData) {
    startIn(ReceiveMode::Ascii);
    setLineOptions(true, true);
    deliver("before ");
    // Purges may have happened already, so the wait below looks for one more than before.
    const qsizetype purges = script_->purges().size();
    // Hands over data and a framing error together, so the four bytes are waiting when the error
    // is handled.
    script_->inject({"lost", {}, {}, ceFrame, {}});
    ASSERT_TRUE(waitUntil([&] { return script_->purges().size() > purges; }));
    ASSERT_TRUE(waitUntil([&] { return Form1->LE_Error->text() == "framing error"; }));
    EXPECT_EQ(Form1->ComPort.InputCount(), 0);
    deliver("after");
    EXPECT_EQ(display().text(), "before after");
    // 7 bytes of "before " and 5 of "after": the dropped four are neither shown nor counted.
    EXPECT_EQ(Form1->RxCount, 12);
}

// A real pty: the bytes arrive in pieces, in order, none lost.
using PtyReceive = PtyFormsFixture;

TEST_F(PtyReceive, PiecesArriveInOrder) {
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Hex));
    int32_t total = 0;
    // The last piece states its length because it ends in a NUL that must arrive as well.
    for (const QByteArray& piece :
         {QByteArray("\x01\x02"), QByteArray("\x03"), QByteArray("\xfe\xff\x00", 3)}) {
        ASSERT_TRUE(pty_.writeAll(piece));
        total += int32_t(piece.size());
        // Waits for each piece before writing the next, so that they do not merge into one
        // arrival.
        ASSERT_TRUE(waitUntil([&] { return Form1->RxCount == total; }));
    }
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->text(), "01 02 03 FE FF 00 ");
    EXPECT_EQ(Form1->LE_RX_Count->text(), "6");
}

TEST_F(PtyReceive, AFloodArrivesWholeAndInOrder) {
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Dec));
    QByteArray data(3 << 20, Qt::Uninitialized);
    // The factor 131 is odd, so each block of 256 runs through all byte values, and i / 256 shifts
    // every block by one: block 0 begins with 0, block 1 with 1. Losing or swapping neighbouring
    // blocks therefore shows up in the comparison.
    for (qsizetype i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 256) & 0xFF);
    // Writes from a second thread because this one has to keep running the event loop. The pty
    // holds far less than 3 MiB, so writing it all here would stall with nobody reading.
    std::thread writer([&] { pty_.writeAll(data, 60000); });
    const bool arrived = waitUntil([&] { return Form1->RxCount == data.size(); }, 60000);
    // Joined before the assertion: a failed ASSERT returns at once, and destroying a thread still
    // joinable would end the whole program.
    writer.join();
    ASSERT_TRUE(arrived) << Form1->RxCount;
    const ReceiveText& model = Form1->RE_ASCII_Dec_Hex->model();
    // The model stores one byte for each received one, although the display shows four characters
    // for it.
    ASSERT_EQ(model.storedBytes(), data.size());
    // Every byte in its place.
    QByteArray expected(data.size() * 4, Qt::Uninitialized);
    for (qsizetype i = 0; i < data.size(); ++i)
        renderGroup(uint8_t(data[i]), ReceiveMode::Dec, expected.data() + i * 4);
    // Sized like the expected text, four characters a byte, so copyText fetches the whole display
    // in one call.
    QByteArray shown(expected.size(), Qt::Uninitialized);
    model.copyText(0, shown.size(), shown.data(), 0);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts of about 12 MB on a
    // failure.
    EXPECT_TRUE(shown == expected);
    EXPECT_EQ(Form1->LE_RX_Count->text(), QString::number(data.size()));
}

TEST_F(PtyReceive, ANewCountRepaintsTheCounterAlone) {
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Ascii));
    Form1->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    // Lets the paints left from showing the window run before the counters are set up, or they
    // would be counted as well.
    QCoreApplication::processEvents();
    EventCounter counter(Form1->LE_RX_Count, QEvent::Paint), panel(Form1->Panel2, QEvent::Paint),
        window(Form1, QEvent::Paint);
    ASSERT_TRUE(pty_.writeAll("23.5 C\r\n"));
    // The text changes before its paint event is handled, so the wait needs both. The line is 8
    // bytes with its CR and LF.
    ASSERT_TRUE(waitUntil([&] { return Form1->LE_RX_Count->text() == "8" && counter.count > 0; }));
    EXPECT_EQ(panel.count, 0);
    EXPECT_EQ(window.count, 0);
}

} // namespace
} // namespace quorvel::test
