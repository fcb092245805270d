/*
 * Builds the main window: creates the controls, connects their events to the handlers, and runs
 * what happens as the window opens and closes. The constructor sets the window's own look, creates
 * the controls, and only then anchors them, adds the display as a traffic sink and binds the
 * handlers. Showing the window fits it to the screen once and runs FormShow, which loads the
 * settings and sets the starting state. Closing runs FormClose, whose result decides whether the
 * window really goes. Both run inside the guard, so a thrown failure is reported instead of
 * leaving the event handler.
 */
#include "ui/Main21.h"
#include "ui/SpillWarning.h"

#include "ui/DisplaySink.h"
#include "ui/FileTransfers.h"
#include "ui/Info21.h"
#include "ui/Optionen21.h"
#include "ui/PortReconnect.h"
#include "ui/ReceiveView.h"
#include "ui/SendRepeat.h"
#include "ui/kit/ErrorReport.h"
#include "ui/kit/FittedText.h"
#include "ui/kit/HandlerGuard.h"
#include "ui/kit/Hints.h"
#include "ui/kit/Placement.h"
#include "ui/kit/ProgramIcon.h"

#include <QCloseEvent>
#include <QShowEvent>

namespace quorvel {

// Does not own the window. The constructor leaves it alone, so whoever creates the window has to
// set it; the destructor resets it when it still points to the dying window, and leaves it when it
// points to another one.
TForm1* Form1 = nullptr;

namespace {

// Picks the constructor so that a null factory leaves TComPort to its own default device. Both
// returns build the object in the return expression, directly into the ComPort member; a named
// local would need a move, which a QObject does not have.
TComPort makeComPort(SerialDeviceFactory factory) {
    if (factory)
        return TComPort(std::move(factory));
    return TComPort();
}

// Returns the widget it was given, so creating, naming, placing and storing fit in one expression.
// The coordinates count from the parent's top left corner: ButtonLoeschen at (486, 31) in
// Empfangen, itself at (8, 16), sits at (494, 47) of the window.
template <typename W> W* place(W* w, const char* name, int left, int top, int width, int height) {
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QPushButton* pushButton(QWidget* parent, const char* name, const QString& caption, QRect r, const QFont& font,
                        const QString& hint = QString()) {
    auto* b = place(new QPushButton(caption, parent), name, r.x(), r.y(), r.width(), r.height());
    b->setFont(font);
    // An empty hint, the default, means no tip at all; ButtonInfo is made that way.
    b->setToolTip(hint);
    return b;
}

// Edit appears only in the return type and cannot be deduced, so a caller wanting another class
// than LabeledEdit names it, as the two counters do with CountField. The rectangle sets the
// geometry of the edit itself.
template <class Edit = kit::LabeledEdit>
Edit* labeledEdit(QWidget* parent, const char* name, const QString& label, QRect r, const QFont& font,
                  const QFont& labelFont, int spacing, const QString& text, const QString& hint) {
    auto* e = place(new Edit(label, parent), name, r.x(), r.y(), r.width(), r.height());
    // The label's name derives from the field's: LE_Error gives LE_ErrorLabel.
    e->EditLabel()->setObjectName(QLatin1String(name) + QLatin1String("Label"));
    e->setFont(font);
    e->setText(text);
    e->setToolTip(hint);
    e->setLabelFont(labelFont);
    e->setLabelSpacing(spacing);
    return e;
}

// A read-only field drawn on its parent's background, without a frame.
void makeDisplayField(kit::LabeledEdit* e, const QColor& base) {
    e->setReadOnly(true);
    e->setFrame(false);
    QPalette p = e->palette();
    // Without a colour group, setColor sets Base for Active, Inactive and Disabled alike. LE_Error
    // relies on this, as it is shown disabled.
    p.setColor(QPalette::Base, base);
    e->setPalette(p);
}

} // namespace

TForm1::TForm1(SerialDeviceFactory factory, QWidget* parent)
    : QWidget(parent, Qt::Window), ComPort(makeComPort(std::move(factory))) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(kit::applicationTitle());
    // CustomizeWindowHint drops the default title bar buttons, so the bar has just what is listed
    // here. There is no maximise button, in keeping with the fixed size below.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(kit::programIcon());
    setFixedSize(DesignedSize);
    // A first position only; the first showEvent moves the window as far as a smaller screen
    // requires.
    move(DesignedPosition);
    setFont(kit::uiFont(11));
    // Has to be set before createControls, which reads the window's colour for the counters'
    // background and its text colour for the labels of the send fields.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(244, 247, 252)); // the inactive-border colour
    setPalette(pal);
    setAutoFillBackground(true);

