// The hint switch: which hint shows where, with short help off and on.

#include "UiTestSupport.h"

#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"
#include "ui/kit/Hints.h"

#include <QApplication>
#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

namespace quorvel::test {
namespace {

// Checks which hint text a control yields and whether a tool tip really appears. The short help
// box in the options window sets the main window's switch; controls follow their parent's switch
// until theirs is set directly. The tests ask kit::hintTextFor for the text, send tool tip events
// by hand, and finally let the pointer rest on a disabled button. The tool tip is shared by the
// whole application, so it is hidden before each check.
class Hints : public FormsFixture {
protected:
    void SetUp() override { createForms(); }
};

TEST_F(Hints, EffectOfShortHelpPerControl) {
    struct Case {
        const char* what;
        // A function, so that the control is looked up when the case is checked.
        std::function<QWidget*()> widget;
        const char* off; // short help unchecked
        const char* on;  // checked
    } cases[] = {
        {"RTS box", [] { return Form1->CheckBoxRTS; }, " Set RTS-Line, unchecked RTS = 0;  checked RTS = 1",
         " Set RTS-Line, unchecked RTS = 0;  checked RTS = 1"},
        {"RX counter", [] { return Form1->LE_RX_Count; }, "Input counter", "Input counter"},
        {"RX label", [] { return Form1->LE_RX_Count->EditLabel(); }, "", ""},
        {"CTS shape", [] { return Form1->ShapeCTS; }, "green - CTS = 0;  red - CTS = 1",
         "green - CTS = 0;  red - CTS = 1"},
        {"DSR label", [] { return Form1->Label4; }, "green - DSR = 0;  red - DSR = 1",
         "green - DSR = 0;  red - DSR = 1"},
        {"Panel2 itself", [] { return Form1->Panel2; }, "", ""},
        {"Connect button", [] { return Form1->Button_Connect; }, "", "Button Connect"},
        {"disabled number field", [] { return Form1->LE_Number; }, "", "Input Numbers"},
        {"disabled send button", [] { return Form1->ButtonNumberSenden; }, "", "Send input numbers"},
        {"mark button in disabled panel", [] { return Form1->B_Mark; }, "", "Button mark"},
        {"Hex item", [] { return Form1->RG_ASCII_Dec_Hex->button(2); }, "", "Switch view - Display mode"},
        {"LE_Error label", [] { return Form1->LE_Error->EditLabel(); }, "",
         "Display of the last error of the transmission"},
        {"receive display", [] { return Form1->RE_ASCII_Dec_Hex; }, "", "Input-Display"},
        {"Input group", [] { return Form1->Empfangen; }, "", ""},
        {"Info button", [] { return Form1->ButtonInfo; }, "", ""},
        {"options window box", [] { return FormOpt->CB_Transmit_CR; }, "", ""},
    };
    // Off comes first, then on, so the second round also proves that the box changes the switch at
    // run time. Controls with the same text in both columns, such as the RTS box, do not depend on
    // it.
    for (bool shortHelp : {false, true}) {
        FormOpt->CB_Hilfe->setChecked(shortHelp);
        EXPECT_EQ(kit::showHint(Form1), shortHelp);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (shortHelp ? " (short help on)" : " (off)"));
            EXPECT_EQ(kit::hintTextFor(c.widget()), QString::fromUtf8(shortHelp ? c.on : c.off));
        }
    }
}

TEST(HintRules, FollowingWidgetsTakeTheirParentsSwitchUntilSetDirectly) {
    // The parent is declared first and so destroyed last; each child leaves its parent before that
    // parent goes.
    QWidget window;
    QWidget panel(&window);
    QWidget child(&panel);
    child.setToolTip(QStringLiteral("child"));
    EXPECT_FALSE(kit::showHint(&child)) << "a window starts with its switch off";
    kit::setShowHint(&window, true);
    EXPECT_TRUE(kit::showHint(&child));
    // Setting the switch directly ends the following, and the child below the panel now reads off
    // through it.
    kit::setShowHint(&panel, false);
    EXPECT_FALSE(kit::parentShowHint(&panel));
    EXPECT_FALSE(kit::showHint(&child));
    // The search climbs past child and panel, whose switches are off, to the window. That one is
    // on but has no text yet, so the result is empty.
    EXPECT_EQ(kit::hintTextFor(&child), QString()) << "the window's switch is on but has no text";
    window.setToolTip(QStringLiteral("window"));
    EXPECT_EQ(kit::hintTextFor(&child), QStringLiteral("window"));
    // Following again, the panel takes the window's on and hands it to the child, whose own text
    // is now the nearest.
    kit::setParentShowHint(&panel, true);
    EXPECT_EQ(kit::hintTextFor(&child), QStringLiteral("child"));
}

// The pointer resting on a disabled control: the event may arrive at any
// enabled ancestor; the hint is that of the control under the pointer.
TEST_F(Hints, ToolTipEventShowsTheHintOfTheDisabledControlUnderThePointer) {
    showMain();
    FormOpt->CB_Hilfe->setChecked(true);
    ASSERT_FALSE(Form1->LE_Number->isEnabled());
    // One fixed point on the screen; each receiver gets it in its own coordinates below.
    const QPoint global = Form1->LE_Number->mapToGlobal(QPoint(10, 5));
    struct Case {
        QWidget* receiver;
        bool shortHelp;
        const char* shown;
    } cases[] = {
        {Form1, true, "Input Numbers"},
        {Form1->Senden, true, "Input Numbers"},
        {Form1->LE_Number, true, "Input Numbers"},
        {Form1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.receiver->objectName().toStdString());
        FormOpt->CB_Hilfe->setChecked(c.shortHelp);
        QToolTip::hideText();
        // A tip left from the case before would pass for the new one.
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        QHelpEvent event(QEvent::ToolTip, c.receiver->mapFromGlobal(global), global);
        QCoreApplication::sendEvent(c.receiver, &event);
        // An empty text stands for no tip at all.
        if (*c.shown != '\0') {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text(), QString::fromUtf8(c.shown));
        } else {
            EXPECT_FALSE(QToolTip::isVisible());
        }
    }
    QToolTip::hideText();
}

// The same with the pointer itself resting on the disabled field.
TEST_F(Hints, PointerRestingOnADisabledFieldShowsItsHint) {
    showMain();
    Form1->activateWindow();
    // Qt by default shows tool tips only in the active window, so the test waits until it is.
    ASSERT_TRUE(waitUntil([] { return QApplication::activeWindow() == Form1; }));
    FormOpt->CB_Hilfe->setChecked(true);
    ASSERT_FALSE(Form1->ButtonASCIISenden->isEnabled());
    QToolTip::hideText();
    // The move goes to the window, since a disabled button gets no mouse events. The point is 20,
    // 10 inside the button.
    QTest::mouseMove(Form1, Form1->ButtonASCIISenden->mapTo(Form1, QPoint(20, 10)));
    // The tip comes after Qt's wake-up delay, not with the move.
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }));
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Send input character"));
    QToolTip::hideText();
}

} // namespace
} // namespace quorvel::test
