// The widget kit: change handlers run exactly when a value changes, whether
// by the user or by code; key presses reach the handler before the edit.

#include "UiTestSupport.h"

#include "ui/kit/Controls.h"
#include "ui/kit/FittedText.h"

#include <QApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace quorvel::test {
namespace {

using kit::CheckBox;
using kit::Edit;
using kit::LabeledEdit;
using kit::RadioGroup;

TEST(KitCheckBox, ClickRunsExactlyWhenTheStateChanges) {
    struct Case {
        bool from, to;
        int clicks;
    } cases[] = {{false, false, 0}, {false, true, 1}, {true, true, 0}, {true, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        QWidget parent;
        CheckBox box(QStringLiteral("RTS"), &parent);
        box.setChecked(c.from);
        // The spy connects after the starting state is set, so it counts only the second
        // setChecked. For true -> false the setup may itself run Click, yet the expected count is
        // 1.
        QSignalSpy clicks(&box, &CheckBox::Click);
        box.setChecked(c.to);
        EXPECT_EQ(clicks.count(), c.clicks);
    }
}

TEST(KitCheckBox, UserClickRunsTheHandlerOnce) {
    QWidget parent;
    CheckBox box(QStringLiteral("DTR"), &parent);
    box.setGeometry(0, 0, 60, 20);
    parent.show();
    QSignalSpy clicks(&box, &CheckBox::Click);
    // The point lies near the left edge at half the 20-pixel height. One user click has to give
    // one Click in all, although the press, the release and the state change all belong to it.
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(8, 10));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_TRUE(box.isChecked());
}

// What counts is the index the group ends at, not the one asked for. With three items the valid
// range is 0 to 2, and anything outside it selects nothing: 1 -> 5 ends at -1 and runs Click once,
// while -1 -> 3 also ends at -1 and so runs nothing.
TEST(KitRadioGroup, ItemIndexFromCodeRunsClickExactlyOnChange) {
    struct Case {
        int from, to, expected, clicks;
    } cases[] = {
        {-1, -1, -1, 0}, {-1, 0, 0, 1}, {0, 2, 2, 1},   {2, -1, -1, 1},
        {1, 1, 1, 0},    {1, 5, -1, 1}, {1, -7, -1, 1}, {-1, 3, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        QWidget parent;
        RadioGroup group(&parent);
        group.setGeometry(0, 0, 300, 40);
        group.setColumns(3);
        group.setItems({QStringLiteral("ASCII"), QStringLiteral("Dec"), QStringLiteral("Hex")});
        group.setItemIndex(c.from);
        // Stops the row if the start did not take, because the click count below only means
        // something as a change away from c.from.
        ASSERT_EQ(group.itemIndex(), c.from);
        QSignalSpy clicks(&group, &RadioGroup::Click);
        group.setItemIndex(c.to);
        EXPECT_EQ(group.itemIndex(), c.expected);
        EXPECT_EQ(clicks.count(), c.clicks);
        // The buttons must agree with the index. When -1 is expected no i matches, so every button
        // has to be unchecked, which also covers clearing a selection made earlier.
        for (int i = 0; i < group.count(); ++i)
            EXPECT_EQ(group.button(i)->isChecked(), i == c.expected) << "item " << i;
    }
}

TEST(KitRadioGroup, UserClickSelectsTheItemAndClicksOnce) {
    QWidget parent;
    RadioGroup group(&parent);
    group.setGeometry(0, 0, 300, 40);
    group.setColumns(3);
    group.setItems({QStringLiteral("ASCII"), QStringLiteral("Dec"), QStringLiteral("Hex")});
    group.setItemIndex(1);
    parent.show();
    // The click below goes to a position inside a button, so the window has to be on screen and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    QSignalSpy clicks(&group, &RadioGroup::Click);
    QRadioButton* hex = group.button(2);
    QTest::mouseClick(hex, Qt::LeftButton, {}, QPoint(6, hex->height() / 2));
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_EQ(clicks.count(), 1);
    // The spy is not cleared between the two clicks, so the count staying at 1 shows that the
    // second click added nothing.
    QTest::mouseClick(hex, Qt::LeftButton, {}, QPoint(6, hex->height() / 2));
    EXPECT_EQ(clicks.count(), 1) << "clicking the selected item changes nothing";
}

// Tab and Shift+Tab enter the group at its selected item, however it was
// selected, and Tab from there leaves the group.
TEST(KitRadioGroup, TabEntersAtTheSelectedItem) {
    // Rows that first click one item and then select another from code are the telling ones: the
    // click leaves focus on item 0, code selects item 2, and Tab must then enter at 2, not at the
    // button that last had focus. With nothing selected the entry is the first button.
    struct Case {
        const char* name;
        int clicked;  // the item the user clicked first, -1 none
        int fromCode; // then selected from code (-2: left as it is)
        int entry;
    } cases[] = {
        {"selected from code", -1, 2, 2},
        {"none selected", -1, -1, 0},
        {"clicked", 1, -2, 1},
        {"clicked, then selected from code", 0, 2, 2},
        {"clicked, then none selected", 2, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget parent;
        auto* before = new QLineEdit(&parent);
        auto* group = new RadioGroup(&parent);
        group->setGeometry(0, 30, 300, 40);
        group->setColumns(3);
        group->setItems({QStringLiteral("ASCII"), QStringLiteral("Dec"), QStringLiteral("Hex")});
        auto* after = new QLineEdit(&parent); // after the buttons in the tab order
        before->setGeometry(0, 0, 100, 20);
        after->setGeometry(0, 80, 100, 20);
        parent.show();
        parent.activateWindow();
        // Qt reports a focus widget only for the active window, so all the focus checks below
        // depend on this wait.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&parent));
        if (c.clicked >= 0) {
            QRadioButton* b = group->button(c.clicked);
            QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, b->height() / 2));
            // Makes sure the click really moved the focus, since a button remembered from earlier
            // focus is what these rows set up.
            ASSERT_EQ(QApplication::focusWidget(), b);
        }
        // -1 is itself a value to set, meaning no selection, so leaving the group alone needs a
        // different marker.
        if (c.fromCode != -2)
            group->setItemIndex(c.fromCode);
        // Focus goes back outside the group, so that the next Tab enters it from the front even in
        // rows where a button was clicked.
        before->setFocus();
        QTest::keyClick(before, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), group->button(c.entry)) << "Tab";
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), after) << "Tab leaves the group";
        // Qt reports Shift+Tab as the Backtab key with Shift held. Focus is on the field after the
        // group here, so this enters from the far side and must reach the same button as Tab did.
        QTest::keyClick(after, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), group->button(c.entry)) << "Shift+Tab";
    }
}

