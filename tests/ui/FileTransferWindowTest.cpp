// File transfers through the window: the menus' entries, a raw send counted
// in TxCount with its progress line and outcome, a text-line send with the
// options window's line ending, a ZMODEM receive that keeps an existing file
// and keeps the protocol out of the display, Cancel, and the settings section.

#include "FarSide.h"
#include "UiTestSupport.h"

#include "core/ReceiveRendering.h"
#include "core/TransferProgress.h"
#include "serial/Transfer.h"
#include "settings/SettingsFile.h"
#include "ui/FileTransfers.h"
#include "ui/Main21.h"
#include "ui/Optionen21.h"
#include "ui/ReceiveView.h"
#include "ui/FileTransferDialogs.h"
#include "ui/TransferBar.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <QDir>
#include <QLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <optional>
#include <unistd.h>

namespace quorvel::test {
namespace {

// Runs sends and receives through the main window while a pseudo terminal plays the serial line,
// and compares what crossed it with the counters, the display, the bar's texts and the settings
// file. The fixture keeps the outcome from the ended signal in result and gathers sentBytes in
// seam. A test starts a transfer, lets waitUntil run until result is filled, and then judges. The
// far end has to be read during a long send, or the line fills up. The last test has no such
// fixture and runs sz on a line of its own.
QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

// The port is connected when a test body begins, so one click on Button_Connect closes it.
class WindowTransfers : public PtyFormsFixture {
protected:
    void SetUp() override {
        // The base comes first: Form1 and its transfers must exist before their signals can be
        // connected.
        PtyFormsFixture::SetUp();
        QObject::connect(Form1->transfers.get(), &FileTransfers::ended,
                         [this](const TransferResult& r) { result = r; });
        // Each piece is appended and nothing here empties seam, so a test with two sends would
        // find both in it.
        QObject::connect(Form1->transfers.get(), &FileTransfers::sentBytes,
                         [this](const QByteArray& b) { seam += b; });
    }
    // A failed write is reported but does not stop the test, because ASSERT macros need a function
    // returning void.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.filePath(name);
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    // Empty until a transfer has ended. A test that runs several must reset it, or the next wait
    // returns at once with the old outcome.
    std::optional<TransferResult> result;
    QByteArray seam;
};

TEST_F(WindowTransfers, TheMenusOfferSendAndReceiveAndCancelWhileOneRuns) {
    QMenu menu;
    Form1->AddCaptureActions(menu);
    const QStringList texts = actionTexts(menu);
    // indexOf gives -1 for a missing entry, so the ASSERT below keeps mid() from working on a
    // wrong start.
    const qsizetype send = texts.indexOf(u"Send file..."_qs);
    ASSERT_GE(send, 0) << texts.join('|').toStdString();
    // Two entries from that place on: this also checks that Receive follows Send directly,
    // separators left out.
    EXPECT_EQ(texts.mid(send, 2), QStringList({u"Send file..."_qs, u"Receive file..."_qs}))
        << texts.join('|').toStdString();

    // The delay per line keeps this short file under way while the menu is built and Cancel is
    // clicked.
    TransferSettings s;
    s.way = TransferWay::TextLines;
    s.lineDelayMs = 50;
    Form1->transfers->startSend(file("slow.txt", "a\nb\nc\nd\n"), s);
    // A second menu is filled, as the texts of the first were taken before the send began.
    QMenu busy;
    Form1->AddCaptureActions(busy);
    const QStringList busyTexts = actionTexts(busy);
    EXPECT_TRUE(busyTexts.contains(u"Cancel transfer"_qs)) << busyTexts.join('|').toStdString();
    EXPECT_FALSE(busyTexts.contains(u"Send file..."_qs)) << busyTexts.join('|').toStdString();
    EXPECT_EQ(Form1->transfers->bar()->button->text(), "Cancel");
    // The click only asks for the end; the outcome comes with the ended signal, hence the wait.
    Form1->transfers->bar()->button->click();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(int(result->end), int(TransferResult::End::Cancelled));
    // Only the beginning is compared, since what follows "after" depends on how far the send got.
    EXPECT_TRUE(Form1->transfers->bar()->text->text().startsWith("Sending slow.txt (Text lines) cancelled after "))
        << Form1->transfers->bar()->text->text().toStdString();
    EXPECT_EQ(Form1->transfers->bar()->button->text(), "Close");
}

TEST_F(WindowTransfers, ARawSendCountsEveryByteAndPassesTheSeam) {
    const QByteArray data = fileBytes(300000, 4);
    // The count is compared as a difference, so bytes sent earlier would not matter.
    const qint64 before = Form1->TxCount;
    TransferSettings s;
    Form1->transfers->startSend(file("fw.bin", data), s);
    EXPECT_TRUE(Form1->transfers->bar()->isVisible());
    // Read as it comes while the window runs: the send goes on between its outcomes.
    QByteArray got;
    // The line holds far less than 300000 bytes, so the send would stall if the master were read
    // only afterwards. The inner loop takes what is there and leaves when read gives 0 or -1,
    // which needs a master that does not block.
    EXPECT_TRUE(waitUntil(
        [&] {
            char buf[65536];
            ssize_t n;
            while ((n = ::read(pty_.master(), buf, sizeof buf)) > 0)
                got.append(buf, n);
            return got.size() >= data.size();
        },
        30000));
    // Compared inside EXPECT_TRUE, so that a mismatch does not print 300000 bytes.
    EXPECT_TRUE(got == data);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(int(result->end), int(TransferResult::End::Done));
    EXPECT_EQ(Form1->TxCount, before + data.size());
    EXPECT_EQ(Form1->LE_TX_Count->text(), QString::number(before + data.size()));
    EXPECT_TRUE(seam == data);
    // 300000 / 1024 is 292.97, shown with one decimal as 293.0 KiB. The time after "in" varies and
    // is left out.
    EXPECT_TRUE(Form1->transfers->bar()->text->text().startsWith("Sent fw.bin: 293.0 KiB in "));
}

// Half-way through a send on a fast line the progress line says what moves,
// how far, the rate and the time left; at the window's size none of it is cut.
TEST_F(WindowTransfers, TheProgressLineShowsItsFiguresInFull) {
    const QByteArray data = fileBytes(100000, 5);
    for (const TransferWay way : {TransferWay::Raw, TransferWay::TextLines}) {
        SCOPED_TRACE(int(way));
        // Without this the second round would see the first round's outcome and not wait for its
        // own.
        result.reset();
        TransferSettings s;
        s.way = way;
        Form1->transfers->startSend(file("firmware.bin", data), s);
        TransferBar* bar = Form1->transfers->bar();
        // The layout is applied now, so that the label has its final width before it is measured.
        bar->layout()->activate();
        // The figures are passed in directly, so the line's length does not depend on how far the
        // real send has come.
        const QString line = progressText(bar->text->text(), 512 * 1024, 3 * 1024 * 1024, 1000);
        EXPECT_LE(bar->text->fontMetrics().horizontalAdvance(line), bar->text->contentsRect().width())
            << line.toStdString();
        // What arrives is thrown away; reading it only lets the send finish before the next round
        // starts.
        ASSERT_TRUE(waitUntil([&] {
            char buf[65536];
            while (::read(pty_.master(), buf, sizeof buf) > 0) {
            }
            return result.has_value();
        }));
    }
}

// The far side answers a cancel with its own cancel sequence (CANs, then
// backspaces), after the transfer has ended: kept out of the display until
// the line is quiet, counted as received.
TEST_F(WindowTransfers, TheFarSidesAnswerToACancelStaysOutOfTheDisplay) {
    // In Hex mode control bytes would show up as digits, so a leak into the display can be seen.
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Hex));
    TransferSettings s;
    s.way = TransferWay::Ymodem;
    Form1->transfers->startSend(file("fw.bin", fileBytes(4096, 3)), s); // no receiver ever asks
    Form1->transfers->cancel();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(int(result->end), int(TransferResult::End::Cancelled));
    const int64_t before = Form1->RxCount;
    // ACK, three CANs and three backspaces: seven bytes with no zero among them, so the
    // constructor, which stops at a zero, takes them all.
    const QByteArray answer("\x06\x18\x18\x18\x08\x08\x08");
    ASSERT_EQ(::write(pty_.master(), answer.constData(), size_t(answer.size())), answer.size());
    // An empty display proves something only once the bytes have been handled, and the counter
    // tells when that is.
    ASSERT_TRUE(waitUntil([&] { return Form1->RxCount == before + answer.size(); }));
    EXPECT_TRUE(Form1->transfers->hearingCancelAnswer());
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->text(), QString());
    // Anything written before the wait is over would be kept out of the display as well.
    ASSERT_TRUE(waitUntil([&] { return !Form1->transfers->hearingCancelAnswer(); }));
    ASSERT_EQ(::write(pty_.master(), "ok", 2), 2);
    // 'o' is 0x6F and 'k' is 0x6B, each shown as two digits and a space. Nothing of the answer
    // stands before them.
    EXPECT_TRUE(waitUntil([&] { return Form1->RE_ASCII_Dec_Hex->text() == u"6F 6B "_qs; }))
        << Form1->RE_ASCII_Dec_Hex->text().toStdString();
}

