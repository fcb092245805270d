#pragma once
// The main window: every control of the window, the port component and the
// send timer, and one handler per event. Handler bodies live in one source
// file per subject:
//   Main21.cpp            construction, FormShow, FormClose, ButtonInfoClick, ButtonOptionenClick
//   Main21Connection.cpp  Button_ConnectClick, ButtonPortClick, ComPortAfterOpen/AfterClose/Error
//   Main21Modem.cpp       CheckBoxRTSClick, CheckBoxDTRClick, ComPortCTSChange, ComPortDSRChange
//   Main21Receive.cpp     ComPortRxChar, ButtonLoeschenClick, RG_ASCII_Dec_HexClick
//   Main21Marking.cpp     B_MarkClick, B_Mark_ClearClick, LE_SelektierenKeyPress
//   Main21Transmit.cpp    the send handlers, Timer1Timer, Gesendete_Zeichen
//   Main21Settings.cpp    LoadSettings, SaveSettings
//   Main21Resize.cpp      SetResizable, and the controls following the window's edges
//
// Every handler is connected through the handler guard (ui/kit/HandlerGuard.h):
// a failure thrown by a handler ends it, reaches the error report and the
// program carries on. Handlers may therefore throw quorvel::Failure freely.

#include "core/Macro.h"
#include "core/SendHistory.h"
#include "serial/ComPort.h"
#include "serial/LogFile.h"
#include "serial/Traffic.h"
#include "settings/LogSettings.h"
#include "settings/SettingsPath.h"
#include "ui/kit/Controls.h"
#include "ui/kit/CountField.h"
#include "ui/kit/EdgeLayout.h"

#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel {

