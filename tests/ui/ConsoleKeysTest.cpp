// Keys typed into the receive display with "Keyboard to port" on: the bytes
// that reach the other end of a pty, the count, refused characters, copy and
// paste, the frame that shows it, and nothing sent with the option off or the
// port closed.

#include "UiTestSupport.h"

#include "core/TextEncoding.h"
#include "serial/LogFile.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTest>
#include <functional>

namespace quorvel::test {
namespace {

// Types into the receive display and checks what comes out at the far end of the pty. SetUp ticks
// the option and focuses the display, so a test starts with keys going to an open port. A key then
// passes through the main window's sending, which moves TxCount and its field. The tests compare
// these with sent(), which has to yield just the bytes since its last call, and with errors_,
// which holds the messages reported. Forms and counters live for a whole test, so TxCount adds up
// over its steps.
class ConsoleKeys : public PtyFormsFixture {
protected:
    void SetUp() override {
        PtyFormsFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so without this check the
        // lines below would run on a half-built fixture.
        if (HasFatalFailure())
            return;
        FormOpt->CB_Keyboard_To_Port->setChecked(true);
        view()->setFocus();
    }
    static ReceiveView* view() { return Form1->RE_ASCII_Dec_Hex; }
    // A key carrying text as a keyboard layout gives it (QTest types ASCII only).
    static void typeText(const QString& text) {
        // Key_unknown leaves the text as the one thing that tells the view which character was
        // typed.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(view(), &press);
        QApplication::sendEvent(view(), &release);
    }
    static QWidget* frame() { return view()->findChild<QWidget*>(QStringLiteral("KeysToPortFrame")); }
};

TEST_F(ConsoleKeys, EachKeyGoesOutAsATerminalSendsItAndCountsItsBytes) {
    struct Case {
        const char* name;
        std::function<void()> press;
        QByteArray out;
        // Rows that leave these out run with neither line end ticked and in Latin-1.
        bool cr = false, lf = false;
        TextEncoding encoding = TextEncoding::Latin1;
    };
    // k and m are captured by value because the closure runs later, from the loop, when this
    // call's parameters are gone.
    auto key = [](Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        return [k, m] { QTest::keyClick(view(), k, m); };
    };
    auto text = [](const QString& t) { return [t] { typeText(t); }; };
    // Enter gives CR when no ending is ticked, otherwise exactly the ticked ones. A cursor key is
    // an escape sequence: Up is ESC [ A, three bytes, so it raises the count by 3.
    const Case cases[] = {
        {"letter", key(Qt::Key_A), "a"},
        {"shifted letter", text(QStringLiteral("A")), "A"},
        {"Enter, no ending ticked", key(Qt::Key_Return), "\r"},
        {"Enter, CR and LF", key(Qt::Key_Return), "\r\n", true, true},
        {"Enter, LF", key(Qt::Key_Enter, Qt::KeypadModifier), "\n", false, true},
        {"Backspace", key(Qt::Key_Backspace), "\x7f"},
        {"Tab", key(Qt::Key_Tab), "\t"},
        {"Esc", key(Qt::Key_Escape), "\x1b"},
        {"Ctrl+C", key(Qt::Key_C, Qt::ControlModifier), "\x03"},
        {"Ctrl+Z", key(Qt::Key_Z, Qt::ControlModifier), "\x1a"},
        {"Up", key(Qt::Key_Up), "\x1b[A"},
        {"Left", key(Qt::Key_Left), "\x1b[D"},
        {"Home", key(Qt::Key_Home), "\x1b[H"},
        {"End", key(Qt::Key_End), "\x1b[F"},
        {"PgUp", key(Qt::Key_PageUp), "\x1b[5~"},
        {"PgDn", key(Qt::Key_PageDown), "\x1b[6~"},
        {"Delete", key(Qt::Key_Delete), "\x1b[3~"},
        {"Insert", key(Qt::Key_Insert), "\x1b[2~"},
        {"e acute in Latin-1", text(QStringLiteral("\u00E9")), "\xE9"},
        {"e acute in UTF-8", text(QStringLiteral("\u00E9")), "\xC3\xA9", false, false, TextEncoding::Utf8},
        {"check mark in UTF-8", text(QStringLiteral("\u2713")), "\xE2\x9C\x93", false, false,
         TextEncoding::Utf8},
    };
    int32_t expectedCount = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for each case, since the boxes keep their state: the CR and LF row would otherwise
        // still add its LF to later ones.
        FormOpt->CB_Transmit_CR->setChecked(c.cr);
        FormOpt->CB_Transmit_LF->setChecked(c.lf);
        // The enum's value is used as the radio group's index, so the two orders must agree.
        FormOpt->RG_Text_Encoding->setItemIndex(int(c.encoding));
        c.press();
        EXPECT_EQ(sent(), c.out);
        // Counts bytes, not keys: the first four rows send 1 + 1 + 1 + 2, so the count stands at 5
        // after four keys.
        expectedCount += int32_t(c.out.size());
        EXPECT_EQ(Form1->TxCount, expectedCount);
        EXPECT_EQ(Form1->LE_TX_Count->text(), QString::number(expectedCount));
    }
    EXPECT_TRUE(view()->hasFocus()) << "Tab went out instead of moving the focus";
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
    // No row types an r, so an "r" here cannot have come from these keys.
    EXPECT_TRUE(Form1->LE_ASCII->text() == QStringLiteral("r") || Form1->LE_ASCII->text().isEmpty())
        << "typed keys are not kept in the text field";
}

TEST_F(ConsoleKeys, ACharacterLatin1CannotCarryIsRefusedWithABox) {
    typeText(QStringLiteral("\u2713"));
    // U+2713 lies above U+00FF, the end of Latin-1. The report adds the closing period, so it is
    // appended here too.
    EXPECT_EQ(errors_->texts, QStringList{unsendableMessage(U'\u2713') + QLatin1Char('.')});
    EXPECT_TRUE(sent().isEmpty());
    EXPECT_EQ(Form1->TxCount, 0);
}

TEST_F(ConsoleKeys, CtrlShiftCCopiesAndCtrlShiftVSendsTheClipboard) {
    const QByteArray received("seen");
    ASSERT_TRUE(pty_.writeAll(received));
    ASSERT_TRUE(waitUntil([] { return Form1->RxCount == 4; }));
    view()->selectAll();
    // A known old text makes a copy that did nothing show up as a mismatch with the selection.
    QGuiApplication::clipboard()->setText(QStringLiteral("old"));
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), Form1->RE_ASCII_Dec_Hex->selectedText());
    EXPECT_TRUE(sent().isEmpty()) << "copying sends nothing";

    QGuiApplication::clipboard()->setText(QStringLiteral("ls -l\n"));
    QTest::keyClick(view(), Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    // The pasted newline arrives as LF, unlike a typed Enter, which gives CR with no ending
    // ticked. Five characters and the LF make the 6 counted below.
    EXPECT_EQ(sent(), QByteArray("ls -l\n"));
    EXPECT_EQ(Form1->TxCount, 6);
}