// A port closed meanwhile: the next connection's first bytes are its own.
TEST_F(WindowTransfers, ClosingThePortEndsTheWaitForACancelsAnswer) {
    TransferSettings s;
    s.way = TransferWay::Ymodem;
    Form1->transfers->startSend(file("fw.bin", fileBytes(4096, 3)), s);
    Form1->transfers->cancel();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    // The wait must be going on here, or the check after the closing would show nothing.
    ASSERT_TRUE(Form1->transfers->hearingCancelAnswer());
    Form1->Button_Connect->click();
    ASSERT_FALSE(Form1->ComPort.Connected());
    EXPECT_FALSE(Form1->transfers->hearingCancelAnswer());
    // No taker is left on the traffic that could claim bytes of the next connection.
    EXPECT_EQ(Form1->traffic.taker(), nullptr);
}

TEST_F(WindowTransfers, TextLinesTakeTheOptionsWindowsEnding) {
    FormOpt->CB_Transmit_CR->setChecked(true);
    FormOpt->CB_Transmit_LF->setChecked(true);
    TransferSettings s;
    s.way = TransferWay::TextLines;
    s.charDelayMs = 1;
    // The file ends its first line with LF alone and its last line not at all. Both go out with CR
    // LF, so 12 bytes become 15.
    Form1->transfers->startSend(file("script.py", "print(1)\nx=2"), s);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(sent(), QByteArray("print(1)\r\nx=2\r\n"));
    EXPECT_EQ(seam, QByteArray("print(1)\r\nx=2\r\n"));
}

