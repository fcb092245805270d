// Sending: numbers as one byte, strings in the chosen text encoding, the line
// ending, the sent counter, mode 2 with its clearing timer, and failures.
// Keys go through Qt's input simulation so the key-press/change order is real.
// Reported texts carry the error box's final period. Sends end in the
// background: a test waits for what went out and for the count to follow.

#include "UiTestSupport.h"

#include "core/TextEncoding.h"
#include "ScriptedDevice.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QTest>
#include <chrono>
#include <functional>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

// Checks what leaves the port, what is counted and what is reported when the number and text
// fields are sent. The pty fixtures read the bytes at the far end, while the scripted ones make a
// device refuse, shorten or stall its writes. A test picks line ending, encoding and mode in the
// options form, fills a field and triggers the send by key, click or, in mode 2, by the change
// itself. Sends finish later, so sent() or sendsSettled() comes before the counter, the timer or
// the scripted device's record is compared. Counter and error list carry on through a test, which
// is why loops save the old count or clear the list.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

enum Ending { None, CR, LF, CRLF };

// Sets both boxes each time, so nothing of an earlier ending is left over when a loop moves on.
void chooseEnding(Ending e) {
    FormOpt->CB_Transmit_CR->setChecked(e == CR || e == CRLF);
    FormOpt->CB_Transmit_LF->setChecked(e == LF || e == CRLF);
}

QByteArray endingBytes(Ending e) {
    switch (e) {
    case CR:
        return "\r";
    case LF:
        return "\n";
    case CRLF:
        return "\r\n";
    default:
        return {};
    }
}

// Writes a flow-control byte to the port's side and waits until that side has
// stopped (TIOCPKT_STOP) or started (TIOCPKT_START) its output: the master in
// packet mode hears of it as a status byte. Data read meanwhile is dropped.
bool sendFlowControl(PtyPair& pty, char byte, int status) {
    // Packet mode is on only for this wait, because it puts a status byte in front of each read,
    // which would otherwise turn up among the sent bytes.
    int on = 1;
    if (::ioctl(pty.master(), TIOCPKT, &on) != 0)
        return false;
    const bool seen = pty.writeAll(QByteArray(1, byte)) && waitUntil([&] {
                          unsigned char buf[256];
                          const ssize_t n = ::read(pty.master(), buf, sizeof buf);
                          // A packet starting with TIOCPKT_DATA carries data; any other first byte
                          // is a set of status bits, of which only the one asked for counts.
                          return n > 0 && buf[0] != TIOCPKT_DATA && (buf[0] & status) != 0;
                      });
    // Switched off even when the status was not seen; the result is true only if both worked.
    int off = 0;
    return ::ioctl(pty.master(), TIOCPKT, &off) == 0 && seen;
}

// Every send queued so far has ended and its outcome has been applied.
bool sendsSettled() {
    // An accepted send stays pending until its end, good or bad, has been handled, so counter,
    // timer and error list are final once this returns true. False means the wait ran out.
    return waitUntil([] { return Form1->ComPort.PendingWrites() == 0; });
}

class PtyTransmit : public PtyFormsFixture {
protected:
    // Its own steps: the transmit mode is read when the port opens.
    void SetUp() override {
        ASSERT_FALSE(pty_.slavePath().isEmpty());
        createForms();
        showMain();
        // Index 0 is mode 1, in which changing a field does not send. That lets the fields be
        // emptied below with the port already open.
        FormOpt->RG_TX_Mode->setItemIndex(0);
        Form1->ComPort.SetPort(pty_.slavePath());
        QTest::mouseClick(Form1->Button_Connect, Qt::LeftButton);
        ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join('|').toStdString();
        Form1->LE_Number->setText(QString());
        Form1->LE_ASCII->setText(QString());
    }
    // Reads the number the user sees, so that tests can hold it against the counter behind it.
    int32_t txCount() const { return Form1->LE_TX_Count->text().toInt(); }
};

