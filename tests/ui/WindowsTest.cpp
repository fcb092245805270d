// Showing and closing the main window, and the options and info windows.

#include "UiTestSupport.h"

#include "ui/Info21.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/Controls.h"
#include "ui/kit/Placement.h"
#include "ui/kit/ProgramIcon.h"

#include <QDialog>

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

namespace quorvel::test {
namespace {

// Creates the windows without a script and leaves them hidden, so a test can look at them before
// the first show and calls showMain itself when it needs the main window.
class Windows : public FormsFixture {
protected:
    void SetUp() override { createForms(); }
};

TEST_F(Windows, ShowingTheMainWindowPlacesModeButtonsAndSetsTheStatus) {
    EXPECT_EQ(Form1->StatusBar1->panelText(), QString()) << "empty until shown";
    showMain();
    // The buttons start 120 pixels apart, and the first is 10 pixels wider than the other two.
    const int lefts[] = {30, 150, 270};
    const int widths[] = {60, 50, 50};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QRadioButton* b = Form1->RG_ASCII_Dec_Hex->button(i);
        EXPECT_EQ(b->x(), lefts[i]);
        EXPECT_EQ(b->y(), 13);
        EXPECT_EQ(b->width(), widths[i]);
        EXPECT_GT(b->height(), 0);
        // QRect::bottom() is top + height - 1: a button at y 13 that is 17 high has its bottom at
        // 29.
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
    // The spies have to exist before the window closes, as they record only what is emitted after
    // their construction.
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
    // topLevelWidgets() lists hidden windows too, so FormOpt is already counted here, and a higher
    // number later would mean that a click had created another window.
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    Form1->ButtonOptionen->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormOpt));
    // The application has a focus widget only while one of its windows is active; a window's own
    // focusWidget() remembers the child even when inactive. Accepting either keeps the check
    // independent of activation.
    EXPECT_EQ(QApplication::focusWidget() == FormOpt->BitBtn1 || FormOpt->focusWidget() == FormOpt->BitBtn1,
              true);
    FormOpt->CB_Strings_LF->setChecked(true);
    FormOpt->move(700, 300);
    Form1->activateWindow();
    // This click finds the options window still open; the one after BitBtn1 finds it hidden. Both
    // have to reuse the same instance.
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

// The field is switched on, off and on again, and its text is compared in each state, so a text
// cleared on disabling or reset on enabling would be noticed.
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
    // Created after setItemIndex, so that whatever the selection itself emits is not counted as a
    // click.
    QSignalSpy clicks(FormOpt->RG_TX_Mode, &kit::RadioGroup::Click);
    FormOpt->RG_TX_Mode->button(1)->click();
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(FormOpt->RG_TX_Mode->itemIndex(), 1);
}

TEST_F(Windows, InfoWindowCentredFirstThenWhereItWasAndOkBringsMainBack) {
    showMain();
    Form1->ButtonInfo->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2));
    // The centres may differ by 2 in the sum of both axes, say one pixel across and one down,
    // since QRect::center() rounds to whole pixels.
    EXPECT_LE((Form2->frameGeometry().center() - Form1->frameGeometry().center()).manhattanLength(), 2);
    EXPECT_EQ(Form2->focusWidget(), Form2->OK);
    const int windowsBefore = static_cast<int>(QApplication::topLevelWidgets().size());
    Form1->ButtonInfo->click();
    EXPECT_EQ(static_cast<int>(QApplication::topLevelWidgets().size()), windowsBefore);
    Form2->OK->click();
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_TRUE(Form1->isVisible());
    // Moved while hidden: the next show has to keep this place, so the centring applies to the
    // first show alone.
    Form2->move(100, 120);
    Form1->ButtonInfo->click();
    EXPECT_TRUE(Form2->isVisible());
    EXPECT_EQ(Form2->pos(), QPoint(100, 120));
}

