// Showing and closing the main window, and the options and info windows.

#include "UiTestSupport.h"

#include "ui/Info21.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/Placement.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace quorvel::test {
namespace {

class Windows : public FormsFixture {
protected:
    void SetUp() override { createForms(); }
};

TEST_F(Windows, ShowingTheMainWindowPlacesModeButtonsAndSetsTheStatus) {
    EXPECT_EQ(Form1->StatusBar1->panelText(), QString()) << "empty until shown";
    showMain();
    const int lefts[] = {30, 150, 270};
    const int widths[] = {60, 50, 50};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QRadioButton* b = Form1->RG_ASCII_Dec_Hex->button(i);
        EXPECT_EQ(b->x(), lefts[i]);
        EXPECT_EQ(b->y(), 13);
        EXPECT_EQ(b->width(), widths[i]);
        EXPECT_GT(b->height(), 0);
        EXPECT_LE(b->geometry().bottom(), Form1->RG_ASCII_Dec_Hex->height());
    }
    EXPECT_FALSE(Form1->ButtonNumberSenden->isEnabled());
    EXPECT_FALSE(Form1->ButtonASCIISenden->isEnabled());
    EXPECT_EQ(Form1->StatusBar1->panelText(), QStringLiteral("  No serial interface open!"));
    EXPECT_FALSE(Form1->Timer1.isActive());
    EXPECT_TRUE(errors_->texts.isEmpty());
}

TEST_F(Windows, ClosingWhileClosedRunsNoPortEvent) {
    showMain();
    QSignalSpy closes(&Form1->ComPort, &TComPort::OnAfterClose);
    QSignalSpy cts(&Form1->ComPort, &TComPort::OnCTSChange);
    EXPECT_TRUE(Form1->close());
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(closes.count(), 0);
    EXPECT_EQ(cts.count(), 0);
}

TEST_F(Windows, CloseButtonClosesTheMainWindow) {
    showMain();
    Form1->BitBtn1Schliessen->click();
    EXPECT_FALSE(Form1->isVisible());
}

TEST_F(Windows, OptionsWindowIsOneInstanceBroughtToTheFrontAndKeepsItsState) {
    showMain();
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    Form1->ButtonOptionen->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormOpt));
    EXPECT_EQ(FormOpt->pos(), QPoint(655, 222));
    EXPECT_EQ(QApplication::focusWidget() == FormOpt->BitBtn1 || FormOpt->focusWidget() == FormOpt->BitBtn1,
              true);
    FormOpt->CB_Strings_LF->setChecked(true);
    FormOpt->move(700, 300);
    Form1->activateWindow();
    Form1->ButtonOptionen->click();
    EXPECT_TRUE(FormOpt->isVisible());
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore) << "no second window";
    FormOpt->BitBtn1->click();
    EXPECT_FALSE(FormOpt->isVisible());
    Form1->ButtonOptionen->click();
    EXPECT_TRUE(FormOpt->isVisible());
    EXPECT_TRUE(FormOpt->CB_Strings_LF->isChecked());
    EXPECT_EQ(FormOpt->pos(), QPoint(700, 300)) << "shown again where it was";
}

TEST_F(Windows, LineLimitCheckBoxEnablesTheFieldAndKeepsItsText) {
    FormOpt->E_max_RX_Lines->setText(QStringLiteral("20"));
    struct Step {
        bool checked;
        bool fieldEnabled;
    } steps[] = {{true, true}, {false, false}, {true, true}};
    for (const Step& s : steps) {
        FormOpt->CB_Clear_RX_Lines->setChecked(s.checked);
        EXPECT_EQ(FormOpt->E_max_RX_Lines->isEnabled(), s.fieldEnabled);
        EXPECT_EQ(FormOpt->E_max_RX_Lines->text(), QStringLiteral("20"));
    }
}

TEST_F(Windows, ClickingTheSelectedTransmitModeChangesNothing) {
    FormOpt->RG_TX_Mode->setItemIndex(1);
    QSignalSpy clicks(FormOpt->RG_TX_Mode, &kit::RadioGroup::Click);
    FormOpt->RG_TX_Mode->button(1)->click();
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(FormOpt->RG_TX_Mode->itemIndex(), 1);
}

