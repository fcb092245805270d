// Every text of the three windows fits its control: at start, connected to a
// port with a long /dev/serial/by-id name at a high custom rate, with counts
// of many digits, and after the device vanished. Where a text cannot fit, the
// control shows it narrower, shortened with the whole as its tip.

#include "ClippedTexts.h"
#include "UiTestSupport.h"

#include "ScriptedDevice.h"
#include "ui/Info21.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/kit/FittedText.h"

#include <QHelpEvent>
#include <QTest>
#include <QToolTip>

namespace quorvel::test {
namespace {

const QString kLongPort =
    QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");
const QString kSettingsTail =
    QStringLiteral(" - 921600Bd  |  Data: 8  -  Parity: None  -  Stop: 1  |  FlowControl: Hardware");

class NothingClipped : public FormsFixture {
protected:
    void SetUp() override {
        createForms(std::make_shared<DeviceScript>());
        showMain();
        for (QWidget* w : {static_cast<QWidget*>(Form2), static_cast<QWidget*>(FormOpt)}) {
            w->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
        }
    }

    void connectToLongPort() {
        Form1->ComPort.SetPort(kLongPort);
        Form1->ComPort.SetBaudRate(brCustom);
        Form1->ComPort.SetCustomBaudRate(921600);
        Form1->ComPort.SetFlowControl(fcHardware);
        FormOpt->RG_TX_Mode->setItemIndex(0);
        Form1->Button_Connect->click();
        ASSERT_TRUE(Form1->ComPort.Connected()) << errors_->texts.join('|').toStdString();
    }

    // Counts past start - 1 by a byte received and by a string sent.
    void countPast(int64_t start) {
        Form1->RxCount = start - 1;
        script_->receive("x");
        const QString rx = QString::number(start);
        ASSERT_TRUE(waitUntil([&] { return Form1->LE_RX_Count->text() == rx; })) << rx.toStdString();
        Form1->TxCount = start - 3;
        Form1->LE_ASCII->setText(QStringLiteral("abc"));
        Form1->ButtonASCIISenden->click();
        ASSERT_TRUE(waitUntil([&] { return Form1->LE_TX_Count->text() == rx; })) << rx.toStdString();
    }

    static void expectNothingClipped(const char* when) {
        for (QWidget* window : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(FormOpt),
                                static_cast<QWidget*>(Form2)}) {
            const QList<ClippedText> clipped = clippedTexts(window);
            EXPECT_TRUE(clipped.isEmpty()) << when << ", " << window->objectName().toStdString() << ":\n"
                                           << describe(clipped).toStdString();
        }
    }