// Three items in three columns make a single row, hence the equal y. At a width of 310 the columns
// are 100 pixels apart, starting 8 pixels in: x is 8, 108 and 208.
TEST(KitRadioGroup, ItemsSitInColumnsAcrossTheGroup) {
    QWidget parent;
    RadioGroup group(&parent);
    group.setGeometry(0, 0, 310, 40);
    group.setColumns(3);
    group.setItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    EXPECT_EQ(group.button(0)->x(), 8);
    EXPECT_EQ(group.button(1)->x(), 8 + 100);
    EXPECT_EQ(group.button(2)->x(), 8 + 200);
    EXPECT_EQ(group.button(0)->y(), group.button(2)->y());
}

TEST(KitEdit, ChangeRunsWhenTheTextChangesFromCode) {
    struct Case {
        const char* from;
        const char* to;
        int changes;
    } cases[] = {{"100", "100", 0}, {"100", "101", 1}, {"a", "", 1}, {"", "", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        QWidget parent;
        Edit edit(&parent);
        edit.setText(QString::fromUtf8(c.from));
        // Connected after the starting text is set, so setting "100" first is not counted.
        // Emptying a field is a change like any other ("a" -> "" gives 1), but setting an empty
        // field to empty is not.
        QSignalSpy changes(&edit, &Edit::Change);
        edit.setText(QString::fromUtf8(c.to));
        EXPECT_EQ(changes.count(), c.changes);
    }
}

// Both handlers write into one list, so the order of the signals is checked along with the text
// each one sees. Typing c gives KeyPress with 'ab' still in the field, then Change with 'abc'.
// Return reaches KeyPress as \r but alters no text, so no Change follows it.
TEST(KitEdit, KeyPressComesBeforeTheKeyIsAppliedThenChange) {
    QWidget parent;
    Edit edit(&parent);
    edit.setText(QStringLiteral("ab"));
    parent.show();
    edit.setFocus();
    // Puts the cursor after the text with nothing selected, so c is appended and Backspace removes
    // just that c.
    edit.end(false);
    struct {
        QStringList order;
    } rec;
    QObject::connect(&edit, &Edit::KeyPress, [&](QChar& key) {
        rec.order << QStringLiteral("key %1 sees '%2'").arg(key).arg(edit.text());
    });
    QObject::connect(&edit, &Edit::Change,
                     [&] { rec.order << QStringLiteral("change '%1'").arg(edit.text()); });
    QTest::keyClick(&edit, Qt::Key_C);
    QTest::keyClick(&edit, Qt::Key_Backspace);
    QTest::keyClick(&edit, Qt::Key_Return);
    EXPECT_EQ(rec.order, (QStringList{QStringLiteral("key c sees 'ab'"), QStringLiteral("change 'abc'"),
                                      QStringLiteral("key \b sees 'abc'"), QStringLiteral("change 'ab'"),
                                      QStringLiteral("key \r sees 'ab'")}));
}

TEST(KitEdit, HandlerCanSwallowOrReplaceTheKey) {
    struct Case {
        Qt::Key key;
        QChar replacement; // null: swallow
        const char* text;
    } cases[] = {{Qt::Key_A, QChar(), "x"}, {Qt::Key_A, QChar('b'), "xb"}, {Qt::Key_A, QChar('a'), "xa"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QWidget parent;
        Edit edit(&parent);
        edit.setText(QStringLiteral("x"));
        parent.show();
        edit.setFocus();
        edit.end(false);
        // The handler gets the key by reference, and what it leaves there is what the field
        // applies: a null QChar drops the key and 'b' is typed in place of a. Writing back the
        // same 'a' must behave like an untouched key.
        QObject::connect(&edit, &Edit::KeyPress, [&](QChar& key) { key = c.replacement; });
        QTest::keyClick(&edit, c.key);
        EXPECT_EQ(edit.text(), QString::fromUtf8(c.text));
    }
}

TEST(KitEdit, NumbersOnlyRefusesTypedNonDigitsButNotSetText) {
    QWidget parent;
    Edit edit(&parent);
    edit.setNumbersOnly(true);
    parent.show();
    edit.setFocus();
    QStringList seen;
    QObject::connect(&edit, &Edit::KeyPress, [&](QChar& key) { seen << QString(key); });
    QTest::keyClicks(&edit, QStringLiteral("1a2 -3x"));
    EXPECT_EQ(edit.text(), QStringLiteral("123"));
    // Seven keys are typed and only 1, 2 and 3 get in. The filter therefore must not hide the
    // refused a, blank, minus and x from KeyPress.
    EXPECT_EQ(seen.size(), 7) << "the handler still sees every key";
    // Backspace is no digit either, but it has to keep working in a numbers-only field.
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), QStringLiteral("12"));
    edit.setText(QStringLiteral("$1F x"));
    EXPECT_EQ(edit.text(), QStringLiteral("$1F x"));
}