TEST_F(Windows, InfoWindowCentredFirstThenWhereItWasAndOkBringsMainBack) {
    showMain();
    Form1->ButtonInfo->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2));
    EXPECT_LE((Form2->frameGeometry().center() - Form1->frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(Form2->focusWidget(), Form2->OK);
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    Form1->ButtonInfo->click();
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
    Form2->OK->click();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isVisible());
    Form2->move(100, 120);
    Form1->ButtonInfo->click();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->pos(), QPoint(100, 120));
}

TEST(WindowPlacement, FrameStaysWhereItFitsAndIsMovedIntoTheAreaWhereItDoesNot) {
    const QRect fullHd(0, 0, 1920, 1040);  // 1920x1080 less a task bar
    const QRect small(0, 0, 1024, 768);
    const QRect scaled(0, 0, 960, 540);    // 1920x1080 at a scale factor of 2
    const QRect right(1920, 0, 1280, 1024); // a second screen right of the first
    const QRect panelTop(0, 32, 1280, 768); // a panel along the top
    struct Case {
        const char* what;
        QRect frame;
        QRect area;
        QPoint topLeft;
    } cases[] = {
        {"fits: stays", {604, 244, 640, 770}, fullHd, {604, 244}},
        {"fits exactly to the edge", {604, 270, 640, 770}, fullHd, {604, 270}},
        {"too low and too far right", {604, 244, 640, 770}, {0, 0, 1100, 900}, {460, 130}},
        {"small screen: taller than the room below", {604, 244, 640, 770}, small, {384, 0}},
        {"taller and wider than the area: top-left corner", {604, 244, 1100, 800}, scaled, {0, 0}},
        {"taller only: title bar on the screen", {100, 244, 640, 770}, scaled, {100, 0}},
        {"left of the area", {-50, 100, 640, 500}, small, {0, 100}},
        {"above the area, below a top panel", {604, 0, 640, 500}, panelTop, {604, 32}},
        {"second screen", {2000, 500, 640, 770}, right, {2000, 254}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(kit::fitIntoArea(c.frame, c.area), c.topLeft);
    }
}

TEST_F(Windows, MainWindowOpensWithinASmallScreen) {
    // The offscreen screen (800x800) has no room for the window at its designed place.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_FALSE(area.contains(QRect(TForm1::DesignedPosition, Form1->frameSize()))) << "a small screen";
    showMain();
    const QRect frame = Form1->frameGeometry();
    ASSERT_LE(frame.height(), area.height());
    ASSERT_LE(frame.width(), area.width());
    EXPECT_TRUE(area.contains(frame)) << "title bar and controls on the screen";
    EXPECT_EQ(frame.right(), area.right()) << "moved no further than needed";
    EXPECT_EQ(frame.bottom(), area.bottom());
    EXPECT_EQ(Form1->size(), QSize(636, 741));
}

TEST_F(Windows, ReconnectOptionSitsWithShortHelpCheckedAndReadable) {
    kit::CheckBox* box = FormOpt->CB_Reconnect;
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->objectName(), QStringLiteral("CB_Reconnect"));
    EXPECT_EQ(box->parentWidget(), FormOpt->GB_Misc);
    EXPECT_EQ(box->text(), QStringLiteral("Reconnect when the device returns"));
    EXPECT_TRUE(box->isChecked()) << "on by default";
    EXPECT_FALSE(box->geometry().intersects(FormOpt->CB_Hilfe->geometry()));
    EXPECT_TRUE(FormOpt->GB_Misc->contentsRect().contains(box->geometry()));
    EXPECT_GE(box->width(), box->sizeHint().width()) << "the whole text shows";
    EXPECT_EQ(FormOpt->CB_Hilfe->nextInFocusChain(), box);
}

TEST_F(Windows, CreatedInOrderAndHidden) {
    const QWidgetList tops = QApplication::topLevelWidgets();
    EXPECT_TRUE(tops.contains(Form1));
    EXPECT_TRUE(tops.contains(Form2));
    EXPECT_TRUE(tops.contains(FormOpt));
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(FormOpt->isVisible());
    // Closing the main window ends the program, whatever else is open.
    EXPECT_TRUE(Form1->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(Form2->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(FormOpt->testAttribute(Qt::WA_QuitOnClose));
}

} // namespace
} // namespace quorvel::test
