/*
 * Builds the options window in code and passes changes of some options on to the main window. The
 * constructor creates the first page, has createMoreOptions add the second, then chains the
 * keyboard order and binds the handlers last. Options with a handler reach Form1 at the click; the
 * others are only state, held in their controls until read. The two pages share one client area,
 * and whether P_More_Options is hidden is the sole record of which one shows.
 */
#include "ui/Optionen21.h"

#include "core/TransmitMode.h"
#include "ui/ConsoleKeys.h"
#include "ui/Main21.h"
#include "ui/ReceiveView.h"
#include "ui/kit/FittedText.h"
#include "ui/kit/HandlerGuard.h"
#include "ui/kit/Hints.h"
#include "ui/kit/Placement.h"
#include "ui/kit/ProgramIcon.h"

#include <QKeyEvent>

namespace quorvel {

// Constructing a TFormOpt does not set this pointer; it stays null until it is assigned.
TFormOpt* FormOpt = nullptr;

namespace {
// Returns the pointer with its own type, so creating and placing fit in one assignment. Positions
// count from the parent's corner: CB_Transmit_CR at 16, 24 lies in a group at 16, 128 inside one
// at 32, 16, which makes 64, 168 in the window.
template <typename W>
W* place(W* w, const char* name, int left, int top, int width, int height, const QFont& font) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    w->setFont(font);
    return w;
}
} // namespace