TEST_F(PtyTransmit, NumberWithEnterSendsItsLowByteThenTheLineEnding) {
    // The value is cut to its low byte: 300 is 0x12C and goes out as 0x2C, that is 44; 256 leaves
    // 0; -1 and 2147483647 (0x7FFFFFFF) both leave 0xFF.
    struct Case {
        const char* text; // pasted or restored: any form the conversion takes
        int byte;
    } numbers[] = {{"65", 0x41}, {"300", 44},   {"256", 0},     {"007", 7},
                   {"-1", 0xFF}, {"$41", 0x41}, {"0x41", 0x41}, {"2147483647", 0xFF}};
    for (Ending ending : {None, CR, LF, CRLF}) {
        chooseEnding(ending);
        for (const Case& c : numbers) {
            SCOPED_TRACE(testing::Message() << c.text << " ending " << ending);
            Form1->LE_Number->setText(QString::fromLatin1(c.text));
            const int32_t before = Form1->TxCount;
            QTest::keyClick(Form1->LE_Number, Qt::Key_Return);
            EXPECT_EQ(sent(), bytes({c.byte}) + endingBytes(ending));
            // For a number the count follows the typed characters plus the ending, not the bytes
            // on the line: "300" with CR LF adds 3 + 2 = 5 although only three bytes go out.
            const int32_t added = static_cast<int32_t>(strlen(c.text) + endingBytes(ending).size());
            EXPECT_EQ(Form1->TxCount, before + added);
            EXPECT_EQ(txCount(), Form1->TxCount);
            EXPECT_EQ(Form1->LE_Number->text(), QString::fromLatin1(c.text)) << "Enter inserts nothing";
        }
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
    // Mode 1 never arms the clearing timer here, and the fields keep their text.
    EXPECT_FALSE(Form1->Timer1.isActive());
}

TEST_F(PtyTransmit, NumberOutOfRangeIsReportedAndSendsNothing) {
    chooseEnding(CRLF);
    // One above the largest 32-bit integer, a trailing letter, and a sign without digits: each
    // fails the conversion.
    for (const char* text : {"2147483648", "12a", "-"}) {
        SCOPED_TRACE(text);
        errors_->texts.clear();
        Form1->LE_Number->setText(QString::fromLatin1(text));
        QTest::keyClick(Form1->LE_Number, Qt::Key_Return);
        EXPECT_EQ(
            errors_->texts,
            QStringList{QStringLiteral("'%1' ist kein gültiger Integerwert.").arg(QLatin1String(text))});
        // The conversion comes before any write, so not even the chosen line ending goes out.
        EXPECT_TRUE(sent().isEmpty());
        EXPECT_EQ(Form1->TxCount, 0);
        EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
    }
}

TEST_F(PtyTransmit, TextGoesOutInTheChosenEncodingWithTheEndingInOneWriteAndCountsBytes) {
    // The counts are encoded bytes, not characters: U+00E4 is one byte in Latin-1 but two in
    // UTF-8, and "a" with U+1F600 makes 1 + 4 = 5. The control characters 0x11 and 0x13, otherwise
    // XON and XOFF, must pass as plain data.
    struct Case {
        QString text;
        TextEncoding encoding;
        Ending ending;
        QByteArray out;
        int32_t counted; // the text's bytes; mode 1 counts no ending
    } cases[] = {
        {QStringLiteral("ab"), TextEncoding::Latin1, CRLF, bytes({0x61, 0x62, 13, 10}), 2},
        {QStringLiteral("ab"), TextEncoding::Latin1, None, bytes({0x61, 0x62}), 2},
        {QString(QChar(0x00E4)), TextEncoding::Latin1, None, bytes({0xE4}), 1},
        {QString(QChar(0x00FF)), TextEncoding::Latin1, LF, bytes({0xFF, 10}), 1},
        {QStringLiteral("\x01\x11\x13"), TextEncoding::Latin1, CR, bytes({0x01, 0x11, 0x13, 13}), 3},
        {QString(QChar(0x00E4)), TextEncoding::Utf8, None, bytes({0xC3, 0xA4}), 2},
        {QString(QChar(0x2713)), TextEncoding::Utf8, CRLF, bytes({0xE2, 0x9C, 0x93, 13, 10}), 3},
        {QString::fromUcs4(U"a\U0001F600"), TextEncoding::Utf8, None, bytes({'a', 0xF0, 0x9F, 0x98, 0x80}),
         5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        chooseEnding(c.ending);
        // The cast relies on the radio group listing the encodings in the order of the enum.
        FormOpt->RG_Text_Encoding->setItemIndex(static_cast<int>(c.encoding));
        Form1->LE_ASCII->setText(c.text);
        const int32_t before = Form1->TxCount;
        QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
        EXPECT_EQ(sent(), c.out);
        EXPECT_EQ(Form1->TxCount, before + c.counted);
        EXPECT_EQ(txCount(), Form1->TxCount);
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

// In Latin-1 a character above U+00FF would go out as its low byte ("✓" as
// XOFF): the whole send is refused, the line ending included, with a box.
TEST_F(PtyTransmit, ATextLatin1CannotCarryIsRefusedWholeWithABox) {
    const QString texts[] = {QStringLiteral("ok \u2713"), QStringLiteral("\u20AC5"),
                             QString::fromUcs4(U"\U0001F600")};
    for (int mode : {0, 1}) {
        for (const QString& text : texts) {
            SCOPED_TRACE(testing::Message() << text.toStdString() << " mode " << mode + 1);
            chooseEnding(CRLF);
            FormOpt->RG_TX_Mode->setItemIndex(mode);
            errors_->texts.clear();
            Form1->LE_ASCII->setText(text); // mode 2 sends on the change
            if (mode == 0)
                QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
            // The box names the first character that does not fit: index 3 in the text starting
            // with "ok ", index 0 in the others. Going through UCS-4 keeps U+1F600 one character
            // instead of two surrogates.
            const char32_t refused = text.toUcs4().at(text.startsWith(QLatin1String("ok")) ? 3 : 0);
            EXPECT_EQ(errors_->texts, QStringList{unsendableMessage(refused) + QLatin1Char('.')});
            EXPECT_TRUE(sent().isEmpty());
            EXPECT_EQ(Form1->TxCount, 0);
            EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
            // With signals blocked, emptying the field does not reach the change handler, which in
            // mode 2 sends.
            Form1->LE_ASCII->blockSignals(true);
            Form1->LE_ASCII->clear();
            Form1->LE_ASCII->blockSignals(false);
        }
    }
    // The same text goes out once UTF-8 is chosen.
    FormOpt->RG_TX_Mode->setItemIndex(0);
    chooseEnding(None);
    FormOpt->RG_Text_Encoding->setItemIndex(1);
    Form1->LE_ASCII->setText(QStringLiteral("\u2713"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    EXPECT_EQ(sent(), bytes({0xE2, 0x9C, 0x93}));
    EXPECT_EQ(Form1->TxCount, 3);
}

TEST_F(PtyTransmit, SendButtonsCountLikeEnter) {
    chooseEnding(CRLF);
    Form1->LE_Number->setText(QStringLiteral("100"));
    QTest::mouseClick(Form1->ButtonNumberSenden, Qt::LeftButton);
    EXPECT_EQ(sent(), bytes({100, 13, 10}));
    // "100" counts 3 characters and 2 for the ending, which makes 5. The text "r" below adds only
    // 1, as a text's ending is not counted.
    EXPECT_EQ(Form1->TxCount, 5);

    Form1->LE_ASCII->setText(QStringLiteral("r"));
    QTest::mouseClick(Form1->ButtonASCIISenden, Qt::LeftButton);
    EXPECT_EQ(sent(), bytes({'r', 13, 10}));
    EXPECT_EQ(Form1->TxCount, 6);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("6"));
}

TEST_F(PtyTransmit, EmptyFieldsAndOtherKeysSendNothing) {
    chooseEnding(CRLF);
    // An empty field suppresses the whole send: the chosen CR LF does not go out on its own.
    QTest::keyClick(Form1->LE_Number, Qt::Key_Return);
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    QTest::mouseClick(Form1->ButtonNumberSenden, Qt::LeftButton);
    QTest::mouseClick(Form1->ButtonASCIISenden, Qt::LeftButton);
    // Mode 1: typing only edits the fields.
    QTest::keyClicks(Form1->LE_Number, QStringLiteral("12"));
    QTest::keyClicks(Form1->LE_ASCII, QStringLiteral("xy"));
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
    EXPECT_FALSE(Form1->Timer1.isActive());
    EXPECT_EQ(Form1->LE_ASCII->text(), QStringLiteral("xy"));
}

TEST_F(PtyTransmit, NumberFieldTakesOnlyDigitsFromTheKeyboard) {
    // Simulated keys pass the field's input filter, which lets only 1 and 2 through. setText goes
    // round it, which is how other tests get signs and hex forms into the field.
    QTest::keyClicks(Form1->LE_Number, QStringLiteral("1a-2 $"));
    EXPECT_EQ(Form1->LE_Number->text(), QStringLiteral("12"));
    Form1->LE_Number->setText(QStringLiteral("$ff")); // pasted or restored text keeps anything
    EXPECT_EQ(Form1->LE_Number->text(), QStringLiteral("$ff"));
}

class PtyTransmitModeTwo : public PtyTransmit {
protected:
    void SetUp() override {
        PtyTransmit::SetUp();
        // Switched only after the base has emptied the fields in mode 1, so the setup itself sends
        // nothing.
        FormOpt->RG_TX_Mode->setItemIndex(1);
    }
};

TEST_F(PtyTransmitModeTwo, EachKeySendsTheWholeFieldAndTheTimerClearsBothFields) {
    chooseEnding(CRLF);
    // The field is sent as a whole after each key: first 1, then 12 rather than 2. In this mode
    // the number's ending goes out uncounted, so the counter runs 1, then 1 + 2 = 3, and the "q"
    // makes 4.
    QTest::keyClick(Form1->LE_Number, Qt::Key_1);
    EXPECT_EQ(sent(), bytes({1, 13, 10}));
    EXPECT_EQ(Form1->TxCount, 1);
    ASSERT_TRUE(Form1->Timer1.isActive());
    QTest::keyClick(Form1->LE_Number, Qt::Key_2);
    EXPECT_EQ(sent(), bytes({12, 13, 10}));
    EXPECT_EQ(Form1->TxCount, 3);
    Form1->LE_ASCII->setText(QStringLiteral("q")); // a change of the other field sends too
    EXPECT_EQ(sent(), bytes({'q', 13, 10}));
    EXPECT_EQ(Form1->TxCount, 4);

    // The timer empties both fields when it fires, so once it is inactive the fields can be
    // checked without another wait.
    ASSERT_TRUE(waitUntil([] { return !Form1->Timer1.isActive(); }, 2000));
    EXPECT_TRUE(Form1->LE_Number->text().isEmpty());
    EXPECT_TRUE(Form1->LE_ASCII->text().isEmpty());
    EXPECT_TRUE(sent().isEmpty()) << "clearing sends nothing";
    EXPECT_EQ(Form1->TxCount, 4);
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(PtyTransmitModeTwo, BackspaceSendsWhatIsLeftAndEnterSendsAgain) {
    QTest::keyClicks(Form1->LE_ASCII, QStringLiteral("ab"));
    // The key a sends "a" and the key b sends "ab", which together read "aab". No line ending is
    // chosen in this test, so the default has to be none.
    EXPECT_EQ(sent(), QByteArray("aab"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Backspace);
    EXPECT_EQ(sent(), QByteArray("a"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    EXPECT_EQ(sent(), QByteArray("a"));
    // Four sends: "a", "ab", "a" after Backspace, and "a" again on Enter, 5 bytes in all.
    EXPECT_EQ(Form1->TxCount, 1 + 2 + 1 + 1);
}

TEST_F(PtyTransmitModeTwo, TheTimerIsNotRestartedByLaterSends) {
    // A long interval, so that no machine is slow enough for the timer to fire
    // between the two sends; a restart would start it from the full interval again.
    Form1->Timer1.setInterval(60000);
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_A);
    // The timer is armed when a send has ended, not when it is queued, so it can be checked only
    // after this.
    ASSERT_TRUE(sendsSettled());
    ASSERT_TRUE(Form1->Timer1.isActive());
    // At least 30 ms must have run off first. A timer started again would then stand near 60000,
    // clearly above the value noted here.
    ASSERT_TRUE(waitUntil([] { return Form1->Timer1.remainingTime() <= 60000 - 30; }));
    const int remainingBefore = Form1->Timer1.remainingTime();
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_B);
    ASSERT_TRUE(sendsSettled());
    EXPECT_EQ(Form1->TxCount, 1 + 2);
    EXPECT_TRUE(Form1->Timer1.isActive());
    EXPECT_LE(Form1->Timer1.remainingTime(), remainingBefore);
    EXPECT_EQ(sent(), QByteArray("aab"));
}

TEST_F(PtyTransmitModeTwo, AFailedConversionKeepsTheFieldAndLeavesTheTimerAlone) {
    Form1->LE_Number->setText(QStringLiteral("99999999999"));
    // Setting the text already triggers the send in mode 2. The conversion fails within that call,
    // so the report can be checked without waiting.
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("'99999999999' ist kein gültiger Integerwert.")});
    EXPECT_FALSE(Form1->Timer1.isActive());
    EXPECT_EQ(Form1->LE_Number->text(), QStringLiteral("99999999999"));
    EXPECT_EQ(Form1->TxCount, 0);
}

class ScriptedTransmit : public ScriptedFormsFixture {
protected:
    // The fields are emptied before the port opens, so text left in them is not sent in mode 2.
    // Inside these tests the bare name connect means this helper, which is why a signal connection
    // has to be written QObject::connect.
    void connect(int mode) {
        Form1->LE_Number->setText(QString());
        Form1->LE_ASCII->setText(QString());
        FormOpt->RG_TX_Mode->setItemIndex(mode);
        Form1->Button_ConnectClick();
        ASSERT_TRUE(Form1->ComPort.Connected());
    }
};

TEST_F(ScriptedTransmit, RefusedWritesAreReportedAndNothingIsCounted) {
    connect(1);
    // Set after the port has been opened, so that only the send meets the fault. EIO is 5 on
    // Linux, the number shown in the report.
    script_->setFailure(DeviceScript::Op::Write, EIO);
    Form1->LE_ASCII->setText(QStringLiteral("x"));
    ASSERT_TRUE(sendsSettled());
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("WriteFile function failed (Error: 5)")});
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
    EXPECT_FALSE(Form1->Timer1.isActive());
}

TEST_F(ScriptedTransmit, AFailedNumberByteKeepsTheLineEndingBackAndAFailedEndingLeavesTheByteSent) {
    struct Case {
        const char* name;
        std::function<void(DeviceScript&)> fault;
        std::vector<std::string> writeCalls;
        QString report;
    };
    // A number goes out as two writes, the byte (65 is "A") and then the ending. If the first
    // fails, the second is not tried. With a limit of one byte, "A" passes whole but only half of
    // CR LF does, and the rest runs into the time-out, ETIMEDOUT or 110 on Linux.
    const Case cases[] = {
        {"the byte is refused",
         [](DeviceScript& s) { s.setFailure(DeviceScript::Op::Write, EIO); },
         {"A"},
         "WriteFile function failed (Error: 5)"},
        {"the two-byte line ending times out half-way",
         [](DeviceScript& s) { s.setWriteLimit(1); },
         {"A", "\r\n"},
         "WriteFile function failed (Error: 110)"},
    };
    chooseEnding(CRLF);
    connect(0);
    Form1->LE_Number->setText(QStringLiteral("65"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The script keeps its calls across the cases, so only those from this index on belong to
        // the current one.
        const std::size_t before = script_->writeCalls().size();
        errors_->texts.clear();
        c.fault(*script_);
        QTest::keyClick(Form1->LE_Number, Qt::Key_Return);
        ASSERT_TRUE(sendsSettled());
        EXPECT_EQ(errors_->texts, QStringList{c.report});
        const auto calls = script_->writeCalls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(before), calls.end()),
                  c.writeCalls);
        // Nothing is counted even in the second case, where the number byte did go out: a send
        // counts as a whole or not at all.
        EXPECT_EQ(Form1->TxCount, 0);
        // Both faults are lifted after each case, or the refusal of the first would also hit the
        // second.
        script_->setFailure(DeviceScript::Op::Write, 0);
        script_->setWriteLimit(-1);
    }
}

TEST_F(ScriptedTransmit, SendingWhileClosedFailsWithPortNotOpen) {
    Form1->LE_Number->setText(QStringLiteral("1"));
    try {
        // The handler is called directly rather than through a click, so that the exception comes
        // straight back to the test instead of passing through Qt's event handling.
        Form1->ButtonNumberSendenClick();
        FAIL() << "no failure";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Port Not Open"));
    }
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_TRUE(script_->written().empty());
}

TEST_F(PtyTransmit, AWriteThatTimesOutIsReportedAndTheNextSendWorks) {
    // The port is closed first and opened again afterwards, so that it opens with software flow
    // control, without which an XOFF would not stop it.
    Form1->ComPort.Close();
    Form1->ComPort.SetFlowControl(fcSoftware);
    QTest::mouseClick(Form1->Button_Connect, Qt::LeftButton);
    ASSERT_TRUE(Form1->ComPort.Connected());

    ASSERT_TRUE(sendFlowControl(pty_, '\x13', TIOCPKT_STOP)); // XOFF: the port must stop sending
    Form1->LE_ASCII->setText(QStringLiteral("ab"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    // While the send waits for its time-out (1200 ms) the window receives.
    ASSERT_TRUE(pty_.writeAll("rx"));
    ASSERT_TRUE(waitUntil([] { return Form1->LE_RX_Count->text() == QStringLiteral("2"); }));
    // The two received bytes are already on display while the send is still pending, which shows
    // that the wait does not block the window.
    EXPECT_EQ(Form1->ComPort.PendingWrites(), 1);
    EXPECT_TRUE(errors_->texts.isEmpty());

    ASSERT_TRUE(waitUntil([&] { return !errors_->texts.isEmpty(); }));
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("WriteFile function failed (Error: 110)")});
    EXPECT_EQ(Form1->TxCount, 0);

    ASSERT_TRUE(sendFlowControl(pty_, '\x11', TIOCPKT_START)); // XON
    EXPECT_TRUE(sent().isEmpty()) << "what timed out was discarded";
    Form1->LE_ASCII->setText(QStringLiteral("c"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    EXPECT_EQ(sent(), QByteArray("c"));
    EXPECT_EQ(Form1->TxCount, 1);
    // The list was not cleared after the time-out, so its size of 1 means that the second send
    // added no report.
    EXPECT_EQ(errors_->texts.size(), 1);
}

// --- sends in the background -------------------------------------------------------------

TEST_F(ScriptedTransmit, AStalledSendLeavesTheWindowReceivingAndPaintingAndCountsWhenItEnds) {
    connect(0);
    script_->setWriteStall(true);
    Form1->LE_ASCII->setText(QStringLiteral("hi"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    // Waits until the write really hangs in the device; otherwise the data below could arrive
    // before the stall has begun.
    ASSERT_TRUE(waitUntil([&] { return script_->stalledWrites() == 1; }));

    // Installed before the data comes in, so that the paint it causes is counted.
    EventCounter paints(Form1->LE_RX_Count, QEvent::Paint);
    script_->receive("xyz");
    ASSERT_TRUE(
        waitUntil([&] { return Form1->LE_RX_Count->text() == QStringLiteral("3") && paints.count > 0; }));
    // The received "xyz" is shown in decimal: 120, 121 and 122.
    EXPECT_TRUE(Form1->RE_ASCII_Dec_Hex->text().endsWith(QStringLiteral("120 121 122 ")))
        << Form1->RE_ASCII_Dec_Hex->text().toStdString();
    QTest::keyClicks(Form1->LE_Number, QStringLiteral("42")); // typing goes on too
    EXPECT_EQ(Form1->LE_Number->text(), QStringLiteral("42"));
    EXPECT_EQ(Form1->TxCount, 0) << "counted only when the send has ended";
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));

    script_->setWriteStall(false);
    ASSERT_TRUE(sendsSettled());
    EXPECT_EQ(script_->written(), "hi");
    EXPECT_EQ(Form1->TxCount, 2);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("2"));
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(ScriptedTransmit, SendsQueuedBehindAStalledOneGoOutAndCountInTheirOrder) {
    connect(1);
    chooseEnding(LF);
    script_->setWriteStall(true);
    QStringList shown;
    // Records each text the counter shows, so the steps are checked as well as the final value.
    // The sends hold 1, 2 and 3 characters, giving 1, 3 and 6; the line feeds go out but are not
    // counted.
    QObject::connect(Form1->LE_TX_Count, &QLineEdit::textChanged, [&](const QString& t) { shown << t; });
    QTest::keyClicks(Form1->LE_ASCII, QStringLiteral("abc")); // mode 2: three sends, a, ab, abc
    EXPECT_EQ(Form1->ComPort.PendingWrites(), 3);
    EXPECT_FALSE(Form1->Timer1.isActive()) << "armed when a send has ended";
    script_->setWriteStall(false);
    ASSERT_TRUE(sendsSettled());
    EXPECT_EQ(script_->written(), "a\nab\nabc\n");
    EXPECT_EQ(shown, (QStringList{"1", "3", "6"}));
    EXPECT_TRUE(Form1->Timer1.isActive());
}

TEST_F(ScriptedTransmit, ASendThatTimesOutShowsTheUsualBoxWhenItEnds) {
    connect(0);
    script_->setWriteStall(true);
    // In mode 1 setting the text sends nothing; the click below does.
    Form1->LE_Number->setText(QStringLiteral("7"));
    QTest::mouseClick(Form1->ButtonNumberSenden, Qt::LeftButton);
    EXPECT_TRUE(errors_->texts.isEmpty()) << "nothing is reported before the time-out";
    ASSERT_TRUE(waitUntil([&] { return !errors_->texts.isEmpty(); }));
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("WriteFile function failed (Error: 110)")});
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
}

TEST_F(ScriptedTransmit, DisconnectingDuringAStalledSendDropsItWithoutAReport) {
    connect(0);
    script_->setWriteStall(true);
    Form1->LE_ASCII->setText(QString(200, QLatin1Char('x'))); // a time-out of 21 s
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    // A second send is queued behind the stalled one, so disconnecting has to drop both the write
    // in progress and the waiting one.
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return script_->stalledWrites() == 1; }));
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(Form1->Button_Connect, Qt::LeftButton);
    // Two seconds is far below the send's own time-out, so passing means that closing broke the
    // write off instead of waiting for its end.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(Form1->ComPort.Connected());
    EXPECT_EQ(Form1->Button_Connect->text(), QStringLiteral("Connect"));
    EXPECT_EQ(Form1->ComPort.PendingWrites(), 0);
    // Delivers whatever the dropped sends may still have posted to the window, so that a late
    // report or count would show in the checks below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
    EXPECT_EQ(Form1->TxCount, 0);
}

} // namespace
} // namespace quorvel::test
