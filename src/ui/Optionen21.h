#pragma once
// The options window: its controls are the option state, read by the main
// window's handlers when they act.

#include "core/TextEncoding.h"
#include "ui/kit/Controls.h"

#include <QGroupBox>
#include <QPushButton>
#include <QWidget>

namespace quorvel {

class TFormOpt : public QWidget {
    Q_OBJECT
public:
    explicit TFormOpt(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    kit::RadioGroup* RG_TX_Mode; // 0 mode 1, 1 mode 2, -1 none
    QGroupBox* GB_TX_Opt_Mode1;
    kit::CheckBox* CB_Transmit_CR;
    kit::CheckBox* CB_Transmit_LF;
    QGroupBox* GroupBox2;
    kit::CheckBox* CB_Strings_CR;
    kit::CheckBox* CB_Strings_LF;
    kit::CheckBox* CB_Clear_RX_Lines;
    kit::Edit* E_max_RX_Lines; // the line limit, as text
    QGroupBox* GB_Misc;
    kit::CheckBox* CB_Hilfe; // short help on the main window
    kit::CloseButton* BitBtn1;

    // --- the added page, in place of the groups above while shown ----------
    QPushButton* B_More_Options; // left of Close: shows the page, or the groups again
    QWidget* P_More_Options;
    // Console use: how text is read and written, whether escape sequences
    // colour the ASCII display, whether keys on the display go to the port.
    QGroupBox* GB_Console;
    kit::RadioGroup* RG_Text_Encoding; // 0 Latin-1, 1 UTF-8; Latin-1 at creation
    kit::CheckBox* CB_ANSI_Sequences;  // checked at creation
    kit::CheckBox* CB_Keyboard_To_Port;
    QGroupBox* GB_Port;
    // Reopen a vanished device when it returns, instead of a box; checked at
    // creation.
    kit::CheckBox* CB_Reconnect;
    QGroupBox* GB_Main_Window;
    kit::CheckBox* CB_Resizable_Main; // the main window can be resized and maximised
    QGroupBox* GB_Sent_Data;
    // What goes out is shown in the receive display in a colour of its own;
    // unchecked at creation.
    kit::CheckBox* CB_Show_Sent;

    // Where the window opens the first time when the screen has room for it.
    static constexpr QPoint DesignedPosition{655, 222};

    bool moreOptionsShown() const;
    void showMoreOptions(bool shown);
    static QString moreOptionsCaption(bool shown);

    // The chosen encoding (Latin-1 when none is selected).
    TextEncoding textEncoding() const;

    void RG_TX_ModeClick();
    void CB_Clear_RX_LinesClick();
    void CB_HilfeClick();
    void CB_ReconnectClick();
    void RG_Text_EncodingClick();
    void CB_ANSI_SequencesClick();
    void CB_Keyboard_To_PortClick();
    void CB_Resizable_MainClick();
    void B_More_OptionsClick();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createMoreOptions();

    bool shownBefore_ = false;
};

extern TFormOpt* FormOpt;

} // namespace quorvel
