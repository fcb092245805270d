#pragma once
// Shared by the receive and marking window tests: the main window on a
// scripted device, opened, with a way to hand it bytes and wait until the
// window has shown them.

#include "UiTestSupport.h"

#include "core/ReceiveRendering.h"
#include "ScriptedDevice.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"

#include <QSignalSpy>
#include <memory>

namespace quorvel::test {

class ScriptedReceive : public FormsFixture {
protected:
    void SetUp() override {
        createForms(std::make_shared<DeviceScript>());
        showMain();
        bursts_ = std::make_unique<QSignalSpy>(&Form1->ComPort, &TComPort::OnRxChar);
        Form1->ComPort.SetPort(QStringLiteral("ttyUSB0"));
        open();
    }

    void open() {
        if (!Form1->ComPort.Connected())
            Form1->Button_Connect->click();
        ASSERT_TRUE(Form1->ComPort.Connected());
    }
    void close() {
        if (Form1->ComPort.Connected())
            Form1->Button_Connect->click();
        ASSERT_FALSE(Form1->ComPort.Connected());
    }

    // Hands the bytes to the line and waits until a burst has taken all of them.
    // The spy connects after the window's handler, so a counted burst has finished.
    void deliver(const QByteArray& bytes) {
        const qsizetype before = bursts_->count();
        script_->receive(bytes.toStdString());
        ASSERT_TRUE(waitUntil([&] {
            return bursts_->count() > before && script_->unread() == 0 && Form1->ComPort.InputCount() == 0;
        })) << "the window never took the bytes";
    }

    // Chooses a display mode and starts from an empty display.
    void startIn(ReceiveMode mode) {
        Form1->RG_ASCII_Dec_Hex->setItemIndex(int(mode));
        Form1->ButtonLoeschen->click();
    }

    void setLineOptions(bool keepCR, bool keepLF) {
        FormOpt->CB_Strings_CR->setChecked(keepCR);
        FormOpt->CB_Strings_LF->setChecked(keepLF);
    }

    ReceiveView& display() { return *Form1->RE_ASCII_Dec_Hex; }
    // The display text with each line break as the CR or LF that made it.
    QByteArray rawText() {
        QByteArray out(display().length(), Qt::Uninitialized);
        display().model().copyText(0, out.size(), out.data(), 0);
        return out;
    }

    std::unique_ptr<QSignalSpy> bursts_;
};

} // namespace quorvel::test
