// The received and sent counters past 2^31: counted by the window's own
// receive and send paths and shown as plain digits, never as a negative
// number. The counters start near the bound; the bytes are real.

#include "ReceiveTestSupport.h"

#include <QTest>
#include <cstdint>

namespace quorvel::test {
namespace {

constexpr int64_t kGiB = int64_t{1} << 30;

class Counters : public ScriptedReceive {};

TEST_F(Counters, ReceivedBytesAreCountedAndShownPastTwoGiBInEveryMode) {
    struct Case {
        ReceiveMode mode;
        int64_t start;
        const char* shown; // after the four bytes
    } cases[] = {
        {ReceiveMode::Hex, 3 * kGiB - 4, "3221225472"},
        {ReceiveMode::Dec, int64_t{INT32_MAX} - 1, "2147483650"},
        {ReceiveMode::Ascii, 4 * kGiB - 2, "4294967298"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        startIn(c.mode);
        Form1->RxCount = c.start;
        deliver("\x41\x0D\x0A\xFF");
        EXPECT_EQ(Form1->RxCount, c.start + 4);
        EXPECT_EQ(Form1->LE_RX_Count->text(), QString::fromLatin1(c.shown));
    }
    // Clear Input still starts the count again.
    Form1->ButtonLoeschen->click();
    EXPECT_EQ(Form1->RxCount, 0);
    EXPECT_EQ(Form1->LE_RX_Count->text(), "0");
}

TEST_F(Counters, SentBytesAreCountedAndShownPastTwoGiB) {
    FormOpt->RG_TX_Mode->setItemIndex(0);
    FormOpt->CB_Transmit_CR->setChecked(false);
    FormOpt->CB_Transmit_LF->setChecked(false);
    Form1->TxCount = int64_t{INT32_MAX} - 1;
    Form1->LE_ASCII->setText(QStringLiteral("abc"));
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([] { return Form1->ComPort.PendingWrites() == 0; }));
    EXPECT_EQ(script_->written(), "abc");
    EXPECT_EQ(Form1->TxCount, int64_t{INT32_MAX} + 2);
    EXPECT_EQ(Form1->LE_TX_Count->text(), "2147483649");
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

} // namespace
} // namespace quorvel::test