TFormOpt::TFormOpt(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("FormOpt"));
    setWindowTitle(QStringLiteral("Quorvel Optionen"));
    setWindowIcon(kit::programIcon());
    // Replaces the flags given to the base class. CustomizeWindowHint drops the default
    // decorations, so the title bar has just what is listed, without minimise and maximise
    // buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // Every control has absolute coordinates and no layout would move it, so the size is fixed.
    setFixedSize(426, 539);
    move(DesignedPosition);
    // Must come before createMoreOptions, which hands font() on to the added page.
    setFont(kit::uiFont(11));
    // Closing the main window ends the program even while this one is open.
    setAttribute(Qt::WA_QuitOnClose, false);

    // Created in keyboard order.
    BitBtn1 = place(new kit::CloseButton(QStringLiteral("&Close"), this), "BitBtn1", 320, 504, 73, 30,
                    kit::uiFont(15, true));

    GroupBox2 = place(new QGroupBox(QStringLiteral("RX-Settings "), this), "GroupBox2", 32, 272, 361, 105,
                      kit::uiFont(15, true));
    CB_Strings_CR = place(new kit::CheckBox(QStringLiteral("Strings with CR"), GroupBox2), "CB_Strings_CR",
                          30, 32, 130, 17, kit::uiFont(13));
    CB_Strings_LF = place(new kit::CheckBox(QStringLiteral("Strings with LF"), GroupBox2), "CB_Strings_LF",
                          30, 55, 130, 17, kit::uiFont(13));
    CB_Clear_RX_Lines = place(new kit::CheckBox(QStringLiteral("Clear when RX-Lines  > "), GroupBox2),
                              "CB_Clear_RX_Lines", 30, 78, 160, 17, kit::uiFont(15));
    E_max_RX_Lines = place(new kit::Edit(GroupBox2), "E_max_RX_Lines", 200, 74, 50, 24, kit::uiFont(15));
    // The text starts with a blank, which code reading it as a number has to accept.
    E_max_RX_Lines->setText(QStringLiteral(" 200"));
    E_max_RX_Lines->setNumbersOnly(true);
    // Starts disabled; from then on CB_Clear_RX_LinesClick makes it follow the check box.
    E_max_RX_Lines->setEnabled(false);
    E_max_RX_Lines->setAccessibleName(QStringLiteral("RX-Lines"));

    GroupBox1 = place(new QGroupBox(QStringLiteral(" TX-Settings "), this), "GroupBox1", 32, 16, 361, 193,
                      kit::uiFont(13, true));
    GB_TX_Opt_Mode1 = place(new QGroupBox(QStringLiteral(" Option Mode 1 "), GroupBox1), "GB_TX_Opt_Mode1",
                            16, 128, 321, 57, kit::uiFont(15));
    CB_Transmit_CR = place(new kit::CheckBox(QStringLiteral("Transmit CR"), GB_TX_Opt_Mode1),
                           "CB_Transmit_CR", 16, 24, 110, 17, kit::uiFont(13));
    CB_Transmit_LF = place(new kit::CheckBox(QStringLiteral("Transmit LF"), GB_TX_Opt_Mode1),
                           "CB_Transmit_LF", 200, 24, 120, 17, kit::uiFont(13));
    RG_TX_Mode = place(new kit::RadioGroup(GroupBox1), "RG_TX_Mode", 16, 32, 320, 81, kit::uiFont(13));
    RG_TX_Mode->setTitle(QStringLiteral(" TX-Mode Keyboard  "));
    // The order of the items matters: RG_TX_ModeClick compares the item index with the
    // TransmitMode values. No item is selected here.
    RG_TX_Mode->setItems({QStringLiteral("1: Enter character/string and transmit with ENTER"),
                          QStringLiteral("2: Transmit every key stroke separately")});

    GB_Misc = place(new QGroupBox(QStringLiteral(" Various "), this), "GB_Misc", 32, 400, 361, 74,
                    kit::uiFont(15, true));
    CB_Hilfe = place(new kit::CheckBox(QStringLiteral("Short help display"), GB_Misc), "CB_Hilfe", 16, 32,
                     130, 17, kit::uiFont(13));

    // Has to run before the tab order and the bindings below, as they use pointers that it sets
    // and that have no initial value.
    createMoreOptions();

    // Keyboard order per parent: the close button first, then RX, TX, Various,
    // then the page switch and the added page.
    setTabOrder(BitBtn1, CB_Strings_CR);
    // The second widget of each call is the first of the next. A new control goes in by splitting
    // a pair; leaving out a link would break the chain.
    setTabOrder(CB_Strings_CR, CB_Strings_LF);
    setTabOrder(CB_Strings_LF, CB_Clear_RX_Lines);
    setTabOrder(CB_Clear_RX_Lines, E_max_RX_Lines);
    setTabOrder(E_max_RX_Lines, CB_Transmit_CR);
    setTabOrder(CB_Transmit_CR, CB_Transmit_LF);
    setTabOrder(CB_Transmit_LF, RG_TX_Mode->button(0));
    setTabOrder(RG_TX_Mode->button(0), RG_TX_Mode->button(1));
    setTabOrder(RG_TX_Mode->button(1), CB_Hilfe);
    setTabOrder(CB_Hilfe, B_More_Options);
    // Tab skips hidden widgets, so one chain serves both pages.
    setTabOrder(B_More_Options, RG_Text_Encoding->button(0));
    setTabOrder(RG_Text_Encoding->button(0), RG_Text_Encoding->button(1));
    setTabOrder(RG_Text_Encoding->button(1), CB_ANSI_Sequences);
    setTabOrder(CB_ANSI_Sequences, CB_Keyboard_To_Port);
    setTabOrder(CB_Keyboard_To_Port, CB_Reconnect);
    setTabOrder(CB_Reconnect, CB_Resizable_Main);
    setTabOrder(CB_Resizable_Main, CB_Show_Sent);

    // Bound after the starting values are set, so setting those cannot run a handler that reaches
    // for Form1.
    kit::bindHandler(RG_TX_Mode, &kit::RadioGroup::Click, this, &TFormOpt::RG_TX_ModeClick);
    kit::bindHandler(CB_Clear_RX_Lines, &kit::CheckBox::Click, this, &TFormOpt::CB_Clear_RX_LinesClick);
    kit::bindHandler(CB_Hilfe, &kit::CheckBox::Click, this, &TFormOpt::CB_HilfeClick);
    kit::bindHandler(CB_Reconnect, &kit::CheckBox::Click, this, &TFormOpt::CB_ReconnectClick);
    kit::bindHandler(RG_Text_Encoding, &kit::RadioGroup::Click, this, &TFormOpt::RG_Text_EncodingClick);
    kit::bindHandler(CB_ANSI_Sequences, &kit::CheckBox::Click, this, &TFormOpt::CB_ANSI_SequencesClick);
    kit::bindHandler(CB_Keyboard_To_Port, &kit::CheckBox::Click, this, &TFormOpt::CB_Keyboard_To_PortClick);
    kit::bindHandler(CB_Resizable_Main, &kit::CheckBox::Click, this, &TFormOpt::CB_Resizable_MainClick);
    kit::bindHandler(B_More_Options, &QPushButton::clicked, this, &TFormOpt::B_More_OptionsClick);
}

