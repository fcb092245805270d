// The window's warning when the receive store cannot use its cache folder:
// one non-blocking box per run, naming the folder and the reason, and the
// display keeps every byte in memory.

#include "ReceiveTestSupport.h"

#include "core/ReceiveStore.h"

#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

namespace quorvel::test {
namespace {

class SpillWarningWindow : public ScriptedReceive {
protected:
    void SetUp() override {
        ScriptedReceive::SetUp();
        saved_ = ReceiveStore::defaultSpillPolicy();
        ReceiveStore::rearmSpillWarning();
    }
    void TearDown() override {
        ReceiveStore::setDefaultSpillPolicy(saved_);
        ReceiveStore::rearmSpillWarning();
        ScriptedReceive::TearDown();
    }
    QList<QMessageBox*> boxes() {
        QList<QMessageBox*> out;
        for (QMessageBox* box : Form1->findChildren<QMessageBox*>(QStringLiteral("SpillWarning")))
            if (box->isVisible())
                out << box;
        return out;
    }
    SpillPolicy saved_;
};

TEST_F(SpillWarningWindow, OneBoxPerRunNamingFolderAndReasonAndNoByteLost) {
    QTemporaryDir cache;
    QFile plain(cache.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QString folder = cache.filePath("plain/quorvel");                    // its parent is a regular file
    ReceiveStore::setDefaultSpillPolicy(SpillPolicy{0, folder.toStdString()}); // the first chunk already

    startIn(ReceiveMode::Hex);
    deliver("\x01\x02");
    ASSERT_TRUE(waitUntil([&] { return !boxes().isEmpty(); }));
    QMessageBox* box = boxes().front();
    EXPECT_TRUE(box->text().contains(folder));
    EXPECT_TRUE(box->text().contains(QString::fromLocal8Bit(std::strerror(ENOTDIR))));
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_FALSE(box->isModal() && box->windowModality() == Qt::ApplicationModal);
    EXPECT_EQ(display().text(), u"01 02 "_qs);

    // Emptied and filled again, the store fails again, but the run has been told.
    box->accept();
    Form1->ButtonLoeschen->click();
    deliver("\x03");
    deliver("\x04");
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes().isEmpty());
    EXPECT_EQ(display().text(), u"03 04 "_qs);
    EXPECT_EQ(Form1->LE_RX_Count->text(), u"2"_qs);
}

} // namespace
} // namespace quorvel::test