    kit::installHintFilter();
    // Turns hints off for the window as a whole; createControls turns them on again for Panel2.
    kit::setShowHint(this, false);

    Timer1.setObjectName(QStringLiteral("Timer1"));
    Timer1.setInterval(200);
    Timer1.setSingleShot(true);
    ComPort.setObjectName(QStringLiteral("ComPort"));
    Reconnect = new PortReconnect(ComPort, this);

    // The control pointers have no value before this call, so whatever uses a control has to come
    // after it.
    createControls();
    anchorControls();
    // The window keeps ownership of the sink through display; traffic is handed a plain pointer.
    // It is added here, before a log can be started, which makes it the first sink.
    display = std::make_unique<DisplaySink>(*this);
    traffic.addSink(display.get(), Traffic::Failures::Propagate, Traffic::Taken::Hidden);
    bindHandlers();
    installSendRepeat(*this);
    installSpillWarning(this);
}

TForm1::~TForm1() {
    if (Form1 == this)
        Form1 = nullptr;
}

// Creates each control under its container, which owns and deletes it. Runs once, before
// bindHandlers. The order of creation matters twice: it gives the tab order, and among siblings
// that overlap the later one lies on top.
void TForm1::createControls() {
    const QColor cream(255, 251, 240);
    const QColor silver(192, 192, 192);
    const QColor menu(240, 240, 240);

    // Created in keyboard order, so the focus chain follows the tab order.
    ButtonInfo = pushButton(this, "ButtonInfo", QStringLiteral("Info"), {494, 688, 44, 19}, kit::uiFont(15));

    Empfangen = place(new QGroupBox(QStringLiteral(" Input "), this), "Empfangen", 8, 16, 618, 466);
    Empfangen->setFont(kit::uiFont(15, true));

    ButtonLoeschen = pushButton(Empfangen, "ButtonLoeschen", QStringLiteral("Clear Input"), {486, 31, 99, 20},
                                kit::uiFont(15, true), QStringLiteral("Clear Input  Display"));

    RG_ASCII_Dec_Hex = place(new kit::RadioGroup(Empfangen), "RG_ASCII_Dec_Hex", 110, 15, 347, 36);
    RG_ASCII_Dec_Hex->setFont(kit::uiFont(13, true));
    RG_ASCII_Dec_Hex->setToolTip(QStringLiteral("Switch view - Display mode"));
    RG_ASCII_Dec_Hex->setAccessibleName(QStringLiteral("Display mode"));
    RG_ASCII_Dec_Hex->setColumns(3);
    RG_ASCII_Dec_Hex->setItems({QStringLiteral("ASCII"), QStringLiteral("Dec"), QStringLiteral("Hex")});
    // The mode's enum value serves as the index, so the items above must stay in ReceiveMode's
    // order. Dec is item 1.
    RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Dec));

    P_Markieren = place(new kit::Panel(kit::Panel::None, Empfangen), "P_Markieren", 8, 429, 337, 34);
    P_Markieren->setFont(kit::uiFont(15));
    // Disabling the panel also disables the buttons and the field created inside it below, until
    // the panel is enabled again.
    P_Markieren->setEnabled(false);

    B_Mark_Clear = pushButton(P_Markieren, "B_Mark_Clear", QStringLiteral("clear mark"), {260, 6, 70, 20},
                              kit::uiFont(15), QStringLiteral("Button mark clear"));
    B_Mark = pushButton(P_Markieren, "B_Mark", QStringLiteral("mark"), {184, 6, 70, 20}, kit::uiFont(15),
                        QStringLiteral("Button mark"));
    LE_Selektieren = labeledEdit(P_Markieren, "LE_Selektieren", QStringLiteral("to mark"), {57, 5, 121, 24},
                                 kit::uiFont(15), kit::uiFont(13), 5, QString(),
                                 QStringLiteral("input Number or ASCII to mark"));

    LE_Error = labeledEdit(Empfangen, "LE_Error", QStringLiteral("last Error:"), {414, 429, 190, 16},
                           kit::uiFont(13), kit::uiFont(13), 5, QString(),
                           QStringLiteral("Display of the last error of the transmission"));
    {
        // Field and text in the menu colour, label and its text silver. The
        // field stays disabled, and disabled text is drawn in the grey-text
        // colour, which keeps both readable.
        const QColor grayText(109, 109, 109);
        makeDisplayField(LE_Error, menu);
        // Read after makeDisplayField, so the Base colour set there is kept when the palette is
        // written back.
        QPalette p = LE_Error->palette();
        p.setColor(QPalette::Active, QPalette::Text, menu);
        p.setColor(QPalette::Inactive, QPalette::Text, menu);
        p.setColor(QPalette::Disabled, QPalette::Text, grayText);
        LE_Error->setPalette(p);
        QLabel* label = LE_Error->EditLabel();
        QPalette lp = label->palette();
        lp.setColor(QPalette::Window, silver);
        lp.setColor(QPalette::Active, QPalette::WindowText, silver);
        lp.setColor(QPalette::Inactive, QPalette::WindowText, silver);
        lp.setColor(QPalette::Disabled, QPalette::WindowText, grayText);
        label->setPalette(lp);
        // A label does not paint its Window colour by itself; without this the silver background
        // set above would not show.
        label->setAutoFillBackground(true);
        label->setToolTip(LE_Error->toolTip());
        // Enabling the field would make its text vanish, since enabled text and Base are both
        // (240, 240, 240).
        LE_Error->setEnabled(false);
    }

    Senden = place(new QGroupBox(QStringLiteral(" Output "), this), "Senden", 8, 498, 620, 89);
    Senden->setFont(kit::uiFont(15, true));
    {
        QPalette p = Senden->palette();
        // Child widgets inherit this colour unless they set their own, which is why the loop below
        // gives the labels the window's text colour back.
        p.setColor(QPalette::WindowText, QColor(109, 109, 109)); // the grey-text colour
        Senden->setPalette(p);
    }
    QFont fieldFont = kit::uiFont(15, true);
    LE_Number = labeledEdit(Senden, "LE_Number", QStringLiteral("Number"), {75, 24, 450, 24}, fieldFont,
                            kit::uiFont(13, true), 7, QStringLiteral("100"), QStringLiteral("Input Numbers"));
    LE_Number->setNumbersOnly(true);
    LE_ASCII = labeledEdit(Senden, "LE_ASCII", QStringLiteral("ASCII "), {75, 55, 450, 24}, fieldFont,
                           kit::uiFont(13, true), 7, QStringLiteral("a"), QStringLiteral("Input Characters"));
    for (kit::LabeledEdit* e : {LE_Number, LE_ASCII}) {
        // Black text and labels inside the grey-captioned group.
        QPalette p = e->palette();
        // Disabled is left out, so the fields still look disabled until they are enabled.
        p.setColor(QPalette::Active, QPalette::Text, Qt::black);
        p.setColor(QPalette::Inactive, QPalette::Text, Qt::black);
        e->setPalette(p);
        QPalette lp = e->EditLabel()->palette();
        // Set for all colour groups, Disabled included, so the labels do not turn grey.
        lp.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
        e->EditLabel()->setPalette(lp);
        e->setEnabled(false);
    }
    ButtonNumberSenden = pushButton(Senden, "ButtonNumberSenden", QStringLiteral("Send"), {536, 24, 75, 25},
                                    kit::uiFont(13, true), QStringLiteral("Send input numbers"));
    ButtonASCIISenden = pushButton(Senden, "ButtonASCIISenden", QStringLiteral("Send"), {536, 55, 75, 25},
                                   kit::uiFont(13, true), QStringLiteral("Send input character"));
    ButtonNumberSenden->setAccessibleName(QStringLiteral("Send number"));
    ButtonASCIISenden->setAccessibleName(QStringLiteral("Send characters"));
    ButtonNumberSenden->setEnabled(false);
    ButtonASCIISenden->setEnabled(false);

    Panel2 = place(new kit::Panel(kit::Panel::Flat, this), "Panel2", 155, 605, 473, 38);
    Panel2->setFont(kit::uiFont(11, true));
    kit::setShowHint(Panel2, true);

    const QString ctsHint = QStringLiteral("green - CTS = 0;  red - CTS = 1");
    const QString dsrHint = QStringLiteral("green - DSR = 0;  red - DSR = 1");
    CheckBoxRTS = place(new kit::CheckBox(QStringLiteral("RTS"), Panel2), "CheckBoxRTS", 12, 8, 45, 20);
    CheckBoxRTS->setFont(kit::uiFont(11, true));
    CheckBoxRTS->setToolTip(QStringLiteral(" Set RTS-Line, unchecked RTS = 0;  checked RTS = 1"));
    CheckBoxDTR = place(new kit::CheckBox(QStringLiteral("DTR"), Panel2), "CheckBoxDTR", 125, 8, 45, 20);
    CheckBoxDTR->setFont(kit::uiFont(11, true));
    CheckBoxDTR->setToolTip(QStringLiteral("Set DTR-Line  , unchecked DTR = 0;  checked DTR = 1"));
    LE_RX_Count = labeledEdit<kit::CountField>(Panel2, "LE_RX_Count", QStringLiteral("RX:"), {290, 10, 74, 16},
                                               kit::uiFont(13, true), kit::uiFont(11, true), 3,
                                               QStringLiteral("0"), QStringLiteral("Input counter"));
    LE_TX_Count = labeledEdit<kit::CountField>(Panel2, "LE_TX_Count", QStringLiteral("TX:"), {390, 10, 74, 16},
                                               kit::uiFont(13, true), kit::uiFont(11, true), 3,
                                               QStringLiteral("0"), QStringLiteral("Output counter"));
    // Uses the window's colour, not the panel's, so it follows the palette set in the constructor.
    makeDisplayField(LE_RX_Count, palette().color(QPalette::Window));
    makeDisplayField(LE_TX_Count, palette().color(QPalette::Window));
    // The counters change with every burst: digits need no text shaping. (Like
    // every edit they fill their own background, so they are repainted alone,
    // without the panel and the window beneath them.)
    for (kit::CountField* counter : {LE_RX_Count, LE_TX_Count}) {
        QFont f = counter->font();
        f.setStyleStrategy(QFont::PreferNoShaping);
        counter->setFont(f);
    }
    LE_RX_Count->setAccessibleName(QStringLiteral("RX"));
    LE_TX_Count->setAccessibleName(QStringLiteral("TX"));

    ShapeCTS = place(new kit::Shape(Panel2), "ShapeCTS", 65, 10, 14, 14);
    // Green stands for CTS = 0, as the hint says; the DSR shape below starts the same way.
    ShapeCTS->setBrushColor(QColor(0, 128, 0));
    ShapeCTS->setToolTip(ctsHint);
    ShapeCTS->setAccessibleName(QStringLiteral("CTS"));
    L_CTS = place(new QLabel(QStringLiteral("CTS"), Panel2), "L_CTS", 82, 10, 25, 13);
    L_CTS->setFont(kit::uiFont(11, true));
    L_CTS->setToolTip(ctsHint);
    ShapeDSR = place(new kit::Shape(Panel2), "ShapeDSR", 176, 10, 14, 14);
    ShapeDSR->setBrushColor(QColor(0, 128, 0));
    ShapeDSR->setToolTip(dsrHint);
    ShapeDSR->setAccessibleName(QStringLiteral("DSR"));
    Label4 = place(new QLabel(QStringLiteral("DSR"), Panel2), "Label4", 195, 10, 27, 13);
    Label4->setFont(kit::uiFont(11, true));
    Label4->setToolTip(dsrHint);

    Button_Connect = pushButton(this, "Button_Connect", QStringLiteral("Connect"), {8, 604, 121, 53},
                                kit::uiFont(19, true), QStringLiteral("Button Connect"));

    Panel1 = place(new kit::Panel(kit::Panel::Flat, this), "Panel1", 155, 666, 193, 41);
    ButtonOptionen = pushButton(Panel1, "ButtonOptionen", QStringLiteral("Options"), {6, 6, 73, 25},
                                kit::uiFont(15, true), QStringLiteral("TX- and RX-Options"));
    ButtonPort = pushButton(Panel1, "ButtonPort", QStringLiteral("Port Sett."), {108, 6, 73, 25},
                            kit::uiFont(15, true), QStringLiteral("Com-Port Settings"));

    // A child of the window, not of Empfangen, though it lies within that group's area. It must be
    // created after Empfangen to be stacked above it. It ends at 73 + 366 = 439, just above
    // P_Markieren, which starts at 16 + 429 = 445.
    RE_ASCII_Dec_Hex = place(new ReceiveView(this), "RE_ASCII_Dec_Hex", 15, 73, 604, 366);
    {
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(15);
        RE_ASCII_Dec_Hex->setFont(mono);
        QPalette p = RE_ASCII_Dec_Hex->palette();
        p.setColor(QPalette::Base, cream);
        RE_ASCII_Dec_Hex->setPalette(p);
        RE_ASCII_Dec_Hex->setToolTip(QStringLiteral("Input-Display"));
        RE_ASCII_Dec_Hex->setAccessibleName(QStringLiteral("Input-Display"));
    }

    BitBtn1Schliessen =
        place(new kit::CloseButton(QStringLiteral("Close"), this), "BitBtn1Schliessen", 544, 677, 84, 30);
    BitBtn1Schliessen->setFont(kit::uiFont(15, true));

    StatusBar1 = place(new kit::StatusBar(this), "StatusBar1", 0, 722, 636, 19);
    StatusBar1->setAccessibleName(QStringLiteral("Status"));

    // The fields whose text changes as the program runs: a long failure or
    // a large count is drawn narrower rather than cut.
    for (QLineEdit* shown : {static_cast<QLineEdit*>(LE_Error), static_cast<QLineEdit*>(LE_RX_Count),
                             static_cast<QLineEdit*>(LE_TX_Count)})
        kit::keepFitted(shown);
}

