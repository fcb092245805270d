// Sending: numbers as one byte, strings as one byte per UTF-16 unit, the line
// ending, the sent counter, mode 2 with its clearing timer, and failures.
// Keys go through Qt's input simulation so the key-press/change order is real.
// Reported texts carry the error box's final period.

#include "UiTestSupport.h"

#include "serial/ScriptedDevice.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"

#include <QTest>
#include <sys/ioctl.h>
#include <unistd.h>

namespace quorvel::test {
namespace {

QByteArray bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

enum Ending { None, CR, LF, CRLF };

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
    int on = 1;
    if (::ioctl(pty.master(), TIOCPKT, &on) != 0)
        return false;
    const bool seen = pty.writeAll(QByteArray(1, byte)) && waitUntil([&] {
                          unsigned char buf[256];
                          const ssize_t n = ::read(pty.master(), buf, sizeof buf);
                          return n > 0 && buf[0] != TIOCPKT_DATA && (buf[0] & status) != 0;
                      });
    int off = 0;
    return ::ioctl(pty.master(), TIOCPKT, &off) == 0 && seen;
}

class PtyTransmit : public FormsFixture {
protected:
    void SetUp() override {
        ASSERT_FALSE(pty_.slavePath().isEmpty());
        createForms();
        showMain();
        FormOpt->RG_TX_Mode->setItemIndex(0);
        Form1->ComPort.SetPort(pty_.slavePath());
        QTest::mouseClick(Form1->Button_Connect, Qt::LeftButton);
        ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join('|').toStdString();
        Form1->LE_Number->setText(QString());
        Form1->LE_ASCII->setText(QString());
        pty_.readUntilQuiet(20);
    }
    int32_t txCount() const { return Form1->LE_TX_Count->text().toInt(); }

    PtyPair pty_;
};

TEST_F(PtyTransmit, NumberWithEnterSendsItsLowByteThenTheLineEnding) {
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
            EXPECT_EQ(pty_.readUntilQuiet(), bytes({c.byte}) + endingBytes(ending));
            const int32_t added = static_cast<int32_t>(strlen(c.text) + endingBytes(ending).size());
            EXPECT_EQ(Form1->TxCount, before + added);
            EXPECT_EQ(txCount(), Form1->TxCount);
            EXPECT_EQ(Form1->LE_Number->text(), QString::fromLatin1(c.text)) << "Enter inserts nothing";
        }
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
    EXPECT_FALSE(Form1->Timer1.isActive());
}

TEST_F(PtyTransmit, NumberOutOfRangeIsReportedAndSendsNothing) {
    chooseEnding(CRLF);
    for (const char* text : {"2147483648", "12a", "-"}) {
        SCOPED_TRACE(text);
        errors_->texts.clear();
        Form1->LE_Number->setText(QString::fromLatin1(text));
        QTest::keyClick(Form1->LE_Number, Qt::Key_Return);
        EXPECT_EQ(
            errors_->texts,
            QStringList{QStringLiteral("'%1' ist kein gültiger Integerwert.").arg(QLatin1String(text))});
        EXPECT_TRUE(pty_.readUntilQuiet().isEmpty());
        EXPECT_EQ(Form1->TxCount, 0);
        EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
    }
}

TEST_F(PtyTransmit, TextGoesOutAsTheLowByteOfEachUnitWithTheEndingInOneWrite) {
    struct Case {
        QString text;
        Ending ending;
        QByteArray out;
    } cases[] = {
        {QStringLiteral("ab"), CRLF, bytes({0x61, 0x62, 13, 10})},
        {QStringLiteral("ab"), None, bytes({0x61, 0x62})},
        {QString(QChar(0x00E4)), None, bytes({0xE4})},
        {QString(QChar(0x20AC)), LF, bytes({0xAC, 10})},
        {QString::fromUcs4(U"\U0001F600"), None, bytes({0x3D, 0x00})}, // D83D DE00
        {QStringLiteral("\x01\x11\x13"), CR, bytes({0x01, 0x11, 0x13, 13})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        chooseEnding(c.ending);
        Form1->LE_ASCII->setText(c.text);
        const int32_t before = Form1->TxCount;
        QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
        EXPECT_EQ(pty_.readUntilQuiet(), c.out);
        EXPECT_EQ(Form1->TxCount, before + c.text.size()) << "only the text's UTF-16 length counts";
        EXPECT_EQ(txCount(), Form1->TxCount);
    }
}

TEST_F(PtyTransmit, SendButtonsCountLikeEnter) {
    chooseEnding(CRLF);
    Form1->LE_Number->setText(QStringLiteral("100"));
    QTest::mouseClick(Form1->ButtonNumberSenden, Qt::LeftButton);
    EXPECT_EQ(pty_.readUntilQuiet(), bytes({100, 13, 10}));
    EXPECT_EQ(Form1->TxCount, 5);

    Form1->LE_ASCII->setText(QStringLiteral("r"));
    QTest::mouseClick(Form1->ButtonASCIISenden, Qt::LeftButton);
    EXPECT_EQ(pty_.readUntilQuiet(), bytes({'r', 13, 10}));
    EXPECT_EQ(Form1->TxCount, 6);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("6"));
}