TEST(KitLabeledEdit, LabelSitsLeftAtTheSpacingAndIsTheBuddy) {
    struct Case {
        int spacing;
        QRect field;
    } cases[] = {{5, {57, 5, 121, 24}}, {7, {75, 24, 450, 24}}, {3, {290, 10, 74, 16}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spacing);
        QWidget parent;
        LabeledEdit edit(QStringLiteral("Number"), &parent);
        edit.setGeometry(c.field);
        // Set after the geometry, so the label has to be placed again when only the spacing
        // changes.
        edit.setLabelSpacing(c.spacing);
        QLabel* label = edit.EditLabel();
        // The label is a sibling of the field, not its child, so both positions below are in the
        // parent's coordinates and can be compared directly.
        EXPECT_EQ(label->parentWidget(), &parent);
        EXPECT_EQ(label->buddy(), &edit);
        // With spacing 5 and the field at x 57, the label has to end at 52, whatever its width.
        EXPECT_EQ(label->x() + label->width() + c.spacing, c.field.x());
        EXPECT_EQ(label->y(), c.field.y() + (c.field.height() - label->height()) / 2);
        // Moving the shown field takes the label along.
        parent.show();
        edit.move(c.field.x() + 10, c.field.y() + 4);
        EXPECT_EQ(label->x() + label->width() + c.spacing, c.field.x() + 10);
    }
}