// Each axis is treated by itself: a frame that reaches past the far edge is moved back just
// enough, and the area's left or top edge wins when the frame is too large or starts before it.
// The size is never part of the result.
TEST(WindowPlacement, FrameStaysWhereItFitsAndIsMovedIntoTheAreaWhereItDoesNot) {
    const QRect fullHd(0, 0, 1920, 1040);  // 1920x1080 less a task bar
    const QRect small(0, 0, 1024, 768);
    const QRect scaled(0, 0, 960, 540);    // 1920x1080 at a scale factor of 2
    const QRect right(1920, 0, 1280, 1024); // a second screen right of the first
    const QRect panelTop(0, 32, 1280, 768); // a panel along the top
    // In the 1100x900 area a 640x770 frame ends up at 1100 - 640 = 460 and 900 - 770 = 130. In the
    // 1024x768 one the left is 1024 - 640 = 384, but 768 - 770 = -2 would put the title bar above
    // the area, so the top becomes 0. On the second screen 2000 + 640 = 2640 is within 3200, so
    // only the top changes, to 1024 - 770 = 254.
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
    // Guards the premise: if the window fitted at its designed place, nothing would have to move
    // and the edge checks below would mean nothing.
    ASSERT_FALSE(area.contains(QRect(TForm1::DesignedPosition, Form1->frameSize()))) << "a small screen";
    showMain();
    const QRect frame = Form1->frameGeometry();
    ASSERT_LE(frame.height(), area.height());
    ASSERT_LE(frame.width(), area.width());
    EXPECT_TRUE(area.contains(frame)) << "title bar and controls on the screen";
    // Both rectangles count right() and bottom() as their last pixel, so equal values mean that
    // the frame lies flush with the edge, without a gap.
    EXPECT_EQ(frame.right(), area.right()) << "moved no further than needed";
    EXPECT_EQ(frame.bottom(), area.bottom());
    // The window is moved, not shrunk, to fit.
    EXPECT_EQ(Form1->size(), QSize(636, 741));
}

// The options window opens at its designed place where the screen has room
// for it; on the offscreen screen (800x800) it is too wide, not too high.
TEST_F(Windows, OptionsWindowOpensWithinASmallScreenMovedNoFurtherThanNeeded) {
    showMain();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Form1->ButtonOptionen->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormOpt));
    const QRect frame = FormOpt->frameGeometry();
    // These two premises belong together: too wide but not too high means that the left position
    // alone may change, which the right and top edges are then checked for.
    ASSERT_GT(TFormOpt::DesignedPosition.x() + frame.width(), area.right()) << "too wide where designed";
    ASSERT_LE(TFormOpt::DesignedPosition.y() + frame.height(), area.bottom()) << "high enough where designed";
    EXPECT_TRUE(area.contains(frame));
    EXPECT_EQ(frame.right(), area.right()) << "moved left no further than needed";
    EXPECT_EQ(frame.top(), TFormOpt::DesignedPosition.y()) << "not moved up";
    EXPECT_EQ(FormOpt->size(), QSize(426, 539));
}

// Centred over a main window near the screen's corner, the info window would
// stick out; it is moved in, its title bar on the screen.
TEST_F(Windows, InfoWindowOpensWithinTheScreenWhenCentringPutsItOutside) {
    showMain();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // With a size of 636x741 the main window's centre now lies about 80 pixels left of the area's
    // corner and 130 above it. An info window centred there starts outside on both axes whatever
    // its size, so the corner itself is the nearest place.
    Form1->move(area.topLeft() - QPoint(400, 500));
    // The info window is centred on the main window's frame, so the move has to have taken effect
    // before the click. The frame started inside the area and goes to 500 above it; passing 300
    // tells the two apart.
    ASSERT_TRUE(waitUntil([&] { return Form1->frameGeometry().top() < area.top() - 300; }));
    Form1->ButtonInfo->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form2));
    const QRect frame = Form2->frameGeometry();
    EXPECT_TRUE(area.contains(frame));
    EXPECT_EQ(frame.topLeft(), area.topLeft()) << "moved in no further than needed";
}

TEST_F(Windows, EscClosesTheOptionsAndInfoWindows) {
    showMain();
    // The line limit field is enabled only while this box is checked, and the second case sends
    // its key there. The box also serves as the option that has to survive the closing.
    FormOpt->CB_Clear_RX_Lines->setChecked(true);
    struct Case {
        const char* what;
        QPushButton* opener;
        QWidget* window;
        QWidget* focus; // where the key goes
    } cases[] = {
        {"options, on Close", Form1->ButtonOptionen, FormOpt, FormOpt->BitBtn1},
        {"options, in the line limit", Form1->ButtonOptionen, FormOpt, FormOpt->E_max_RX_Lines},
        {"info, on OK", Form1->ButtonInfo, Form2, Form2->OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.opener->click();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        // The key goes to a child, as it would for a user, so the window has to react to Esc even
        // when a text field has the focus.
        QTest::keyClick(c.focus, Qt::Key_Escape);
        EXPECT_FALSE(c.window->isVisible());
        EXPECT_TRUE(Form1->isVisible());
    }
    EXPECT_TRUE(FormOpt->CB_Clear_RX_Lines->isChecked()) << "closing keeps the options";
}

TEST_F(Windows, EveryWindowCarriesTheProgramsIcon) {
    // Icons have no comparison of their own, so they are rendered at 32 pixels and compared as
    // images, pixel by pixel.
    const QImage icon = kit::programIcon().pixmap(32).toImage();
    // Two null images compare equal, so without this check missing icons would pass.
    ASSERT_FALSE(icon.isNull());
    ASSERT_EQ(icon.size(), QSize(32, 32));
    for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2),
                            static_cast<QWidget*>(FormOpt)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_EQ(window->windowIcon().pixmap(32).toImage(), icon);
    }
    // A dialog owned by a window shows its owner's icon.
    QDialog dialog(Form1);
    // The dialog is a local and is destroyed before TearDown deletes its parent Form1, which would
    // otherwise delete it as a child.
    EXPECT_EQ(dialog.windowIcon().pixmap(32).toImage(), icon);
}

