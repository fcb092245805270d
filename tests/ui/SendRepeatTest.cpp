// Repeating what was sent: Up and Down in the send fields recall earlier
// sends in transmit mode 1 (and do nothing new in mode 2), F1-F12 send the
// macros, a content that does not parse is refused with its place, a macro
// with an interval repeats until pressed again or the port closes, and the
// macros window edits and sends them. All against the far end of a pty.

#include "UiTestSupport.h"

#include "settings/IniFile.h"
#include "ui/MacroRunner.h"
#include "ui/MacrosWindow.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"
#include "ui/SendRepeat.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

namespace quorvel::test {
namespace {

// Types and presses keys in the real forms and compares what arrives at the far end of the pty,
// the texts collected in errors_ and the state held in Form1. sent() hands over what has arrived
// since it was last asked, so each check covers only the steps just before it, and an empty result
// means that nothing went out. SetUp needs the pty and forms of the base fixture first and then an
// active main window, because the function keys depend on it.
class SendRepeat : public PtyFormsFixture {
protected:
    void SetUp() override {
        PtyFormsFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before Form1 is used.
        if (HasFatalFailure())
            return;
        // The function keys belong to the main window while it is the active one.
        Form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    }
    // Types text into the field and presses Enter, as the user does.
    static void sendFrom(QLineEdit* field, const QString& text) {
        field->setFocus();
        // With everything selected, the typed text replaces what the field holds instead of being
        // added to it.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    static void press(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }
};

TEST_F(SendRepeat, UpAndDownRecallEarlierSendsInModeOne) {
    struct Case {
        const char* name;
        QLineEdit* field;
        QStringList sends;
        QByteArray wire;
    };
    // The number field takes character codes: 65, 66 and 67 arrive as A, B and C.
    const Case cases[] = {
        {"character field", Form1->LE_ASCII, {"one", "two", "one", "three"}, "onetwoonethree"},
        {"number field", Form1->LE_Number, {"65", "66", "67"}, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QString& s : c.sends)
            sendFrom(c.field, s);
        EXPECT_EQ(sent(), c.wire);
        c.field->setText(QStringLiteral("draft"));
        // Newest first; a text sent twice is there once.
        QStringList seen;
        // Four presses for three different texts, so the last one tests the end of the list. The
        // character field should show three, one, two, two.
        for (int i = 0; i < 4; ++i) {
            press(c.field, Qt::Key_Up);
            seen.append(c.field->text());
        }
        // Reversing one, two, one, three gives three, one, two, one; removeDuplicates keeps the
        // first of equal texts, which leaves three, one, two.
        QStringList expected = c.sends;
        std::reverse(expected.begin(), expected.end());
        expected.removeDuplicates();
        while (expected.size() < 4)
            expected.append(expected.back()); // the oldest stays
        EXPECT_EQ(seen, expected);
        // Up stopped at the oldest, index 2, so one step down lands on index 1. This holds as long
        // as each case has exactly three different texts.
        press(c.field, Qt::Key_Down);
        EXPECT_EQ(c.field->text(), expected.at(1));
        // Two presses reach the draft; the other three show that Down stays there.
        for (int i = 0; i < 5; ++i)
            press(c.field, Qt::Key_Down);
        EXPECT_EQ(c.field->text(), QStringLiteral("draft")) << "past the newest the draft comes back";
        EXPECT_EQ(sent(), QByteArray()) << "recalling sends nothing";
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(SendRepeat, InModeTwoUpAndDownKeepTheirMeaning) {
    sendFrom(Form1->LE_ASCII, QStringLiteral("kept"));
    ASSERT_EQ(sent(), QByteArray("kept"));
    FormOpt->RG_TX_Mode->setItemIndex(1);
    Form1->LE_ASCII->setFocus();
    // The field still holds the text sent before, so the whole new content goes out and not just
    // the x.
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_X); // mode 2 sends the change
    EXPECT_EQ(sent(), QByteArray("keptx"));
    const QString before = Form1->LE_ASCII->text();
    press(Form1->LE_ASCII, Qt::Key_Up);
    press(Form1->LE_ASCII, Qt::Key_Down);
    EXPECT_EQ(Form1->LE_ASCII->text(), before);
    EXPECT_EQ(sent(), QByteArray()) << "no recall, so no change to send";
    EXPECT_EQ(Form1->TextHistory.entries(), QStringList{"kept"}) << "mode 2 sends are not kept";
}

TEST_F(SendRepeat, HistoryAndMacrosAreKeptInTheSettingsFile) {
    sendFrom(Form1->LE_ASCII, QStringLiteral("AT"));
    sendFrom(Form1->LE_Number, QStringLiteral("66"));
    // Index 4 is the fifth macro; the keys in the file count from 1, hence Inhalt5 below.
    Form1->Macros[4] = {QStringLiteral("id"), MacroForm::Hex, QStringLiteral("01 02"), 250};
    ASSERT_EQ(sent(), QByteArray("ATB"));
    ASSERT_TRUE(Form1->SaveSettings());
    const IniFile saved(Form1->IniPath.file);
    EXPECT_EQ(saved.value("Verlauf", "Char1"), "AT");
    EXPECT_EQ(saved.value("Verlauf", "Ziffer1"), "66");
    EXPECT_EQ(saved.value("Makros", "Inhalt5"), "01 02");

    // Emptied before loading, so that the text history and the macro checked below can only have
    // come from the file.
    Form1->TextHistory = SendHistory();
    Form1->Macros = MacroSet{};
    loadSendRepeat(*Form1, saved);
    EXPECT_EQ(Form1->TextHistory.entries(), QStringList{"AT"});
    EXPECT_EQ(Form1->NumberHistory.entries(), QStringList{"66"});
    EXPECT_EQ(Form1->Macros[4].repeatMs, 250);
}

TEST_F(SendRepeat, FunctionKeysSendTheirMacrosAndCountThem) {
    // The doubled backslashes put the escapes into the macro as typed characters; sending turns
    // them into the two bytes CR and LF, four bytes in all.
    Form1->Macros[0] = {QStringLiteral("hello"), MacroForm::Text, QStringLiteral("hi\\r\\n"), 0};
    Form1->Macros[1] = {QString(), MacroForm::Hex, QStringLiteral("01 02 FF"), 0};
    Form1->Macros[11] = {QString(), MacroForm::Text, QStringLiteral("\\x00z"), 0};
    struct Case {
        const char* name;
        QWidget* focus;
        Qt::Key key;
        QByteArray out;
    };
    // The F12 bytes are given with their length, because a plain string literal would end at the
    // leading zero byte and expect nothing.
    const Case cases[] = {
        {"F1 in the character field", Form1->LE_ASCII, Qt::Key_F1, "hi\r\n"},
        {"F2 on the connect button", Form1->Button_Connect, Qt::Key_F2, "\x01\x02\xff"},
        {"F12 in the number field", Form1->LE_Number, Qt::Key_F12, QByteArray("\0z", 2)},
        {"F3 without a macro", Form1->LE_ASCII, Qt::Key_F3, ""},
    };
    // Runs on over the cases: 4, 7, 9, and still 9 after F3, which has no macro. Bytes are counted
    // as sent, not as typed in the macro.
    int64_t count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.focus->setFocus();
        QTest::keyClick(c.focus, c.key);
        EXPECT_EQ(sent(), c.out);
        count += c.out.size();
        EXPECT_EQ(Form1->TxCount, count);
    }
    // With keys going to the port, the function keys still send the macros.
    FormOpt->CB_Keyboard_To_Port->setChecked(true);
    Form1->RE_ASCII_Dec_Hex->setFocus();
    QTest::keyClick(Form1->RE_ASCII_Dec_Hex, Qt::Key_F1);
    EXPECT_EQ(sent(), QByteArray("hi\r\n"));
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(SendRepeat, AContentThatDoesNotParseIsRefusedWithItsPlace) {
    // Places count from 1: the backslash is the third character here, and the single digit in the
    // next macro is the fourth. The good part before the fault must not go out either.
    Form1->Macros[2] = {QStringLiteral("bad"), MacroForm::Text, QStringLiteral("ok\\q"), 0};
    // The interval is set so that this macro would repeat if it were accepted.
    Form1->Macros[3] = {QString(), MacroForm::Hex, QStringLiteral("01 2"), 100};
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_F3);
    QTest::keyClick(Form1->LE_ASCII, Qt::Key_F4);
    EXPECT_EQ(errors_->texts,
              (QStringList{QStringLiteral("F3 (bad) was not sent: character 3: unknown escape \\q."),
                           QStringLiteral("F4 was not sent: character 4: a hexadecimal byte "
                                          "needs two digits.")}));
    EXPECT_EQ(sent(), QByteArray());
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_FALSE(Form1->macroRunner->repeating(3)) << "a refused macro does not start repeating";
}

TEST_F(SendRepeat, ARepeatingMacroGoesOutUntilPressedAgainOrThePortCloses) {
    Form1->Macros[5] = {QString(), MacroForm::Text, QStringLiteral("p"), 20};
    // The first round stops the macro with its own key, the second by closing the port.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QTest::keyClick(Form1->LE_ASCII, Qt::Key_F6);
        ASSERT_TRUE(Form1->macroRunner->repeating(5));
        QByteArray got;
        ASSERT_TRUE(waitUntil([&] {
            // Gathered over several polls, since one short read may bring only part of it. A
            // single byte could come from one plain send, so three are awaited.
            got += QByteArray::fromStdString(pty_.readFor(5));
            return got.size() >= 3;
        }));
        EXPECT_EQ(got, QByteArray(got.size(), 'p'));
        if (round == 0)
            QTest::keyClick(Form1->LE_ASCII, Qt::Key_F6);
        else
            Form1->Button_Connect->click(); // closes
        EXPECT_FALSE(Form1->macroRunner->repeating(5));
        // Bytes sent before the stop may still arrive; they are read off so that the second round
        // counts only its own.
        if (round == 0)
            pty_.readUntilQuiet(); // what was under way
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(SendRepeat, TheMacrosWindowEditsShowsFaultsAndSends) {
    Form1->MacrosClick();
    auto* w = Form1->findChild<MacrosWindow*>();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    MacrosWindow::Row& row = w->rows[6];
    QTest::keyClicks(row.name, QStringLiteral("seven"));
    row.form->setCurrentIndex(int(MacroForm::Text));
    // Typed key by key, as the edits must reach Form1->Macros and the fault display without a
    // separate save. The content stops after one digit of the \x escape, and the place named is
    // that of its backslash.
    QTest::keyClicks(row.content, QStringLiteral("a\\x4"));
    EXPECT_EQ(Form1->Macros[6].name, QStringLiteral("seven"));
    EXPECT_EQ(w->status->text(), QStringLiteral("F7 (seven): character 2: \\x needs two hexadecimal digits"));
    EXPECT_EQ(row.content->toolTip(), QStringLiteral("character 2: \\x needs two hexadecimal digits"));
    // Sending from the window is refused too and adds one error text, although the fault is
    // already on show.
    row.send->click();
    EXPECT_EQ(errors_->texts.size(), 1);
    EXPECT_EQ(sent(), QByteArray()) << "refused";

    // Completes the escape to \x42, which is B, so the fault display clears and aB goes out.
    QTest::keyClicks(row.content, QStringLiteral("2"));
    EXPECT_TRUE(row.content->toolTip().isEmpty());
    EXPECT_FALSE(w->status->text().startsWith(QStringLiteral("F7")));
    row.send->click();
    EXPECT_EQ(sent(), QByteArray("aB"));
    // With an interval set, the same button starts and stops the repeating, and its caption tells
    // which comes next.
    row.repeat->setValue(1000);
    row.send->click();
    EXPECT_EQ(row.send->text(), QStringLiteral("Stop"));
    row.send->click();
    EXPECT_EQ(row.send->text(), QStringLiteral("Send"));
    EXPECT_EQ(Form1->Macros[6],
              (Macro{QStringLiteral("seven"), MacroForm::Text, QStringLiteral("a\\x42"), 1000}));
}

TEST_F(SendRepeat, BothContextMenusOpenTheMacrosWindow) {
    QMenu display;
    // The entry is found by its object name, so its caption can be checked separately.
    Form1->AddCaptureActions(display);
    auto* entry = display.findChild<QAction*>(QStringLiteral("MacrosAction"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), QStringLiteral("Macros..."));
    entry->trigger();
    auto* w = Form1->findChild<MacrosWindow*>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    // Closed so that the second half can show that the other menu opens it again. The pointer is
    // used once more at the end, so closing must hide the window and not delete it.
    w->close();

    // The character field's own menu, with the entry below it.
    bool seen = false;
    // The open menu holds up the emit below until it is closed, so the timer has to be running
    // beforehand to act on the menu from inside its event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        // Stopped at the first menu found, so that the steps below run once.
        poll.stop();
        seen = true;
        QAction* macros = menu->findChild<QAction*>(QStringLiteral("MacrosAction"));
        if (!macros) {
            ADD_FAILURE() << "no Macros... entry";
            // The menu must be closed on this path as well, or the emit would not return.
            menu->close();
            return;
        }
        EXPECT_NE(menu->actions().first(), macros) << "the field's own entries come first";
        // trigger() runs the action without closing the menu, which is why close() follows.
        macros->trigger();
        menu->close();
    });
    poll.start(10);
    // Raises the request directly instead of through a right click; the point is in the field's
    // own coordinates.
    emit Form1->LE_ASCII->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(seen);
    EXPECT_TRUE(w->isVisible());
}

} // namespace
} // namespace quorvel::test