// The options beyond the window's own groups live on a page of their own in
// the same client area, reached through the button left of Close, so the
// window keeps its size and every original group its place.
void TFormOpt::createMoreOptions() {
    // A child of the window and not of the page, so it stays usable while either page shows.
    B_More_Options = place(new QPushButton(moreOptionsCaption(false), this), "B_More_Options", 32, 504, 130,
                           30, kit::uiFont(13, true));

    B_More_Options->setAccessibleName(QStringLiteral("More options"));
    // Covers the full width and ends at 496, 8 pixels above the two buttons at 504, which
    // therefore stay uncovered.
    P_More_Options = place(new QWidget(this), "P_More_Options", 0, 0, 426, 496, font());
    // An explicit hide keeps the page hidden when the window itself is shown, and it is the state
    // moreOptionsShown reads.
    P_More_Options->hide();

    // Groups on this page are stacked with a gap of 16 pixels: this one ends at 16 + 124 = 140 and
    // the next starts at 156. The last ends at 356, which leaves room down to 496.
    GB_Console = place(new QGroupBox(QStringLiteral(" Console "), P_More_Options), "GB_Console", 32, 16, 361,
                       124, kit::uiFont(15, true));
    RG_Text_Encoding =
        place(new kit::RadioGroup(GB_Console), "RG_Text_Encoding", 16, 26, 320, 46, kit::uiFont(13));
    RG_Text_Encoding->setTitle(QStringLiteral(" Text encoding "));
    RG_Text_Encoding->setColumns(2);
    RG_Text_Encoding->setItems({QStringLiteral("Latin-1"), QStringLiteral("UTF-8")});
    RG_Text_Encoding->setItemIndex(0);
    CB_ANSI_Sequences =
        place(new kit::CheckBox(QStringLiteral("Interpret ANSI escape sequences"), GB_Console),
              "CB_ANSI_Sequences", 16, 80, 330, 17, kit::uiFont(13));
    // No handler is bound yet, so this sets the box without telling the display.
    CB_ANSI_Sequences->setChecked(true);
    CB_Keyboard_To_Port = place(new kit::CheckBox(QStringLiteral("Keyboard to port"), GB_Console),
                                "CB_Keyboard_To_Port", 16, 100, 330, 17, kit::uiFont(13));

    GB_Port = place(new QGroupBox(QStringLiteral(" Port "), P_More_Options), "GB_Port", 32, 156, 361, 56,
                    kit::uiFont(15, true));
    CB_Reconnect = place(new kit::CheckBox(QStringLiteral("Reconnect when the device returns"), GB_Port),
                         "CB_Reconnect", 16, 28, 330, 17, kit::uiFont(13));
    CB_Reconnect->setChecked(true);

    GB_Main_Window = place(new QGroupBox(QStringLiteral(" Main window "), P_More_Options), "GB_Main_Window",
                           32, 228, 361, 56, kit::uiFont(15, true));
    CB_Resizable_Main = place(new kit::CheckBox(QStringLiteral("Resizable main window"), GB_Main_Window),
                              "CB_Resizable_Main", 16, 28, 330, 17, kit::uiFont(13));

    GB_Sent_Data = place(new QGroupBox(QStringLiteral(" Sent data "), P_More_Options), "GB_Sent_Data", 32,
                         300, 361, 56, kit::uiFont(15, true));
    CB_Show_Sent = place(new kit::CheckBox(QStringLiteral("Show sent data in the display"), GB_Sent_Data),
                         "CB_Show_Sent", 16, 28, 330, 17, kit::uiFont(13));
}

// Takes the state as an argument because createMoreOptions needs the caption before the page
// exists.
QString TFormOpt::moreOptionsCaption(bool shown) {
    return shown ? QStringLiteral("<< Back") : QStringLiteral("More options >>");
}

// Asks isHidden and not isVisible, since isVisible is also false for a shown page while the window
// itself is closed.
bool TFormOpt::moreOptionsShown() const {
    return !P_More_Options->isHidden();
}