class PortReconnect;
class ReceiveView;
class DisplaySink;
class FindBar;
class ArrivalColumn;
class FileTransfers;
class MacroRunner;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // A null factory gives the termios back-end; tests pass a scripted device.
    explicit TForm1(SerialDeviceFactory factory = nullptr, QWidget* parent = nullptr);
    ~TForm1() override;

    // --- controls directly on the window --------------------------------
    QPushButton* ButtonInfo;
    QGroupBox* Empfangen;
    QGroupBox* Senden;
    kit::Panel* Panel2;
    QPushButton* Button_Connect;
    kit::Panel* Panel1;
    ReceiveView* RE_ASCII_Dec_Hex;
    kit::CloseButton* BitBtn1Schliessen;
    kit::StatusBar* StatusBar1;

    // --- inside Empfangen -----------------------------------------------
    QPushButton* ButtonLoeschen;
    kit::RadioGroup* RG_ASCII_Dec_Hex; // 0 ASCII, 1 Dec, 2 Hex, -1 none
    kit::Panel* P_Markieren;
    kit::LabeledEdit* LE_Error;

    // --- inside P_Markieren ---------------------------------------------
    QPushButton* B_Mark_Clear;
    QPushButton* B_Mark;
    kit::LabeledEdit* LE_Selektieren;

    // --- inside Senden --------------------------------------------------
    kit::LabeledEdit* LE_Number; // digits only from the keyboard
    kit::LabeledEdit* LE_ASCII;
    QPushButton* ButtonNumberSenden;
    QPushButton* ButtonASCIISenden;

    // --- inside Panel2 (hints always shown) ------------------------------
    kit::CheckBox* CheckBoxRTS;
    kit::CheckBox* CheckBoxDTR;
    kit::CountField* LE_RX_Count;
    kit::CountField* LE_TX_Count;
    kit::Shape* ShapeCTS;
    QLabel* L_CTS;
    kit::Shape* ShapeDSR;
    QLabel* Label4;

    // --- inside Panel1 --------------------------------------------------
    QPushButton* ButtonOptionen;
    QPushButton* ButtonPort;

    // --- non-visual -----------------------------------------------------
    TComPort ComPort;
    // The connection's bytes: read in bursts and handed to the display and,
    // while one runs, to the log file.
    Traffic traffic{ComPort};
    std::unique_ptr<DisplaySink> display; // the first sink of traffic
    LogFile log;
    LogSettings logSettings; // the last log's folder and form, kept in the settings file
    QTimer Timer1; // 200 ms, single-shot; armed by a send in mode 2

    // Bytes received since the display was last emptied, and bytes sent; 64
    // bits, as a long flood passes 2 GiB. Shown as plain digits.
    int64_t RxCount = 0;
    int64_t TxCount = 0;

    // The settings file, chosen by the program's entry (or a test) before the
    // window is shown; empty until then, which reads as no file and cannot be
    // saved.
    SettingsLocation IniPath;

    // --- handlers ---------------------------------------------------------
    void FormShow();
    // Returns whether the window may close (false: the settings could not be saved).
    bool FormClose();
    void ButtonInfoClick();
    void ButtonOptionenClick();

    void Button_ConnectClick();
    void ButtonPortClick();
    void ComPortAfterOpen();
    void ComPortAfterClose();
    void ComPortError(quorvel::TComErrors Errors);
    // The device failed while open; the port is closed already. Shown in a
    // box unless the window waits for the device to return.
    void ComPortFailure(const QString& Message);
    // A network port's server refused a setting, or did not answer: the same
    // box as a refusal that a setter raises.
    void ComPortSettingsFailure(const QString& Message);

    // --- waiting for a vanished device (option "Reconnect") ---------------
    // While waiting, the status bar says which port was lost and why.
    bool WaitingForPort() const;
    // Stops waiting; the status bar says the port is closed again.
    void StopWaitingForPort();
    PortReconnect* Reconnect; // tries the port again while waiting

    void CheckBoxRTSClick();
    void CheckBoxDTRClick();
    void ComPortCTSChange(bool OnOff);
    void ComPortDSRChange(bool OnOff);

    void ComPortRxChar(int Count);
    void ButtonLoeschenClick();
    void RG_ASCII_Dec_HexClick();

    void B_MarkClick();
    void B_Mark_ClearClick();
    void LE_SelektierenKeyPress(QChar& Key);

    void LE_NumberChange();
    void LE_NumberKeyPress(QChar& Key);
    void LE_ASCIIChange();
    void LE_ASCIIKeyPress(QChar& Key);
    void ButtonNumberSendenClick();
    void ButtonASCIISendenClick();
    void Timer1Timer();
    void Gesendete_Zeichen();
    // Every send of the window goes out here: queued behind earlier sends
    // through the traffic (its sinks, e.g. a log of sent text, see what went
    // out). Once all of it went out TxCount grows by counted and is shown,
    // and with armTimer Timer1 starts; a failed send reaches the error box; a
    // send that closing the port cut off is dropped uncounted. Raises "Port
    // Not Open" while closed.
    // ended, when given, runs once the send has ended in any way (after a
    // failure's box), told whether all of it went out.
    void SendQueued(QList<QByteArray> parts, qsizetype counted, bool armTimer = false,
                    std::function<void(bool wentOut)> ended = {});

    // --- sends repeated and shown (SendRepeat*.cpp, Main21SentData.cpp) -----
    // The send fields' earlier sends, recalled with Up and Down in transmit mode 1.
    SendHistory NumberHistory;
    SendHistory TextHistory;
    // F1-F12 and the macros window; the runner sends them and repeats them.
    MacroSet Macros;
    MacroRunner* macroRunner = nullptr;
    void MacrosClick();
    // Bytes handed to the port, shown in the receive display when the option
    // "Show sent data in the display" is on (else nothing happens): every send
    // of the window calls it as it queues its bytes (so an echo never shows
    // before them); a file send hands it each chunk it gave the port. RxCount
    // stays; the line limit applies.
    void ShowSent(const QByteArray& bytes);
    // ASCII mode with "Clear when RX-Lines  > ": empties the display when it
    // shows more rows than the limit. Throws the conversion's failure.
    void ApplyLineLimit();

    // --- capture (Main21Capture.cpp) ---------------------------------------
    // Starts logging the connection's bytes to path (a running log is
    // stopped first); throws when the file cannot be opened.
    void StartLog(const QString& path, const LogFile::Options& options);
    void StopLog();
    // The log stopped on a failed write: one box, the connection untouched.
    void LogFailed(const QString& message);
    // Asks for a file and a form, then starts the log.
    void LogToFileClick();
    void SaveDisplayAsClick();
    // The receive display's context menu (right click, menu key).
    void AddCaptureActions(QMenu& menu);
    FindBar* findBar = nullptr;
    void ShowFindBar();
    // Drops a find under way (the display was emptied).
    void CancelFind();
    // The painted column of arrival times left in the display.
    ArrivalColumn* arrivalColumn = nullptr;
    bool ShowArrivalTimes() const;
    void SetShowArrivalTimes(bool on);
    // Sending and receiving files (FileTransfers.h); made with the window.
    std::unique_ptr<FileTransfers> transfers;

    // The settings file: FormShow's first step and FormClose's second.
    // LoadSettings may throw; FormShow then stops there. SaveSettings returns
    // false when the window must stay open.
    void LoadSettings();
    bool SaveSettings();

    // Where the window opens when the screen has room for it.
    static constexpr QPoint DesignedPosition{604, 244};
    // The client area; the window's fixed size, and its least while resizable.
    static constexpr QSize DesignedSize{636, 741};

    // Option "Resizable main window": the window can be resized and
    // maximised, the receive display takes the room beyond the designed size.
    // Off, the window returns to its designed size and layout.
    void SetResizable(bool on);
    bool Resizable() const;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void createControls();
    void bindHandlers();
    void bindCapture();
    void anchorControls();
    void placeFindBar();

    std::unique_ptr<kit::EdgeLayout> edges_; // who follows which edge as the window grows

    bool placed_ = false; // placed on the screen at the first showing
};

extern TForm1* Form1;

// The status bar's text while connected.
QString connectionSummary(const PortSettings& s);
// The status bar's text while waiting for a vanished port to return; message
// is the component's failure message.
QString waitingForPortText(const QString& port, const QString& message);
// The second part of an error box about the port: the device, the system's
// words for the error and a hint.
QString portFailureDetails(const QString& port, const QString& message);

} // namespace quorvel
