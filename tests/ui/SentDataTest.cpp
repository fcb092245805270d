// "Show sent data in the display": what goes out appears among the received
// bytes where it went out, in every display mode, in a style and colour of
// its own; RxCount stays; a marking shows it black until the text changes;
// the line limit counts its rows; with the option off nothing of it shows.

#include "ReceiveTestSupport.h"

#include "serial/Transfer.h"
#include "settings/TransferSettings.h"
#include "ui/FileTransfers.h"

#include <QFile>
#include <QImage>
#include <QTest>
#include <optional>

namespace quorvel::test {
namespace {

class SentData : public ScriptedReceive {
protected:
    static ReceiveView* view() { return Form1->RE_ASCII_Dec_Hex; }
    // Sends the character field's text as the Send button does and waits
    // until it went out.
    void sendText(const QString& text) {
        const int64_t before = Form1->TxCount;
        Form1->LE_ASCII->setText(text);
        Form1->ButtonASCIISenden->click();
        ASSERT_TRUE(waitUntil([&] { return Form1->TxCount > before; })) << "the send never ended";
    }
    // The positions in [from, to) whose style says sent.
    static int sentPositions(int64_t from, int64_t to) {
        int n = 0;
        for (int64_t p = from; p < to; ++p)
            n += view()->styles().styleAt(p).sent ? 1 : 0;
        return n;
    }
    // Pixels of the sent colour and of black ink in the display as painted.
    static std::pair<int, int> ink() {
        view()->presentNow();
        const QImage img = view()->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor sent = ReceiveView::sentColour();
        int blue = 0, black = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                if (std::abs(qRed(c) - sent.red()) < 40 && std::abs(qGreen(c) - sent.green()) < 40 &&
                    std::abs(qBlue(c) - sent.blue()) < 40)
                    ++blue;
                else if (qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60)
                    ++black;
            }
        return {blue, black};
    }
};

TEST_F(SentData, AppearsWhereItWentOutInEveryModeInAStyleOfItsOwn) {
    struct Case {
        ReceiveMode mode;
        bool shown;
        QString text;
        int64_t sentFrom, sentTo; // positions of the sent text
    };
    const Case cases[] = {
        {ReceiveMode::Ascii, true, QStringLiteral("abXYcd"), 2, 4},
        {ReceiveMode::Dec, true, QStringLiteral("097 098 088 089 099 100 "), 8, 16},
        {ReceiveMode::Hex, true, QStringLiteral("61 62 58 59 63 64 "), 6, 12},
        {ReceiveMode::Ascii, false, QStringLiteral("abcd"), 0, 0},
        {ReceiveMode::Hex, false, QStringLiteral("61 62 63 64 "), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1, shown %2").arg(int(c.mode)).arg(c.shown).toStdString());
        FormOpt->CB_Show_Sent->setChecked(c.shown);
        startIn(c.mode);
        deliver("ab");
        sendText(QStringLiteral("XY"));
        deliver("cd");
        EXPECT_EQ(view()->text(), c.text);
        EXPECT_EQ(Form1->RxCount, 4) << "sent bytes are not received ones";
        EXPECT_EQ(Form1->LE_RX_Count->text(), QStringLiteral("4"));
        EXPECT_EQ(sentPositions(0, view()->length()), c.sentTo - c.sentFrom);
        EXPECT_EQ(sentPositions(c.sentFrom, c.sentTo), c.sentTo - c.sentFrom);
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

// Keys typed into the display and macros are shown too: every send of the window.
TEST_F(SentData, KeysAndMacrosAreShownAsTheyWentOut) {
    FormOpt->CB_Show_Sent->setChecked(true);
    FormOpt->CB_Keyboard_To_Port->setChecked(true);
    startIn(ReceiveMode::Hex);
    view()->setFocus();
    QTest::keyClick(view(), Qt::Key_A);
    ASSERT_TRUE(waitUntil([] { return Form1->TxCount == 1; }));
    Form1->Macros[0] = {QString(), MacroForm::Hex, QStringLiteral("00 FF"), 0};
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    QTest::keyClick(view(), Qt::Key_F1);
    ASSERT_TRUE(waitUntil([] { return Form1->TxCount == 3; }));
    EXPECT_EQ(view()->text(), QStringLiteral("61 00 FF "));
    EXPECT_EQ(sentPositions(0, view()->length()), 9);
    EXPECT_EQ(Form1->RxCount, 0);
}

// A raw file send's bytes are shown as they went out, in the sent colour,
// among the received ones; with the option off only the line has them.
TEST_F(SentData, AFileSendIsShownWhereItWentOut) {
    const QString path = dir_.filePath(QStringLiteral("fw.bin"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write("MMMMMMMM"), 8);
    file.close();
    std::optional<TransferResult> result;
    QObject hearing;
    QObject::connect(Form1->transfers.get(), &FileTransfers::ended, &hearing,
                     [&](const TransferResult& r) { result = r; });
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "not shown");
        FormOpt->CB_Show_Sent->setChecked(shown);
        startIn(ReceiveMode::Ascii);
        deliver("ab");
        const std::size_t lineBefore = script_->written().size();
        result.reset();
        Form1->transfers->startSend(path, TransferSettings{});
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); })) << "the send never ended";
        EXPECT_EQ(int(result->end), int(TransferResult::End::Done));
        EXPECT_EQ(script_->written().substr(lineBefore), "MMMMMMMM");
        deliver("cd");
        EXPECT_EQ(view()->text(), shown ? QStringLiteral("abMMMMMMMMcd") : QStringLiteral("abcd"));
        EXPECT_EQ(sentPositions(0, view()->length()), shown ? 8 : 0);
        EXPECT_EQ(sentPositions(2, 10), shown ? 8 : 0);
        EXPECT_EQ(Form1->RxCount, 4) << "sent bytes are not received ones";
        const int blue = ink().first;
        if (shown)
            EXPECT_GT(blue, 20);
        else
            EXPECT_EQ(blue, 0);
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

// Escape sequences in sent text are shown, not taken as colours, and the
// received text's colour goes on after it.
TEST_F(SentData, TheReceivedColourGoesOnAfterSentText) {
    FormOpt->CB_Show_Sent->setChecked(true);
    startIn(ReceiveMode::Ascii);
    deliver("\x1b[31mred");
    Form1->ShowSent("\x1b[32m!");
    deliver("more");
    EXPECT_EQ(view()->text(), QStringLiteral("red\x1b[32m!more"));
    const TextStyle red = view()->styles().styleAt(0);
    EXPECT_EQ(red.foreground, AnsiColour::indexed(1));
    EXPECT_TRUE(view()->styles().styleAt(3).sent);
    EXPECT_EQ(view()->styles().styleAt(9), red) << "the received colour goes on";
}

TEST_F(SentData, IsPaintedInItsColourAndMarkingShowsItBlackUntilTheTextChanges) {
    FormOpt->CB_Show_Sent->setChecked(true);
    startIn(ReceiveMode::Ascii);
    Form1->ShowSent("MMMMMMMM");
    auto [blue, black] = ink();
    EXPECT_GT(blue, 20);
    EXPECT_EQ(black, 0) << "nothing received";

    close(); // marking works while the port is closed
    Form1->LE_Selektieren->setText(QStringLiteral("zz"));
    Form1->B_Mark->click();
    std::tie(blue, black) = ink();
    EXPECT_EQ(blue, 0) << "a marking recolours everything";
    EXPECT_GT(black, 20);
    Form1->B_Mark_Clear->click();
    EXPECT_FALSE(view()->sentColourShown());
    EXPECT_EQ(ink().first, 0);

    open();
    deliver("r");
    EXPECT_TRUE(view()->sentColourShown());
    EXPECT_GT(ink().first, 20) << "the text changed: sent text has its colour again";
}

TEST_F(SentData, SentRowsCountForTheLineLimit) {
    FormOpt->CB_Show_Sent->setChecked(true);
    setLineOptions(true, true);
    FormOpt->CB_Clear_RX_Lines->setChecked(true);
    FormOpt->E_max_RX_Lines->setText(QStringLiteral("2"));
    startIn(ReceiveMode::Ascii);
    deliver("r\r\n");
    Form1->ShowSent("1\r\n");
    EXPECT_EQ(view()->displayedLineCount(), 2);
    EXPECT_EQ(Form1->RxCount, 3);
    Form1->ShowSent("2\r\n3");
    EXPECT_TRUE(view()->text().isEmpty()) << "three rows shown: past the limit";
    EXPECT_EQ(Form1->RxCount, 0);
    EXPECT_EQ(Form1->LE_RX_Count->text(), QStringLiteral("0"));
}

TEST_F(SentData, OffOrWithoutADisplayModeNothingIsShown) {
    startIn(ReceiveMode::Ascii);
    Form1->ShowSent("off");
    EXPECT_TRUE(view()->text().isEmpty());
    FormOpt->CB_Show_Sent->setChecked(true);
    Form1->RG_ASCII_Dec_Hex->setItemIndex(-1);
    Form1->ShowSent("no mode");
    EXPECT_TRUE(view()->text().isEmpty());
    EXPECT_TRUE(view()->styles().empty());
}

} // namespace
} // namespace quorvel::test