// Sets the state outright instead of toggling it, so repeating a call changes nothing. The page
// and the groups are switched together; otherwise they would lie on top of each other.
void TFormOpt::showMoreOptions(bool shown) {
    // A group added to the first page must be listed here too. GB_TX_Opt_Mode1 and RG_TX_Mode need
    // no entry, as they go with their parent GroupBox1.
    for (QWidget* group : {static_cast<QWidget*>(GroupBox1), static_cast<QWidget*>(GroupBox2),
                           static_cast<QWidget*>(GB_Misc)})
        group->setVisible(!shown);
    P_More_Options->setVisible(shown);
    B_More_Options->setText(moreOptionsCaption(shown));
    // Read out without the arrows.
    B_More_Options->setAccessibleName(shown ? QStringLiteral("Back") : QStringLiteral("More options"));
}

void TFormOpt::B_More_OptionsClick() {
    showMoreOptions(!moreOptionsShown());
}

// Runs at each show, but the placing and the focus belong to the first one only, so a window the
// user has moved reopens where it was left.
void TFormOpt::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    kit::fitCaptions(this);
    if (!shownBefore_) {
        // At the designed place, or as far into a smaller screen as it goes;
        // afterwards where it was.
        shownBefore_ = true;
        kit::placeWithinScreen(this, DesignedPosition);
        BitBtn1->setFocus();
    }
}

// Reached only by keys the focused control did not use itself. Esc with a modifier goes on to the
// base class.
void TFormOpt::keyPressEvent(QKeyEvent* event) {
    // Esc closes the window as its close box does.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // The constructor does not set WA_DeleteOnClose, so closing merely hides the window and
        // the controls keep the option state.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// In the second mode both send buttons are switched off. With no item selected (-1) they are left
// as they are.
void TFormOpt::RG_TX_ModeClick() {
    switch (RG_TX_Mode->itemIndex()) {
    case int(TransmitMode::OnEnter):
        // Without this check, choosing the mode would enable sending with no port open. When
        // disconnected, the buttons keep their present state.
        if (Form1->ComPort.Connected()) {
            Form1->ButtonNumberSenden->setEnabled(true);
            Form1->ButtonASCIISenden->setEnabled(true);
        }
        break;
    case int(TransmitMode::OnChange):
        Form1->ButtonNumberSenden->setEnabled(false);
        Form1->ButtonASCIISenden->setEnabled(false);
        break;
    default:
        break;
    }
}

void TFormOpt::CB_Clear_RX_LinesClick() {
    // The text of the limit is kept while the field is disabled.
    E_max_RX_Lines->setEnabled(CB_Clear_RX_Lines->isChecked());
}

void TFormOpt::CB_HilfeClick() {
    kit::setShowHint(Form1, CB_Hilfe->isChecked());
}

// Acts only on switching off. It does not ask whether a wait is going on, so StopWaitingForPort is
// also called when there is none.
void TFormOpt::CB_ReconnectClick() {
    // Switched off while waiting: the lost port is given up.
    if (!CB_Reconnect->isChecked() && Form1 != nullptr)
        Form1->StopWaitingForPort();
}

TextEncoding TFormOpt::textEncoding() const {
    // The 1 is the position of UTF-8 in the items set by createMoreOptions, so reordering them
    // there changes the meaning here.
    return RG_Text_Encoding->itemIndex() == 1 ? TextEncoding::Utf8 : TextEncoding::Latin1;
}

void TFormOpt::RG_Text_EncodingClick() {
    // While there is no main window the choice simply stays in the radio group; the same goes for
    // the handlers below.
    if (Form1 != nullptr)
        Form1->RE_ASCII_Dec_Hex->setTextEncoding(textEncoding());
}

void TFormOpt::CB_ANSI_SequencesClick() {
    if (Form1 != nullptr)
        Form1->RE_ASCII_Dec_Hex->setInterpretEscapes(CB_ANSI_Sequences->isChecked());
}

void TFormOpt::CB_Keyboard_To_PortClick() {
    // Passes the main window alone, not the state of the box.
    if (Form1 != nullptr)
        updateConsoleKeysCue(*Form1);
}

void TFormOpt::CB_Resizable_MainClick() {
    if (Form1 != nullptr)
        Form1->SetResizable(CB_Resizable_Main->isChecked());
}

} // namespace quorvel