TEST_F(PtyTransmit, EmptyFieldsAndOtherKeysSendNothing) {
    chooseEnding(CRLF);
    QTest::keyClick(Form1->LE_Number, Qt::Key_Return);
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    QTest::mouseClick(Form1->ButtonNumberSenden, Qt::LeftButton);
    QTest::mouseClick(Form1->ButtonASCIISenden, Qt::LeftButton);
    // Mode 1: typing only edits the fields.
    QTest::keyClicks(Form1->LE_Number, QStringLiteral("12"));
    QTest::keyClicks(Form1->LE_ASCII, QStringLiteral("xy"));
    EXPECT_TRUE(pty_.readUntilQuiet().isEmpty());
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
    EXPECT_FALSE(Form1->Timer1.isActive());
    EXPECT_EQ(Form1->LE_ASCII->text(), QStringLiteral("xy"));
}

TEST_F(PtyTransmit, NumberFieldTakesOnlyDigitsFromTheKeyboard) {
    QTest::keyClicks(Form1->LE_Number, QStringLiteral("1a-2 $"));
    EXPECT_EQ(Form1->LE_Number->text(), QStringLiteral("12"));
    Form1->LE_Number->setText(QStringLiteral("$ff")); // pasted or restored text keeps anything
    EXPECT_EQ(Form1->LE_Number->text(), QStringLiteral("$ff"));
}

class PtyTransmitModeTwo : public PtyTransmit {
protected:
    void SetUp() override {
        PtyTransmit::SetUp();
        FormOpt->RG_TX_Mode->setItemIndex(1);
    }
};

TEST_F(PtyTransmitModeTwo, EachKeySendsTheWholeFieldAndTheTimerClearsBothFields) {
    chooseEnding(CRLF);
    QTest::keyClick(Form1->LE_Number, Qt::Key_1);
    EXPECT_EQ(pty_.readUntilQuiet(50), bytes({1, 13, 10}));
    EXPECT_EQ(Form1->TxCount, 1);
    ASSERT_TRUE(Form1->Timer1.isActive());
    QTest::keyClick(Form1->LE_Number, Qt::Key_2);
    EXPECT_EQ(pty_.readUntilQuiet(50), bytes({12, 13, 10}));
    EXPECT_EQ(Form1->TxCount, 3);
    Form1->LE_ASCII->setText(QStringLiteral("q")); // a change of the other field sends too
    EXPECT_EQ(pty_.readUntilQuiet(50), bytes({'q', 13, 10}));
    EXPECT_EQ(Form1->TxCount, 4);

    ASSERT_TRUE(waitUntil([] { return !Form1->Timer1.isActive(); }, 2000));
    EXPECT_TRUE(Form1->LE_Number->text().isEmpty());
    EXPECT_TRUE(Form1->LE_ASCII->text().isEmpty());
    EXPECT_TRUE(pty_.readUntilQuiet().isEmpty()) << "clearing sends nothing";
    EXPECT_EQ(Form1->TxCount, 4);
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(PtyTransmitModeTwo, BackspaceSendsWhatIsLeftAndEnterSendsAgain) {
    QTest::keyClicks(Form1->LE_ASCII, QStringLiteral("ab"));
    EXPECT_EQ(pty_.readUntilQuiet(50), QByteArray("aab"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Backspace);
    EXPECT_EQ(pty_.readUntilQuiet(50), QByteArray("a"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    EXPECT_EQ(pty_.readUntilQuiet(50), QByteArray("a"));
    EXPECT_EQ(Form1->TxCount, 1 + 2 + 1 + 1);
}

TEST_F(PtyTransmitModeTwo, TheTimerIsNotRestartedByLaterSends) {
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_A);
    ASSERT_TRUE(Form1->Timer1.isActive());
    QTest::qWait(60);
    const int remainingBefore = Form1->Timer1.remainingTime();
    // A machine so busy that the timer is (nearly) due cannot tell a restart apart.
    if (remainingBefore < 50)
        GTEST_SKIP() << "the timer was almost due before the second key: " << remainingBefore << " ms";
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_B);
    EXPECT_TRUE(Form1->Timer1.isActive());
    EXPECT_LE(Form1->Timer1.remainingTime(), remainingBefore);
}

TEST_F(PtyTransmitModeTwo, AFailedConversionKeepsTheFieldAndLeavesTheTimerAlone) {
    Form1->LE_Number->setText(QStringLiteral("99999999999"));
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("'99999999999' ist kein gültiger Integerwert.")});
    EXPECT_FALSE(Form1->Timer1.isActive());
    EXPECT_EQ(Form1->LE_Number->text(), QStringLiteral("99999999999"));
    EXPECT_EQ(Form1->TxCount, 0);
}