TEST_F(WindowTransfers, NeverUsedLeavesTheFileAloneAndAChoiceIsKept) {
    // Saving with untouched transfer settings must not add their section to the file.
    ASSERT_TRUE(Form1->SaveSettings());
    EXPECT_FALSE(readSettingsFile(Form1->IniPath).hasSection(QStringLiteral("Dateiversand")));
    Form1->transfers->settings.way = TransferWay::Ymodem;
    Form1->transfers->settings.lineDelayMs = 20;
    ASSERT_TRUE(Form1->SaveSettings());
    // Read back from the disk, so this checks both the writing and the reading of the section.
    const TransferSettings back = loadTransferSettings(readSettingsFile(Form1->IniPath));
    EXPECT_EQ(back, Form1->transfers->settings);
    // The program's own keys are as they were.
    EXPECT_EQ(readSettingsFile(Form1->IniPath).readString("Optionen", "TX-Mode", "x"), "0");
}

TEST_F(WindowTransfers, AClosedPortStartsNothing) {
    Form1->Button_Connect->click();
    ASSERT_FALSE(Form1->ComPort.Connected());
    // The refusal comes as an exception from the call itself, not as an outcome through ended.
    EXPECT_THROW(Form1->transfers->startSend(file("x", "x"), {}), Failure);
    EXPECT_FALSE(Form1->transfers->busy());
    QMenu menu;
    Form1->AddCaptureActions(menu);
    for (QAction* a : menu.actions()) {
        if (a->text() == "Send file..." || a->text() == "Receive file...") {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
}

// A file dropped on the window opens "Send file" with it; the send goes as chosen there.
TEST_F(WindowTransfers, ADroppedFileIsOfferedForSending) {
    const QString path = file("dropped.txt", "dropped\n");
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    // The event is sent by hand at a point inside the window. A real drop follows only if the
    // enter event was accepted.
    QDragEnterEvent enter(QPoint(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form1, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QString offered;
    // Set up before the drop, because the dialog is modal and has to be answered while it is open.
    // Returning false passes over other widgets; true means the work is done.
    ModalDriver driver([&](QWidget* w) {
        auto* dialog = qobject_cast<SendFileDialog*>(w);
        if (!dialog)
            return false;
        // Copied while the dialog exists, for the comparison after it has closed.
        offered = dialog->fileEdit->text();
        // Chosen by the value stored with the entry, so the order of the list does not matter.
        dialog->wayBox->setCurrentIndex(dialog->wayBox->findData(int(TransferWay::Raw)));
        dialog->buttons->button(QDialogButtonBox::Ok)->click();
        return true;
    });
    QDropEvent drop(QPointF(300, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form1, &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return driver.done(); }));
    EXPECT_EQ(offered, path);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(sent(), QByteArray("dropped\n"));

    // Something that is not one local file is not taken.
    QMimeData text;
    text.setText("just text");
    QDragEnterEvent other(QPoint(300, 300), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form1, &other);
    EXPECT_FALSE(other.isAccepted());
}

// The far side runs sz on a pty of its own.
class WindowReceive : public FormsFixture {};

TEST_F(WindowReceive, AZmodemReceiveKeepsAnExistingFileAndStaysOutOfTheDisplay) {
    FarSide far;
    ASSERT_TRUE(far.ok());
    // This fixture leaves creating the forms and choosing the port to the test, as the port is the
    // far side's own.
    createForms();
    showMain();
    Form1->ComPort.SetPort(far.slavePath());
    Form1->Button_Connect->click();
    ASSERT_TRUE(Form1->ComPort.Connected());
    std::optional<TransferResult> result;
    QObject::connect(Form1->transfers.get(), &FileTransfers::ended, [&](const TransferResult& r) { result = r; });

    const QByteArray data = fileBytes(100000, 8);
    ASSERT_TRUE(writeFile(QDir(far.folder()).filePath("dump.log"), data));
    QTemporaryDir target;
    ASSERT_TRUE(writeFile(QDir(target.path()).filePath("dump.log"), "mine"));
    TransferSettings s;
    s.receiveWay = TransferWay::Zmodem;
    s.receiveFolder = target.path();
    // As on a board: its sz first (its greeting lands in the display), then the receive.
    ASSERT_TRUE(far.run("sz", {"-q", "dump.log"}));
    // The greeting has to be in the display before its length is taken as the mark below.
    ASSERT_TRUE(waitUntil([] { return Form1->RE_ASCII_Dec_Hex->length() > 0; }));
    const int64_t before = Form1->RE_ASCII_Dec_Hex->length();
    const int64_t rxBefore = Form1->traffic.receivedTotal();
    Form1->transfers->startReceive(s);
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 60000));
    EXPECT_EQ(int(result->end), int(TransferResult::End::Done)) << result->message.toStdString();
    // The file already there keeps its contents, and the received one gets a numbered name beside
    // it.
    EXPECT_EQ(readFile(QDir(target.path()).filePath("dump.log")), "mine");
    EXPECT_TRUE(readFile(QDir(target.path()).filePath("dump (1).log")) == data);
    // Nothing else is left in the folder (the program's own folder is gone).
    EXPECT_EQ(QDir(target.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"dump (1).log", "dump.log"}));
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->length(), before);
    // More than the file's size, since the protocol's headers and checks count as received too.
    EXPECT_GT(Form1->traffic.receivedTotal(), rxBefore + data.size());
    EXPECT_EQ(Form1->RxCount, Form1->traffic.receivedTotal());
    // A receiver answers the sender, and those answers count as sent.
    EXPECT_GT(Form1->TxCount, 0);
    EXPECT_TRUE(Form1->transfers->bar()->text->text().startsWith("Received 1 file into "))
        << Form1->transfers->bar()->text->text().toStdString();
}

} // namespace
} // namespace quorvel::test