// The options beyond the window's own groups live on a page of their own, in
// place of the groups while it is shown; the groups keep their places.
TEST_F(Windows, AddedOptionsLiveOnTheirOwnPageReachedLeftOfClose) {
    showMain();
    Form1->ButtonOptionen->click();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormOpt));
    QWidget* originals[] = {FormOpt->GroupBox1, FormOpt->GroupBox2, FormOpt->GB_Misc};
    QPushButton* more = FormOpt->B_More_Options;
    EXPECT_FALSE(more->geometry().intersects(FormOpt->BitBtn1->geometry()));
    EXPECT_LT(more->x(), FormOpt->BitBtn1->x()) << "left of Close";
    for (QWidget* group : originals)
        EXPECT_FALSE(more->geometry().intersects(group->geometry())) << group->objectName().toStdString();

    struct Added {
        kit::CheckBox* box;
        const char* text;
        bool checked; // at creation
    } added[] = {
        {FormOpt->CB_ANSI_Sequences, "Interpret ANSI escape sequences", true},
        {FormOpt->CB_Keyboard_To_Port, "Keyboard to port", false},
        {FormOpt->CB_Reconnect, "Reconnect when the device returns", true},
        {FormOpt->CB_Resizable_Main, "Resizable main window", false},
        {FormOpt->CB_Show_Sent, "Show sent data in the display", false},
    };
    struct Step {
        bool pageShown;
        const char* caption;
    } steps[] = {{false, "More options >>"}, {true, "<< Back"}, {false, "More options >>"}};
    // Each pass checks what the previous click left and then clicks itself, so the passes see the
    // groups, the page and the groups again. This covers both directions of the switch and the
    // return to the first caption.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.caption);
        EXPECT_EQ(more->text(), QLatin1String(step.caption));
        EXPECT_EQ(FormOpt->moreOptionsShown(), step.pageShown);
        for (QWidget* group : originals)
            EXPECT_EQ(group->isVisible(), !step.pageShown) << group->objectName().toStdString();
        for (const Added& a : added)
            EXPECT_EQ(a.box->isVisible(), step.pageShown) << a.text;
        EXPECT_EQ(FormOpt->RG_Text_Encoding->isVisible(), step.pageShown);
        EXPECT_TRUE(FormOpt->BitBtn1->isVisible());
        // Switching to the page and back must not resize the window.
        EXPECT_EQ(FormOpt->size(), QSize(426, 539));
        more->click();
    }

    more->click();
    const QRect page = FormOpt->P_More_Options->geometry();
    EXPECT_TRUE(FormOpt->rect().contains(page));
    EXPECT_FALSE(page.intersects(FormOpt->BitBtn1->geometry()));
    EXPECT_FALSE(page.intersects(more->geometry()));
    for (const Added& a : added) {
        SCOPED_TRACE(a.text);
        EXPECT_TRUE(FormOpt->P_More_Options->isAncestorOf(a.box));
        EXPECT_EQ(a.box->text(), QLatin1String(a.text));
        EXPECT_EQ(a.box->isChecked(), a.checked);
        // geometry() is relative to the direct parent, which need not be the page itself. The box
        // is therefore checked against its parent here and, mapped to the page's coordinates,
        // against the page below.
        EXPECT_TRUE(a.box->parentWidget()->contentsRect().contains(a.box->geometry()));
        EXPECT_GE(a.box->width(), a.box->sizeHint().width()) << "the whole text shows";
        const QRect inPage(a.box->mapTo(FormOpt->P_More_Options, QPoint(0, 0)), a.box->size());
        EXPECT_TRUE(FormOpt->P_More_Options->rect().contains(inPage));
    }
    EXPECT_TRUE(FormOpt->P_More_Options->isAncestorOf(FormOpt->RG_Text_Encoding));
    // The focus chain also links widgets that Tab skips, such as plain containers, so these are
    // passed over until one takes the Tab key.
    QWidget* next = more->nextInFocusChain();
    while (!(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    EXPECT_EQ(next, FormOpt->RG_Text_Encoding->button(0)) << "the page follows its button";
}

// The fields fill their own background with the window's colour. Inside a
// group, whose face is a shade darker, that shows in the antialiased pixels
// of a field's rounded corners alone, by no more than that shade; nothing
// else of any window changes, enabled or not.
TEST_F(Windows, FieldsFillingTheirBackgroundChangeAtMostTheirCornersByAShade) {
    showMain();
    FormOpt->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FormOpt));
    // The state is set on every field in both passes, so the result does not depend on which
    // fields happen to be enabled at the start.
    for (bool enabled : {false, true}) {
        for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(FormOpt)}) {
            SCOPED_TRACE(window->objectName().toStdString() + (enabled ? " enabled" : " disabled"));
            const QList<kit::Edit*> edits = window->findChildren<kit::Edit*>();
            ASSERT_FALSE(edits.isEmpty());
            for (kit::Edit* e : edits)
                e->setEnabled(enabled);
            // Both pictures are taken of the same window in the same state and differ in the fill
            // alone. RGB32 leaves out the alpha channel, so only the visible colours are compared.
            const QImage filled = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            for (kit::Edit* e : edits)
                e->setAutoFillBackground(false);
            const QImage seeThrough = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            // Puts the fill back, so that the next pass starts from the fields' normal look.
            for (kit::Edit* e : edits)
                e->setAutoFillBackground(true);
            ASSERT_EQ(filled.size(), seeThrough.size());
            // Field corners are mapped to window coordinates, because the fields may be nested in
            // groups. A corner at (100, 50) covers the pixels from 98 to 102 across and 48 to 52
            // down.
            auto nearCorner = [&](QPoint p) {
                for (kit::Edit* e : edits) {
                    const QRect r(e->mapTo(window, QPoint(0, 0)), e->size());
                    for (QPoint c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
                        if (std::abs(p.x() - c.x()) <= 2 && std::abs(p.y() - c.y()) <= 2)
                            return true;
                }
                return false;
            };
            for (int y = 0; y < filled.height(); ++y) {
                for (int x = 0; x < filled.width(); ++x) {
                    const QRgb a = filled.pixel(x, y), b = seeThrough.pixel(x, y);
                    if (a == b)
                        continue;
                    // The largest difference of the three channels counts: 240,240,240 against
                    // 238,239,240 gives 2 and passes near a corner, while anywhere else even a
                    // difference of 1 fails.
                    const int shade = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                std::abs(qBlue(a) - qBlue(b))});
                    EXPECT_TRUE(nearCorner(QPoint(x, y)) && shade <= 3)
                        << x << "," << y << " differs by " << shade;
                }
            }
        }
    }
}