// Runs after createControls, so the starting texts such as "100" and the preset Dec mode are in
// place before a handler is connected and do not trigger one.
void TForm1::bindHandlers() {
    using kit::bindHandler;
    bindHandler(ButtonInfo, &QPushButton::clicked, this, &TForm1::ButtonInfoClick);
    bindHandler(ButtonOptionen, &QPushButton::clicked, this, &TForm1::ButtonOptionenClick);
    bindHandler(Button_Connect, &QPushButton::clicked, this, &TForm1::Button_ConnectClick);
    bindHandler(ButtonPort, &QPushButton::clicked, this, &TForm1::ButtonPortClick);

    bindHandler(&ComPort, &TComPort::OnAfterOpen, this, &TForm1::ComPortAfterOpen);
    bindHandler(&ComPort, &TComPort::OnAfterClose, this, &TForm1::ComPortAfterClose);
    bindHandler(&ComPort, &TComPort::OnError, this, &TForm1::ComPortError);
    bindHandler(&ComPort, &TComPort::OnRxChar, this, &TForm1::ComPortRxChar);
    bindHandler(&ComPort, &TComPort::OnCTSChange, this, &TForm1::ComPortCTSChange);
    bindHandler(&ComPort, &TComPort::OnDSRChange, this, &TForm1::ComPortDSRChange);
    bindHandler(&ComPort, &TComPort::OnPortFailure, this, &TForm1::ComPortFailure);
    bindHandler(&ComPort, &TComPort::OnSettingsFailure, this, &TForm1::ComPortSettingsFailure);

    bindHandler(CheckBoxRTS, &kit::CheckBox::Click, this, &TForm1::CheckBoxRTSClick);
    bindHandler(CheckBoxDTR, &kit::CheckBox::Click, this, &TForm1::CheckBoxDTRClick);

    bindHandler(ButtonLoeschen, &QPushButton::clicked, this, &TForm1::ButtonLoeschenClick);
    bindHandler(RG_ASCII_Dec_Hex, &kit::RadioGroup::Click, this, &TForm1::RG_ASCII_Dec_HexClick);

    bindHandler(B_Mark, &QPushButton::clicked, this, &TForm1::B_MarkClick);
    bindHandler(B_Mark_Clear, &QPushButton::clicked, this, &TForm1::B_Mark_ClearClick);
    bindHandler(LE_Selektieren, &kit::Edit::KeyPress, this, &TForm1::LE_SelektierenKeyPress);

    bindHandler(LE_Number, &kit::Edit::Change, this, &TForm1::LE_NumberChange);
    bindHandler(LE_Number, &kit::Edit::KeyPress, this, &TForm1::LE_NumberKeyPress);
    bindHandler(LE_ASCII, &kit::Edit::Change, this, &TForm1::LE_ASCIIChange);
    bindHandler(LE_ASCII, &kit::Edit::KeyPress, this, &TForm1::LE_ASCIIKeyPress);
    bindHandler(ButtonNumberSenden, &QPushButton::clicked, this, &TForm1::ButtonNumberSendenClick);
    bindHandler(ButtonASCIISenden, &QPushButton::clicked, this, &TForm1::ButtonASCIISendenClick);

    bindHandler(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // Also creates transfers, which the display's context menu dereferences, so it has to run
    // before that menu can open.
    bindCapture();
}

// Spontaneous events come from the window system, for instance when a minimised window is
// restored; skipping them keeps FormShow from reloading the settings then. A show() after a hide()
// does run FormShow again.
void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Once only, so a window shown again stays where the user moved it.
    if (!placed_) {
        // At the designed place, or as far into a smaller screen as it goes.
        placed_ = true;
        kit::placeWithinScreen(this, DesignedPosition);
    }
    // If FormShow throws, the guard reports the failure and the captions are still fitted.
    kit::guarded([this] { FormShow(); });
    // After FormShow has placed the display-mode buttons.
    kit::fitCaptions(this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Starts as false, so a failure thrown in FormClose keeps the window open just as a refused
    // save does.
    bool closes = false;
    kit::guarded([&] { closes = FormClose(); });
    event->setAccepted(closes);
}

// LoadSettings comes first and may throw; the buttons and the status text below are then left as
// they were.
void TForm1::FormShow() {
    LoadSettings();
    // Heights stay as the group gave them.
    const struct { int left, width; } modeButtons[] = {{30, 60}, {150, 50}, {270, 50}};
    // The index follows the group's items: 0 is ASCII at 30, 1 is Dec at 150, 2 is Hex at 270. Hex
    // ends at 320, inside the group's width of 347.
    for (int i = 0; i < 3; ++i) {
        QRadioButton* b = RG_ASCII_Dec_Hex->button(i);
        b->setGeometry(modeButtons[i].left, 13, modeButtons[i].width, b->height());
    }
    // After LoadSettings, so the send buttons are off whatever the load did to them.
    ButtonNumberSenden->setEnabled(false);
    ButtonASCIISenden->setEnabled(false);
    StatusBar1->setPanelText(QStringLiteral("  No serial interface open!"));
}

// The steps are not undone when the save fails: the window stays open with the port closed and the
// waiting ended, while a running log goes on because StopLog was not reached.
bool TForm1::FormClose() {
    // Before the port is closed, as Reconnect could otherwise try the port again while the window
    // is closing.
    StopWaitingForPort();
    ComPort.SetConnected(false);
    if (!SaveSettings())
        return false;
    StopLog(); // the program ends: what waits goes to the file
    return true;
}

namespace {
// show() alone does not bring a window that is already visible to the front, so it is also raised
// and given the focus. The caller does not wait for the window to close.
void bringUp(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
}
} // namespace

void TForm1::ButtonInfoClick() {
    // bringUp calls through the pointer, so Form2 must exist before the button is used; the same
    // holds for FormOpt below.
    bringUp(Form2);
}

void TForm1::ButtonOptionenClick() {
    bringUp(FormOpt);
}

} // namespace quorvel