    // The tip that shows when the pointer rests on w.
    static QString tipShownOver(QWidget* w) {
        QToolTip::hideText();
        if (!waitUntil([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("<an earlier tip stayed>");
        const QPoint global = w->mapToGlobal(w->rect().center());
        QHelpEvent event(QEvent::ToolTip, w->rect().center(), global);
        QCoreApplication::sendEvent(w, &event);
        const QString shown = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        return shown;
    }
};

TEST_F(NothingClipped, AtStartConnectedWithLargeCountsAndAfterTheDeviceVanished) {
    expectNothingClipped("at start");
    connectToLongPort();
    expectNothingClipped("connected to a long port name");
    for (int64_t count : {int64_t{999'999'999}, int64_t{4'294'967'298}, int64_t{99'999'999'999}}) {
        SCOPED_TRACE(count);
        countPast(count);
        expectNothingClipped("with a large count");
    }
    ASSERT_TRUE(FormOpt->CB_Reconnect->isChecked());
    script_->vanish(5);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    ASSERT_EQ(Form1->LE_Error->text(), QStringLiteral("ReadFile function failed (Error: 5)"));
    expectNothingClipped("waiting for the vanished device");
}

// The summary keeps the line settings whole: the port name gives up its
// middle, and the whole summary is the panel's tip, short help or not.
TEST_F(NothingClipped, StatusBarShortensALongPortNameInItsMiddle) {
    connectToLongPort();
    const QString summary = QStringLiteral(" Connected to:  ") + kLongPort + kSettingsTail;
    EXPECT_EQ(Form1->StatusBar1->panelText(), summary);
    const QString shown = Form1->StatusBar1->panel()->text();
    EXPECT_TRUE(shown.startsWith(QStringLiteral(" Connected to:  /dev/serial/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("-port0") + kSettingsTail)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LT(shown.size(), summary.size());
    for (bool shortHelp : {false, true}) {
        SCOPED_TRACE(shortHelp ? "short help on" : "short help off");
        FormOpt->CB_Hilfe->setChecked(shortHelp);
        EXPECT_EQ(tipShownOver(Form1->StatusBar1->panel()), summary);
    }

    // A name that fits is shown as it is, without a tip.
    Form1->Button_Connect->click();
    Form1->ComPort.SetPort(QStringLiteral("/dev/ttyUSB0"));
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    EXPECT_EQ(Form1->StatusBar1->panel()->text(), QStringLiteral(" Connected to:  /dev/ttyUSB0") + kSettingsTail);
    EXPECT_EQ(tipShownOver(Form1->StatusBar1->panel()), QString());
}

// Fields whose text grows keep their character height: a narrower cut of
// their font takes the text in, and a text that fits again gets the
// designed font back.
TEST_F(NothingClipped, GrowingFieldsKeepTheirCharacterHeight) {
    connectToLongPort();
    const QFont counterFont = Form1->LE_RX_Count->font();
    countPast(4'294'967'298);
    EXPECT_EQ(Form1->LE_RX_Count->font().pixelSize(), 13);
    EXPECT_EQ(Form1->LE_TX_Count->font().pixelSize(), 13);
    EXPECT_LT(Form1->LE_RX_Count->font().stretch(), counterFont.stretch());
    Form1->ButtonLoeschen->click();
    EXPECT_EQ(Form1->LE_RX_Count->text(), "0");
    EXPECT_EQ(Form1->LE_RX_Count->font(), counterFont);

    script_->vanish(5);
    ASSERT_TRUE(waitUntil([] { return Form1->WaitingForPort(); }));
    EXPECT_EQ(Form1->LE_Error->font().pixelSize(), 13);
    EXPECT_EQ(kit::fullTextTip(Form1->LE_Error), QString()) << "the whole text is shown";
}

TEST(ElideToFit, ShortensThePieceFirstThenTheEnd) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const QString text = QStringLiteral("Lost /dev/serial/by-id/usb-0123456789abcdef (gone): waiting");
    const QString piece = QStringLiteral("/dev/serial/by-id/usb-0123456789abcdef");
    const int whole = fm.horizontalAdvance(text);
    const int withoutPiece = fm.horizontalAdvance(QStringLiteral("Lost  (gone): waiting"));
    struct Case {
        const char* what;
        int room;
        bool shortened, keepsEnds;
    } cases[] = {
        {"room for all", whole, false, true},
        {"room for half the piece", withoutPiece + (whole - withoutPiece) / 2, true, true},
        {"room for a few letters of the piece", withoutPiece + fm.horizontalAdvance(QStringLiteral("/de")),
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = kit::elideToFit(text, piece, font, c.room);
        EXPECT_LE(fm.horizontalAdvance(shown), c.room) << shown.toStdString();
        EXPECT_EQ(shown != text, c.shortened) << shown.toStdString();
        // Shortening the piece keeps the text's start and end; too little
        // room for the piece cuts the end instead.
        EXPECT_EQ(shown.startsWith(QStringLiteral("Lost /dev/")) && shown.endsWith(QStringLiteral("): waiting")),
                  c.keepsEnds)
            << shown.toStdString();
        if (c.shortened)
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    }
}

} // namespace
} // namespace quorvel::test