using ScriptedTransmit = ScriptedFormsFixture;

TEST_F(ScriptedTransmit, RefusedWritesAreReportedAndNothingIsCounted) {
    FormOpt->RG_TX_Mode->setItemIndex(1);
    Form1->Button_ConnectClick();
    ASSERT_TRUE(Form1->ComPort.Connected());
    script_->setFailure(DeviceScript::Op::Write, EIO);
    Form1->LE_ASCII->setText(QStringLiteral("x"));
    EXPECT_EQ(errors_->texts, QStringList{QStringLiteral("WriteFile function failed (Error: 5)")});
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_EQ(Form1->LE_TX_Count->text(), QStringLiteral("0"));
    EXPECT_FALSE(Form1->Timer1.isActive());
}

TEST_F(ScriptedTransmit, AFailedLineEndingLeavesTheNumberByteSent) {
    FormOpt->RG_TX_Mode->setItemIndex(0);
    chooseEnding(CRLF);
    Form1->Button_ConnectClick();
    ASSERT_TRUE(Form1->ComPort.Connected());
    script_->setWriteLimit(1); // the two-byte line ending times out half-way
    Form1->LE_Number->setText(QStringLiteral("65"));
    QTest::keyClick(Form1->LE_Number, Qt::Key_Return);
    ASSERT_EQ(errors_->texts.size(), 1);
    EXPECT_TRUE(errors_->texts[0].startsWith(QStringLiteral("WriteFile function failed (Error: ")));
    EXPECT_EQ(script_->written().substr(0, 1), std::string("A"));
    EXPECT_EQ(Form1->TxCount, 0);
}

TEST_F(ScriptedTransmit, SendingWhileClosedFailsWithPortNotOpen) {
    Form1->LE_Number->setText(QStringLiteral("1"));
    try {
        Form1->ButtonNumberSendenClick();
        FAIL() << "no failure";
    } catch (const EComPort& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Port Not Open"));
    }
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_TRUE(script_->written().empty());
}

TEST_F(PtyTransmit, AWriteThatTimesOutIsReportedAndTheNextSendWorks) {
    Form1->ComPort.Close();
    Form1->ComPort.SetFlowControl(fcSoftware);
    QTest::mouseClick(Form1->Button_Connect, Qt::LeftButton);
    ASSERT_TRUE(Form1->ComPort.Connected());

    ASSERT_TRUE(sendFlowControl(pty_, '\x13', TIOCPKT_STOP)); // XOFF: the port must stop sending
    Form1->LE_ASCII->setText(QStringLiteral("ab"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    ASSERT_EQ(errors_->texts.size(), 1);
    EXPECT_TRUE(errors_->texts[0].startsWith(QStringLiteral("WriteFile function failed (Error: ")))
        << errors_->texts[0].toStdString();
    EXPECT_EQ(Form1->TxCount, 0);

    ASSERT_TRUE(sendFlowControl(pty_, '\x11', TIOCPKT_START)); // XON
    pty_.readUntilQuiet(50);
    Form1->LE_ASCII->setText(QStringLiteral("c"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    EXPECT_EQ(pty_.readUntilQuiet(), QByteArray("c"));
    EXPECT_EQ(Form1->TxCount, 1);
    EXPECT_EQ(errors_->texts.size(), 1);
}

} // namespace
} // namespace quorvel::test