// A blinking cursor repaints its field alone: the group around it, with its
// frame and title, is not drawn again twice a second.
TEST_F(Windows, ABlinkingCursorRepaintsItsFieldAlone) {
    showMain();
    // A disabled widget cannot take the focus, and a line edit's cursor blinks only with the focus
    // in an active window, hence the order of enabling, activating and focusing.
    Form1->LE_ASCII->setEnabled(true);
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
    Form1->LE_ASCII->setFocus(Qt::OtherFocusReason);
    // Delivers paints already due from showing and focusing before the counters exist, so that
    // they are not taken for blinking.
    QCoreApplication::processEvents();
    EventCounter field(Form1->LE_ASCII, QEvent::Paint), group(Form1->Senden, QEvent::Paint),
        window(Form1, QEvent::Paint);
    // Two repaints are awaited, as the cursor going off and coming back each cause one. Qt also
    // redraws what lies beneath a widget that is not opaque; because the field fills its own
    // background, its group and window can stay at zero.
    ASSERT_TRUE(waitUntil([&] { return field.count >= 2; })) << "the cursor blinks";
    EXPECT_EQ(group.count, 0);
    EXPECT_EQ(window.count, 0);
}

TEST_F(Windows, CreatedInOrderAndHidden) {
    // Hidden windows are listed too, so this shows that all three exist although none has been
    // shown.
    const QWidgetList tops = QApplication::topLevelWidgets();
    EXPECT_TRUE(tops.contains(Form1));
    EXPECT_TRUE(tops.contains(Form2));
    EXPECT_TRUE(tops.contains(FormOpt));
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(FormOpt->isVisible());
    // Closing the main window ends the program, whatever else is open.
    EXPECT_TRUE(Form1->testAttribute(Qt::WA_QuitOnClose));
    // Qt quits when the last visible window with this attribute closes. As these two lack it, an
    // open options or info window does not keep the program running.
    EXPECT_FALSE(Form2->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_FALSE(FormOpt->testAttribute(Qt::WA_QuitOnClose));
}

} // namespace
} // namespace quorvel::test