// Typed keys go out through the window's traffic as the send fields' text
// does: a text log that logs sent text shows each as a "> " line between the
// received lines, and the traffic and TxCount count the same bytes.
TEST_F(ConsoleKeys, TypedKeysReachTheTextLogOfSentText) {
    const QString path = dir_.filePath(QStringLiteral("keys.log"));
    Form1->StartLog(path, {LogForm::Text, false, true});
    ASSERT_TRUE(pty_.writeAll("login: "));
    // All seven bytes of "login: " must be in before a key is typed, or the order of the log lines
    // would be open.
    ASSERT_TRUE(waitUntil([] { return Form1->RxCount == 7; }));
    QTest::keyClick(view(), Qt::Key_R);
    typeText(QStringLiteral("\u00e4"));      // Latin-1: one byte
    QTest::keyClick(view(), Qt::Key_Return); // a line end alone adds no line
    EXPECT_EQ(sent(), QByteArray("r\xe4\r"));
    ASSERT_TRUE(pty_.writeAll("ok\n"));
    ASSERT_TRUE(waitUntil([] { return Form1->RxCount == 10; }));
    EXPECT_EQ(Form1->TxCount, 3);
    // Three bytes: r, E4 and the CR, which counts although it gets no log line.
    EXPECT_EQ(Form1->traffic.sentTotal(), 3);
    Form1->StopLog();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QList<QByteArray> bodies;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // The split leaves an empty piece after the last newline.
        if (line.isEmpty())
            continue;
        ASSERT_GT(line.size(), 24) << line.toStdString();
        bodies << line.mid(24); // after "YYYY-MM-DD HH:MM:SS.mmm "
    }
    // The log holds the sent character as its single Latin-1 byte E4, the same byte that went to
    // the port.
    EXPECT_EQ(bodies, QList<QByteArray>({"login: ", "> r", "> \xe4", "ok"}));
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join('|').toStdString();
}

TEST_F(ConsoleKeys, NothingGoesOutWithTheOptionOffOrThePortClosedAndTheFrameShowsIt) {
    ASSERT_NE(frame(), nullptr);
    EXPECT_TRUE(frame()->isVisible());
    EXPECT_EQ(frame()->geometry(), view()->rect());

    FormOpt->CB_Keyboard_To_Port->setChecked(false);
    EXPECT_FALSE(frame()->isVisible());
    QTest::keyClick(view(), Qt::Key_A);
    QTest::keyClick(view(), Qt::Key_Return);
    EXPECT_TRUE(sent().isEmpty());

    // Ticked again so that the closed port alone accounts for the hidden frame further down.
    FormOpt->CB_Keyboard_To_Port->setChecked(true);
    EXPECT_TRUE(frame()->isVisible());
    QTest::mouseClick(Form1->Button_Connect, Qt::LeftButton); // closes
    ASSERT_FALSE(Form1->ComPort.Connected());
    EXPECT_FALSE(frame()->isVisible());
    QTest::keyClick(view(), Qt::Key_A);
    // Still zero for the whole test, so neither the keys with the option off nor the one after
    // closing were counted.
    EXPECT_EQ(Form1->TxCount, 0);
    EXPECT_TRUE(errors_->texts.isEmpty()) << "no send was tried: " << errors_->texts.join('|').toStdString();
}

} // namespace
} // namespace quorvel::test