TEST(KitLabeledEdit, LabelFollowsEnabledAndVisible) {
    QWidget parent;
    LabeledEdit edit(QStringLiteral("RX:"), &parent);
    // isVisible is true only when the parents are shown as well, so without this the last check
    // could not hold.
    parent.show();
    edit.setEnabled(false);
    EXPECT_FALSE(edit.EditLabel()->isEnabled());
    edit.setEnabled(true);
    EXPECT_TRUE(edit.EditLabel()->isEnabled());
    // Qt disables the children along with their parent. If the field then disabled its label
    // explicitly, the label would stay disabled once the parent is enabled again.
    parent.setEnabled(false);
    EXPECT_FALSE(edit.EditLabel()->isEnabled());
    parent.setEnabled(true);
    EXPECT_TRUE(edit.EditLabel()->isEnabled()) << "a parent's disabling leaves no mark on the label";
    edit.hide();
    EXPECT_FALSE(edit.EditLabel()->isVisible());
    edit.show();
    EXPECT_TRUE(edit.EditLabel()->isVisible());
}

TEST(KitCloseButton, ClosesItsWindow) {
    QWidget window;
    kit::CloseButton button(QStringLiteral("&Close"), &window);
    window.show();
    // Without this the final check would also pass for a window that never appeared.
    ASSERT_TRUE(window.isVisible());
    button.click();
    EXPECT_FALSE(window.isVisible());
}

TEST(KitStatusBar, OnePanelHoldsTheText) {
    QWidget window;
    kit::StatusBar bar(&window);
    bar.setGeometry(0, 722, 636, 19);
    // The bar starts at 722 and is 19 high, so it ends exactly at the window's height of 741.
    window.resize(636, 741);
    window.show();
    bar.setPanelText(QStringLiteral("  No serial interface open!"));
    EXPECT_EQ(bar.panelText(), QStringLiteral("  No serial interface open!"));
    EXPECT_GE(bar.panel()->width(), 600) << "the panel spans the bar";
}

// A field kept fitted shows its whole text as a tip only while no narrower
// font takes the text in, through every change of text either way.
TEST(KitKeepFitted, TipHoldsTheWholeTextExactlyWhileItDoesNotFit) {
    QLineEdit e;
    e.resize(60, 20);
    e.setFont(QFont(QStringLiteral("DejaVu Sans")));
    // Called once, before any text is set: each later setText has to refit the font and update the
    // tip without another call.
    kit::keepFitted(&e);
    const QString longer = QStringLiteral("a text far too long for sixty pixels, whatever the font");
    // The steps cross every transition: no tip to tip, one long text to another (the tip must take
    // the new text), tip back to none, and short to short.
    struct Step {
        QString text;
        bool tip;
    } steps[] = {{QStringLiteral("12"), false}, {longer, true},          {longer + QStringLiteral("!"), true},
                 {QStringLiteral("13"), false}, {QStringLiteral("14"), false}, {longer, true}};
    for (const Step& s : steps) {
        e.setText(s.text);
        EXPECT_EQ(kit::fullTextTip(&e), s.tip ? s.text : QString()) << s.text.toStdString();
    }
}

} // namespace
} // namespace quorvel::test
