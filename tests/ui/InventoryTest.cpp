// The control inventory of the three windows and the setup dialog: name,
// parent, place, caption or text, hint, font and enabled state as created.

#include "UiTestSupport.h"

#include "ui/ComSetup.h"
#include "ui/Info21.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace quorvel::test {
namespace {

// Compares the windows, just created and not yet shown, with tables of what each control should
// be. checkInventory finds each entry by its object name and checks parent, place, caption, hint,
// font and enabled state. tabOrder walks the focus chain and reduces it to the direct children of
// one parent. Further checks cover radio items, start values, label spacing, the setup dialog's
// lists and what screen readers are told. A control that is moved or renamed has to be changed in
// its table too.
constexpr int kAny = -1; // not checked

// One expected control. The tables fill the fields by position, so a new field must be added at
// the same place in each entry.
struct Control {
    // The object name, which is also the key for finding the control.
    const char* name;
    const char* parent;
    QRect geometry; // negative size: sized to its text, place only; null: beside its field
    const char* caption;
    // The control's own tool tip text, whether or not the hint switch would let it show.
    const char* hint;
    // With kAny the bold flag is not checked either, so its value in such an entry means nothing.
    int pixelSize; // kAny: not checked
    bool bold;
    // The effective state: a control in a disabled parent counts as disabled, as B_Mark does
    // inside P_Markieren.
    bool enabled;
};

// Takes the text from whichever kind of widget it is. Other kinds, such as panels and shapes, give
// an empty string, so their table entries have an empty caption.
QString captionOf(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    // The status bar keeps its text in a panel, so that text is asked for here.
    if (auto* s = qobject_cast<const kit::StatusBar*>(w))
        return s->panelText();
    // Also reached by a radio group without a title of this kind, a combo box or the receive
    // display.
    return QString();
}

// A control that is missing or has no parent ends the whole table, since ASSERT leaves this
// function; other differences are reported and the loop goes on.
void checkInventory(QWidget* window, const std::vector<Control>& controls) {
    for (const Control& c : controls) {
        SCOPED_TRACE(c.name);
        // The search goes through all levels below the window, so the parent's name is checked
        // separately to prove where the control sits.
        auto* w = window->findChild<QWidget*>(QLatin1String(c.name));
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        EXPECT_EQ(w->parentWidget()->objectName(), QLatin1String(c.parent));
        // An entry like {18, 15, -1, -1} has a negative width, so only the corner 18, 15 is
        // compared. The size of such a label follows from its text and font.
        if (c.geometry.width() < 0) {
            EXPECT_EQ(w->pos(), c.geometry.topLeft());
        } else if (!c.geometry.isNull()) { // null: a label beside its field, checked there
            // Reached with a real size only. The empty {} of a field's label has width and height
            // 0, is null and is passed over.
            EXPECT_EQ(w->geometry(), c.geometry);
        }
        EXPECT_EQ(captionOf(w), QString::fromUtf8(c.caption));
        // Read straight from the widget; which hint a user gets to see is tested with the hint
        // switch.
        EXPECT_EQ(w->toolTip(), QString::fromUtf8(c.hint));
        // The pixel size is compared, so a font set in points would report -1 and fail.
        if (c.pixelSize != kAny) {
            EXPECT_EQ(w->font().pixelSize(), c.pixelSize);
            EXPECT_EQ(w->font().bold(), c.bold);
        }
        EXPECT_EQ(w->isEnabled(), c.enabled);
    }
}

// The direct children of parent in the order the keyboard reaches them.
QStringList tabOrder(QWidget* window, QWidget* parent) {
    QStringList order;
    QWidget* w = window;
    // The focus chain is a ring, so the walk starts after the window and ends when it is back
    // there.
    do {
        w = w->nextInFocusChain();
        // Widgets that Tab does not stop at are left out. In a do loop, continue goes on to the
        // condition, so the walk still ends at the window. Disabled and hidden widgets are not
        // left out, and so appear in the lists.
        if (!(w->focusPolicy() & Qt::TabFocus))
            continue;
        QWidget* child = w;
        // Climbs from the focused widget to the one directly below parent. It ends with null if
        // the widget lies elsewhere, and then nothing is added.
        while (child != nullptr && child->parentWidget() != parent)
            child = child->parentWidget();
        // Neighbours with the same ancestor become one entry: LE_Number and LE_ASCII both give
        // "Senden" when the parent is Form1. A group left and entered again would be listed twice,
        // which shows up as a wrong order.
        if (child != nullptr && (order.isEmpty() || order.back() != child->objectName()))
            order << child->objectName();
    } while (w != window);
    return order;
}

// The forms are created but not shown, so the tests see the state before any user action.
class Inventory : public FormsFixture {
protected:
    void SetUp() override { createForms(); }
};

TEST_F(Inventory, MainWindow) {
    EXPECT_EQ(Form1->objectName(), QStringLiteral("Form1"));
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Quorvel V2.1"));
    EXPECT_EQ(Form1->size(), QSize(636, 741));
    // Equal limits are what make the window fixed, so the size above cannot change by dragging.
    EXPECT_EQ(Form1->minimumSize(), Form1->maximumSize()) << "fixed size";
    EXPECT_EQ(Form1->pos(), QPoint(604, 244));
    // The flags are bits; the result is zero, and so false, if the maximize button is not asked
    // for.
    EXPECT_FALSE(Form1->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(Form1->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(Form1->isVisible()) << "hidden until shown";

    // Shape and label of a line carry the same hint, so each text is written once and used for
    // both entries.
    const char* hintCts = "green - CTS = 0;  red - CTS = 1";
    const char* hintDsr = "green - DSR = 0;  red - DSR = 1";
    const char* hintError = "Display of the last error of the transmission";
    // The captions contain their blanks, as in " Input " and "ASCII ". They are compared exactly,
    // so a trimmed text would fail.
    checkInventory(
        Form1,
        {
            {"ButtonInfo", "Form1", {494, 688, 44, 19}, "Info", "", 15, false, true},
            {"Empfangen", "Form1", {8, 16, 618, 466}, " Input ", "", 15, true, true},
            {"Senden", "Form1", {8, 498, 620, 89}, " Output ", "", 15, true, true},
            {"Panel2", "Form1", {155, 605, 473, 38}, "", "", 11, true, true},
            {"Button_Connect", "Form1", {8, 604, 121, 53}, "Connect", "Button Connect", 19, true, true},
            {"Panel1", "Form1", {155, 666, 193, 41}, "", "", kAny, false, true},
            {"RE_ASCII_Dec_Hex", "Form1", {15, 73, 604, 366}, "", "Input-Display", 15, false, true},
            {"BitBtn1Schliessen", "Form1", {544, 677, 84, 30}, "Close", "", 15, true, true},
            {"StatusBar1", "Form1", {0, 722, 636, 19}, "", "", kAny, false, true},

            {"ButtonLoeschen",
             "Empfangen",
             {486, 31, 99, 20},
             "Clear Input",
             "Clear Input  Display",
             15,
             true,
             true},
            {"RG_ASCII_Dec_Hex",
             "Empfangen",
             {110, 15, 347, 36},
             "",
             "Switch view - Display mode",
             13,
             true,
             true},
            {"P_Markieren", "Empfangen", {8, 429, 337, 34}, "", "", 15, false, false},
            {"LE_Error", "Empfangen", {414, 429, 190, 16}, "", hintError, 13, false, false},
            {"LE_ErrorLabel", "Empfangen", {}, "last Error:", hintError, 13, false, false},

            {"B_Mark_Clear",
             "P_Markieren",
             {260, 6, 70, 20},
             "clear mark",
             "Button mark clear",
             15,
             false,
             false},
            {"B_Mark", "P_Markieren", {184, 6, 70, 20}, "mark", "Button mark", 15, false, false},
            {"LE_Selektieren",
             "P_Markieren",
             {57, 5, 121, 24},
             "",
             "input Number or ASCII to mark",
             15,
             false,
             false},
            {"LE_SelektierenLabel", "P_Markieren", {}, "to mark", "", 13, false, false},

            {"LE_Number", "Senden", {75, 24, 450, 24}, "100", "Input Numbers", 15, true, false},
            {"LE_NumberLabel", "Senden", {}, "Number", "", 13, true, false},
            {"LE_ASCII", "Senden", {75, 55, 450, 24}, "a", "Input Characters", 15, true, false},
            {"LE_ASCIILabel", "Senden", {}, "ASCII ", "", 13, true, false},
            {"ButtonNumberSenden",
             "Senden",
             {536, 24, 75, 25},
             "Send",
             "Send input numbers",
             13,
             true,
             false},
            {"ButtonASCIISenden",
             "Senden",
             {536, 55, 75, 25},
             "Send",
             "Send input character",
             13,
             true,
             false},

            {"CheckBoxRTS",
             "Panel2",
             {12, 8, 45, 20},
             "RTS",
             " Set RTS-Line, unchecked RTS = 0;  checked RTS = 1",
             11,
             true,
             true},
            {"CheckBoxDTR",
             "Panel2",
             {125, 8, 45, 20},
             "DTR",
             "Set DTR-Line  , unchecked DTR = 0;  checked DTR = 1",
             11,
             true,
             true},
            {"LE_RX_Count", "Panel2", {290, 10, 74, 16}, "0", "Input counter", 13, true, true},
            {"LE_RX_CountLabel", "Panel2", {}, "RX:", "", 11, true, true},
            {"LE_TX_Count", "Panel2", {390, 10, 74, 16}, "0", "Output counter", 13, true, true},
            {"LE_TX_CountLabel", "Panel2", {}, "TX:", "", 11, true, true},
            {"ShapeCTS", "Panel2", {65, 10, 14, 14}, "", hintCts, kAny, false, true},
            {"L_CTS", "Panel2", {82, 10, 25, 13}, "CTS", hintCts, 11, true, true},
            {"ShapeDSR", "Panel2", {176, 10, 14, 14}, "", hintDsr, kAny, false, true},
            {"Label4", "Panel2", {195, 10, 27, 13}, "DSR", hintDsr, 11, true, true},

            {"ButtonOptionen", "Panel1", {6, 6, 73, 25}, "Options", "TX- and RX-Options", 15, true, true},
            {"ButtonPort", "Panel1", {108, 6, 73, 25}, "Port Sett.", "Com-Port Settings", 15, true, true},
        });

    // Labels lie left of their fields at the stated spacing.
    struct Spacing {
        // The field whose label is measured; the label itself comes from EditLabel.
        kit::LabeledEdit* edit;
        // Free pixels between the label's right edge and the field.
        int spacing;
    } spacings[] = {
        {Form1->LE_Error, 5}, {Form1->LE_Selektieren, 5}, {Form1->LE_Number, 7}, {Form1->LE_ASCII, 7}};
    for (const Spacing& s : spacings) {
        SCOPED_TRACE(s.edit->objectName().toStdString());
        // right() of a QRect is its last pixel, so 1 is added to get behind it. LE_Number lies at
        // x 75 with spacing 7, so its label must end at pixel 67: 67 + 1 + 7 = 75.
        EXPECT_EQ(s.edit->EditLabel()->geometry().right() + 1 + s.spacing, s.edit->x());
    }

    // The radio group's items, the selected one, and the states that the
    // text gives at start.
    ASSERT_EQ(Form1->RG_ASCII_Dec_Hex->count(), 3);
    // The order of the items is part of the contract, as the index is what selects a mode.
    EXPECT_EQ(Form1->RG_ASCII_Dec_Hex->button(0)->text(), QStringLiteral("ASCII"));
    EXPECT_EQ(Form1->RG_ASCII_Dec_Hex->button(1)->text(), QStringLiteral("Dec"));
    EXPECT_EQ(Form1->RG_ASCII_Dec_Hex->button(2)->text(), QStringLiteral("Hex"));
    // Index 1 is Dec, the mode the display starts with.
    EXPECT_EQ(Form1->RG_ASCII_Dec_Hex->itemIndex(), 1);
    EXPECT_FALSE(Form1->CheckBoxRTS->isChecked());
    EXPECT_FALSE(Form1->CheckBoxDTR->isChecked());
    // Only the number field restricts its input to numbers; the character field must take
    // anything.
    EXPECT_TRUE(Form1->LE_Number->numbersOnly());
    EXPECT_FALSE(Form1->LE_ASCII->numbersOnly());
    for (kit::LabeledEdit* e : std::initializer_list<kit::LabeledEdit*>{Form1->LE_Error, Form1->LE_RX_Count,
                                                                        Form1->LE_TX_Count}) {
        // These three only show values, so they are read-only and drawn without a frame.
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
        EXPECT_FALSE(e->hasFrame()) << e->objectName().toStdString();
    }
    // Green stands for 0 in the hints of both shapes, which fits a port that is not open.
    EXPECT_EQ(Form1->ShapeCTS->brushColor(), QColor(0, 128, 0));
    EXPECT_EQ(Form1->ShapeDSR->brushColor(), QColor(0, 128, 0));
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->font().family(), QStringLiteral("DejaVu Sans Mono"));
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->palette().color(QPalette::Base), QColor(255, 251, 240));
    // The interval is already set while the timer stands still, so starting it needs no further
    // value.
    EXPECT_EQ(Form1->Timer1.interval(), 200);
    EXPECT_FALSE(Form1->Timer1.isActive());
    EXPECT_EQ(Form1->RxCount, 0);
    EXPECT_EQ(Form1->TxCount, 0);
    // The port holds the default settings until something else is loaded or chosen.
    EXPECT_EQ(Form1->ComPort.Settings(), PortSettings{});
    EXPECT_FALSE(Form1->ComPort.Connected());
}

TEST_F(Inventory, MainWindowTabOrder) {
    // The order differs from the places on the screen: ButtonInfo is first although it sits near
    // the lower edge.
    EXPECT_EQ(tabOrder(Form1, Form1),
              (QStringList{"ButtonInfo", "Empfangen", "Senden", "Panel2", "Button_Connect", "Panel1",
                           "RE_ASCII_Dec_Hex", "BitBtn1Schliessen"}));
    // The radio group appears once for its three buttons, and LE_Error is listed although it is
    // disabled.
    EXPECT_EQ(tabOrder(Form1, Form1->Empfangen),
              (QStringList{"ButtonLoeschen", "RG_ASCII_Dec_Hex", "P_Markieren", "LE_Error"}));
    EXPECT_EQ(tabOrder(Form1, Form1->P_Markieren), (QStringList{"B_Mark_Clear", "B_Mark", "LE_Selektieren"}));
    // Both fields come before both buttons, so Tab goes from number to character and not to the
    // Send button beside it.
    EXPECT_EQ(tabOrder(Form1, Form1->Senden),
              (QStringList{"LE_Number", "LE_ASCII", "ButtonNumberSenden", "ButtonASCIISenden"}));
    // Only the two boxes and the two counters take part; the shapes and labels cannot get the
    // focus.
    EXPECT_EQ(tabOrder(Form1, Form1->Panel2),
              (QStringList{"CheckBoxRTS", "CheckBoxDTR", "LE_RX_Count", "LE_TX_Count"}));
    EXPECT_EQ(tabOrder(Form1, Form1->Panel1), (QStringList{"ButtonOptionen", "ButtonPort"}));
}

TEST_F(Inventory, OptionsWindow) {
    EXPECT_EQ(FormOpt->windowTitle(), QStringLiteral("Quorvel Optionen"));
    EXPECT_EQ(FormOpt->size(), QSize(426, 539));
    // Fixed in size like the main window.
    EXPECT_EQ(FormOpt->minimumSize(), FormOpt->maximumSize());
    EXPECT_EQ(FormOpt->pos(), QPoint(655, 222));
    // Both bits are tested at once, so neither a maximize nor a minimize button may be there.
    EXPECT_FALSE(FormOpt->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(FormOpt->isVisible());
    // P_More_Options covers the window down to y 496 and so ends above the two buttons at y 504,
    // which stay reachable on either page. E_max_RX_Lines is the one disabled control in the
    // table.
    checkInventory(
        FormOpt,
        {
            {"GroupBox1", "FormOpt", {32, 16, 361, 193}, " TX-Settings ", "", 13, true, true},
            {"RG_TX_Mode", "GroupBox1", {16, 32, 320, 81}, " TX-Mode Keyboard  ", "", 13, false, true},
            {"GB_TX_Opt_Mode1", "GroupBox1", {16, 128, 321, 57}, " Option Mode 1 ", "", 15, false, true},
            {"CB_Transmit_CR", "GB_TX_Opt_Mode1", {16, 24, 110, 17}, "Transmit CR", "", 13, false, true},
            {"CB_Transmit_LF", "GB_TX_Opt_Mode1", {200, 24, 120, 17}, "Transmit LF", "", 13, false, true},
            {"GroupBox2", "FormOpt", {32, 272, 361, 105}, "RX-Settings ", "", 15, true, true},
            {"CB_Strings_CR", "GroupBox2", {30, 32, 130, 17}, "Strings with CR", "", 13, false, true},
            {"CB_Strings_LF", "GroupBox2", {30, 55, 130, 17}, "Strings with LF", "", 13, false, true},
            {"CB_Clear_RX_Lines",
             "GroupBox2",
             {30, 78, 160, 17},
             "Clear when RX-Lines  > ",
             "",
             15,
             false,
             true},
            {"E_max_RX_Lines", "GroupBox2", {200, 74, 50, 24}, " 200", "", 15, false, false},
            {"GB_Misc", "FormOpt", {32, 400, 361, 74}, " Various ", "", 15, true, true},
            {"CB_Hilfe", "GB_Misc", {16, 32, 130, 17}, "Short help display", "", 13, false, true},
            // The added page, in place of the groups above while shown.
            {"B_More_Options", "FormOpt", {32, 504, 130, 30}, "More options >>", "", 13, true, true},
            {"P_More_Options", "FormOpt", {0, 0, 426, 496}, "", "", kAny, false, true},
            {"GB_Console", "P_More_Options", {32, 16, 361, 124}, " Console ", "", 15, true, true},
            {"RG_Text_Encoding", "GB_Console", {16, 26, 320, 46}, " Text encoding ", "", 13, false, true},
            {"CB_ANSI_Sequences",
             "GB_Console",
             {16, 80, 330, 17},
             "Interpret ANSI escape sequences",
             "",
             13,
             false,
             true},
            {"CB_Keyboard_To_Port", "GB_Console", {16, 100, 330, 17}, "Keyboard to port", "", 13, false, true},
            {"GB_Port", "P_More_Options", {32, 156, 361, 56}, " Port ", "", 15, true, true},
            {"CB_Reconnect",
             "GB_Port",
             {16, 28, 330, 17},
             "Reconnect when the device returns",
             "",
             13,
             false,
             true},
            {"GB_Main_Window", "P_More_Options", {32, 228, 361, 56}, " Main window ", "", 15, true, true},
            {"CB_Resizable_Main", "GB_Main_Window", {16, 28, 330, 17}, "Resizable main window", "", 13, false, true},
            {"GB_Sent_Data", "P_More_Options", {32, 300, 361, 56}, " Sent data ", "", 15, true, true},
            {"CB_Show_Sent",
             "GB_Sent_Data",
             {16, 28, 330, 17},
             "Show sent data in the display",
             "",
             13,
             false,
             true},
            {"BitBtn1", "FormOpt", {320, 504, 73, 30}, "&Close", "", 15, true, true},
        });
    ASSERT_EQ(FormOpt->RG_TX_Mode->count(), 2);
    // The count was asserted first, so asking for items 0 and 1 is valid.
    EXPECT_EQ(FormOpt->RG_TX_Mode->button(0)->text(),
              QStringLiteral("1: Enter character/string and transmit with ENTER"));
    EXPECT_EQ(FormOpt->RG_TX_Mode->button(1)->text(),
              QStringLiteral("2: Transmit every key stroke separately"));
    // -1 means that no mode is selected in a window just created.
    EXPECT_EQ(FormOpt->RG_TX_Mode->itemIndex(), -1);
    for (kit::CheckBox* b : {FormOpt->CB_Transmit_CR, FormOpt->CB_Transmit_LF, FormOpt->CB_Strings_CR,
                             FormOpt->CB_Strings_LF, FormOpt->CB_Clear_RX_Lines, FormOpt->CB_Hilfe})
        EXPECT_FALSE(b->isChecked()) << b->objectName().toStdString();
    // The field takes numbers only, yet its starting text " 200" has a leading blank.
    EXPECT_TRUE(FormOpt->E_max_RX_Lines->numbersOnly());
    ASSERT_EQ(FormOpt->RG_Text_Encoding->count(), 2);
    EXPECT_EQ(FormOpt->RG_Text_Encoding->button(0)->text(), QStringLiteral("Latin-1"));
    EXPECT_EQ(FormOpt->RG_Text_Encoding->button(1)->text(), QStringLiteral("UTF-8"));
    // Index 0 is Latin-1, so UTF-8 has to be chosen.
    EXPECT_EQ(FormOpt->RG_Text_Encoding->itemIndex(), 0);
    // Of the boxes checked in this test, this is the one that starts checked.
    EXPECT_TRUE(FormOpt->CB_ANSI_Sequences->isChecked());
    EXPECT_FALSE(FormOpt->CB_Keyboard_To_Port->isChecked());
    EXPECT_FALSE(FormOpt->CB_Show_Sent->isChecked());

    // BitBtn1 comes first and the added page last. GroupBox2 stands before GroupBox1, the reverse
    // of their places in the window.
    EXPECT_EQ(tabOrder(FormOpt, FormOpt),
              (QStringList{"BitBtn1", "GroupBox2", "GroupBox1", "GB_Misc", "B_More_Options", "P_More_Options"}));
    // The boxes of mode 1 come before the mode itself, although they lie below it.
    EXPECT_EQ(tabOrder(FormOpt, FormOpt->GroupBox1), (QStringList{"GB_TX_Opt_Mode1", "RG_TX_Mode"}));
    EXPECT_EQ(tabOrder(FormOpt, FormOpt->GroupBox2),
              (QStringList{"CB_Strings_CR", "CB_Strings_LF", "CB_Clear_RX_Lines", "E_max_RX_Lines"}));
}

TEST_F(Inventory, InfoWindow) {
    // The title has two blanks after "Info", and the comparison is exact.
    EXPECT_EQ(Form2->windowTitle(), QStringLiteral("Info  Quorvel 2.1"));
    EXPECT_EQ(Form2->size(), QSize(332, 262));
    EXPECT_EQ(Form2->minimumSize(), Form2->maximumSize());
    EXPECT_FALSE(Form2->windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(Form2->isVisible());
    // The texts have a negative size in the table, as their extent follows from the font. Only
    // their corners are compared here, and their sizes are checked against sizeHint further down.
    checkInventory(Form2,
                   {
                       {"Panel1", "Form2", {13, 20, 306, 85}, "", "", kAny, false, true},
                       {"StaticText1", "Panel1", {18, 15, -1, -1}, "Quorvel", "", 27, true, true},
                       {"StaticText2", "Panel1", {88, 52, -1, -1}, "Version 2.1.1", "", 16, true, true},
                       {"Label4", "Form2", {130, 200, -1, -1}, "August 2018", "", 10, true, true},
                       {"OK", "Form2", {128, 224, 79, 25}, "OK", "", 15, true, true},
                   });
    // The program's name is drawn in pure blue, set through the palette.
    EXPECT_EQ(Form2->StaticText1->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    // Sized to their texts.
    for (QLabel* l : {Form2->StaticText1, Form2->StaticText2, Form2->Label4})
        EXPECT_EQ(l->size(), l->sizeHint()) << l->objectName().toStdString();
}

TEST(SetupDialogInventory, ListsLabelsAndButtons) {
    // Built directly from default settings and a given list of ports, so the result does not
    // depend on the ports of the machine running the test.
    TComSetupFrm dialog(PortSettings{}, {QStringLiteral("ttyS0"), QStringLiteral("ttyUSB0")});
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Setup"));
    EXPECT_EQ(dialog.size(), QSize(231, 216));
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    // Named by the test, so that the table can give "dialog" as the parent of the top controls.
    dialog.setObjectName(QStringLiteral("dialog"));
    // The combo boxes have an empty caption here because captionOf does not read them; their
    // contents are compared below.
    checkInventory(&dialog,
                   {
                       {"GroupBox1", "dialog", {8, 8, 217, 169}, " Settings ", "", 11, false, true},
                       {"Label1", "GroupBox1", {8, 24, -1, -1}, "Port", "", 11, false, true},
                       {"Label2", "GroupBox1", {8, 48, -1, -1}, "Baud rate", "", 11, false, true},
                       {"Label3", "GroupBox1", {8, 72, -1, -1}, "Data bits", "", 11, false, true},
                       {"Label4", "GroupBox1", {8, 96, -1, -1}, "Stop bits", "", 11, false, true},
                       {"Label5", "GroupBox1", {8, 120, -1, -1}, "Parity", "", 11, false, true},
                       {"Label6", "GroupBox1", {8, 144, -1, -1}, "Flow control", "", 11, false, true},
                       {"Combo1", "GroupBox1", {80, 16, 129, 21}, "", "", 11, false, true},
                       {"Combo2", "GroupBox1", {80, 40, 129, 21}, "", "", 11, false, true},
                       {"Combo3", "GroupBox1", {80, 64, 129, 21}, "", "", 11, false, true},
                       {"Combo4", "GroupBox1", {80, 88, 129, 21}, "", "", 11, false, true},
                       {"Combo5", "GroupBox1", {80, 112, 129, 21}, "", "", 11, false, true},
                       {"Combo6", "GroupBox1", {80, 136, 129, 21}, "", "", 11, false, true},
                       {"Button1", "dialog", {70, 184, 75, 25}, "OK", "", 11, false, true},
                       {"Button2", "dialog", {150, 184, 75, 25}, "Cancel", "", 11, false, true},
                   });
    // Collects the entries in the order of the list, so a wrong order fails as well as a missing
    // text.
    auto texts = [](const QComboBox* box) {
        QStringList t;
        for (int i = 0; i < box->count(); ++i)
            t << box->itemText(i);
        return t;
    };
    // The present Port joins the system's ports; the rates above 256000 join the sixteen texts.
    EXPECT_EQ(texts(dialog.Combo1), (QStringList{"COM3", "ttyS0", "ttyUSB0"}));
    // "Custom" stands first and the rates follow in rising order up to 4000000.
    EXPECT_EQ(texts(dialog.Combo2),
              (QStringList{"Custom", "110", "300", "600", "1200", "2400", "4800", "9600", "14400", "19200",
                           "38400", "56000", "57600", "115200", "128000", "230400", "256000", "460800",
                           "500000", "576000", "921600", "1000000", "1500000", "2000000", "3000000",
                           "4000000"}));
    // These lists are closed: their boxes are checked below for not being editable, so a value
    // outside them cannot be typed.
    EXPECT_EQ(texts(dialog.Combo3), (QStringList{"5", "6", "7", "8"}));
    EXPECT_EQ(texts(dialog.Combo4), (QStringList{"1", "1.5", "2"}));
    EXPECT_EQ(texts(dialog.Combo5), (QStringList{"None", "Odd", "Even", "Mark", "Space"}));
    // "Hardware" stands first here, and "None" is the third entry and not the first as with
    // parity.
    EXPECT_EQ(texts(dialog.Combo6), (QStringList{"Hardware", "Software", "None", "Custom"}));
    for (QComboBox* box : {dialog.Combo3, dialog.Combo4, dialog.Combo5, dialog.Combo6})
        EXPECT_FALSE(box->isEditable());
    EXPECT_TRUE(dialog.Combo1->isEditable()) << "a port can be typed";
    EXPECT_TRUE(dialog.Combo2->isEditable()) << "a rate can be typed";
    // The default button is the one that Enter presses in a dialog.
    EXPECT_TRUE(dialog.Button1->isDefault());
    // Each box appears once, whatever inner widget of it takes the focus, because the walk climbs
    // up to the group's direct child.
    EXPECT_EQ(tabOrder(&dialog, dialog.GroupBox1),
              (QStringList{"Combo1", "Combo2", "Combo3", "Combo4", "Combo5", "Combo6"}));
    // Seen from the dialog, all six boxes shrink to their group, followed by OK and Cancel.
    EXPECT_EQ(tabOrder(&dialog, &dialog), (QStringList{"GroupBox1", "Button1", "Button2"}));
}

// Screen readers: every control names itself by its caption or its label.
TEST_F(Inventory, AccessibleNamesAreCaptionsOrLabels) {
    struct Case {
        QWidget* widget;
        // The name as a screen reader gets it, which is not quite the caption: "&Close" becomes
        // "Close", "RX:" becomes "RX" and "More options >>" loses its arrows, while "last Error:"
        // keeps its colon.
        const char* name;
        // The role tells a reader what kind of control it is, so a self-drawn button must still
        // present itself as one.
        QAccessible::Role role;
    } cases[] = {
        {Form1->Button_Connect, "Connect", QAccessible::Button},
        {Form1->ButtonLoeschen, "Clear Input", QAccessible::Button},
        {Form1->CheckBoxRTS, "RTS", QAccessible::CheckBox},
        {Form1->RG_ASCII_Dec_Hex->button(2), "Hex", QAccessible::RadioButton},
        {Form1->LE_Number, "Number", QAccessible::EditableText},
        {Form1->LE_ASCII, "ASCII", QAccessible::EditableText},
        {Form1->LE_Error, "last Error:", QAccessible::EditableText},
        {Form1->LE_Selektieren, "to mark", QAccessible::EditableText},
        {Form1->LE_RX_Count, "RX", QAccessible::EditableText},
        {Form1->LE_TX_Count, "TX", QAccessible::EditableText},
        {Form1->Empfangen, " Input ", QAccessible::Grouping},
        {FormOpt->CB_Hilfe, "Short help display", QAccessible::CheckBox},
        {FormOpt->BitBtn1, "Close", QAccessible::Button},
        {FormOpt->B_More_Options, "More options", QAccessible::Button},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Qt keeps the returned interface, so it is not deleted here. It is null if nothing
        // describes the widget, which the ASSERT catches before it is used.
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(a, nullptr);
        // Blanks at the ends are dropped on both sides, since captions such as " Input " carry
        // them for looks only.
        EXPECT_EQ(a->text(QAccessible::Name).trimmed(), QString::fromUtf8(c.name).trimmed());
        EXPECT_EQ(a->role(), c.role);
    }
    // The counters and the status bar are readable.
    Form1->RxCount = 0;
    QAccessibleInterface* rx = QAccessible::queryAccessibleInterface(Form1->LE_RX_Count);
    // A counter gives its number as the value, while its name comes from the label beside it.
    EXPECT_EQ(rx->text(QAccessible::Value), QStringLiteral("0"));
    Form1->StatusBar1->setPanelText(QStringLiteral("  No serial interface open!"));
    // The text belongs to the panel inside the status bar, so the panel is asked and not the bar.
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(Form1->StatusBar1->panel());
    // Compared without trimming: the two leading blanks are part of what was set.
    EXPECT_EQ(panel->text(QAccessible::Name), QStringLiteral("  No serial interface open!"));
    // Disabled state is reported.
    QAccessibleInterface* send = QAccessible::queryAccessibleInterface(Form1->ButtonNumberSenden);
    // The button is disabled because its group's controls start that way, and a reader has to be
    // told so.
    EXPECT_TRUE(send->state().disabled);
}

} // namespace
} // namespace quorvel::test
