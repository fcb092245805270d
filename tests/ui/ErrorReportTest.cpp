// The default error report and the handler guard.

#include "UiTestSupport.h"

#include "core/Failure.h"
#include "ui/kit/ErrorReport.h"
#include "ui/kit/HandlerGuard.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <stdexcept>

namespace quorvel::test {
namespace {

// Checks the way an error takes from a handler to the user. reportError completes the text with a
// period where needed and hands it to the installed sink, or shows a modal message box when there
// is none. ErrorCapture is such a sink and records the texts, while the test of the default box
// installs none and closes the real box through a ModalDriver. The last test emits a signal into a
// handler that throws, and expects bindHandler to turn the exception into a report.
TEST(ErrorReport, PeriodIsAppendedOnlyAfterCharactersAboveThePeriod) {
    // The last character decides: a period is added only if its code is above that of '.', 0x2E.
    // So ')' (0x29), the blank (0x20) and '.' itself get none, while 's' and '/' (0x2F) do. An
    // empty message stays empty.
    struct Case {
        const char* message;
        const char* shown;
    } cases[] = {
        {"Unable to open com port (Error: 2)", "Unable to open com port (Error: 2)"},
        {"Failed to load settings", "Failed to load settings."},
        {"Port Not Open", "Port Not Open."},
        {"ends in a period.", "ends in a period."},
        {"ends in a blank ", "ends in a blank "},
        {"ends in a dash -", "ends in a dash -"},    // '-' is below '.'
        {"ends in a slash /", "ends in a slash /."}, // '/' is above '.'
        {"'2147483648' ist kein gültiger Integerwert", "'2147483648' ist kein gültiger Integerwert."},
        {"ends in ÿ", "ends in ÿ."},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(kit::errorBoxText(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown));
        // A new capture for each case, so the list holds exactly one text.
        ErrorCapture capture;
        kit::reportError(QString::fromUtf8(c.message));
        EXPECT_EQ(capture.texts, QStringList{QString::fromUtf8(c.shown)});
    }
}

TEST(ErrorReport, DefaultBoxIsCriticalWithOneOkTitledAndOwnedByTheActiveWindow) {
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.show();
    owner.activateWindow();
    // Activation goes through the window system and may take a while; the box can only take its
    // parent from the active window once this holds.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &owner; }));

    struct Seen {
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        int buttons = 0;
        QString button;
        QWidget* parent = nullptr;
        QString informative;
    } seen;
    // Set up before reportError, which blocks in the modal box until the click on OK below. The
    // values are copied out while the box is still open.
    ModalDriver driver([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr)
            return false;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.buttons = static_cast<int>(box->buttons().size());
        seen.button = box->buttons().isEmpty() ? QString() : box->buttons().front()->text();
        seen.parent = box->parentWidget();
        seen.informative = box->informativeText();
        box->button(QMessageBox::Ok)->click();
        return true;
    });
    kit::reportError(QStringLiteral("Failed to store settings"),
                     QStringLiteral("/home/u/quorvel.INI: Read-only file system."));
    // Without this, a box that never came would leave seen at its defaults and the checks below
    // would mislead.
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(seen.informative, QStringLiteral("/home/u/quorvel.INI: Read-only file system."));
    EXPECT_EQ(seen.title, QStringLiteral("Quorvel V2.1"));
    EXPECT_EQ(seen.text, QStringLiteral("Failed to store settings."));
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, 1);
    // The label may carry an '&' that marks its shortcut key, depending on the platform.
    EXPECT_EQ(seen.button.remove(QLatin1Char('&')), QStringLiteral("OK"));
    EXPECT_EQ(seen.parent, &owner);
}

TEST(ErrorReport, SinksGetTheInformativeTextAndPlainSinksStillWork) {
    QStringList plain;
    {
        kit::ScopedErrorSink sink([&](const QString& text) { plain << text; });
        ASSERT_TRUE(kit::hasErrorSink());
        kit::reportError(QStringLiteral("Unable to open com port (Error: 13)"), QStringLiteral("details"));
        {
            ErrorCapture detailed; // replaces the plain sink while it lives
            kit::reportError(QStringLiteral("Port Not Open"), QStringLiteral("/dev/ttyUSB0."));
            kit::reportError(QStringLiteral("Failed to load settings"));
            EXPECT_EQ(detailed.texts, (QStringList{"Port Not Open.", "Failed to load settings."}));
            // A report without informative text still adds an empty entry, so both lists keep the
            // same indexes.
            EXPECT_EQ(detailed.informative, (QStringList{"/dev/ttyUSB0.", ""}));
        }
        kit::reportError(QStringLiteral("Port Not Open"));
    }
    // The two reports made inside the inner scope are absent, and the last one shows that the
    // plain sink is back once the capture ends.
    EXPECT_EQ(plain, (QStringList{"Unable to open com port (Error: 13)", "Port Not Open."}));
}

TEST(ErrorReport, ABoxOfItsOwnGetsTheReportsLook) {
    QMessageBox box;
    // Only fills the box in and does not show it, so no driver is needed here.
    kit::setUpErrorBox(box, QStringLiteral("Failed to store settings"), QStringLiteral("why"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Quorvel V2.1"));
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    EXPECT_EQ(box.text(), QStringLiteral("Failed to store settings."));
    EXPECT_EQ(box.informativeText(), QStringLiteral("why"));
}

// A signal source for the guard.
class Source : public QObject {
    Q_OBJECT
signals:
    // moc generates the body of this signal, which is why ErrorReportTest.moc is included at the
    // end.
    void fired(int value);
};

class Target : public QObject {
public:
    QList<int> seen;
    // Notes the value first and its negative last, so seen tells whether the handler ran through:
    // 3 gives {3, -3}, while 1 throws and leaves {1}.
    void failing(int value) {
        seen.append(value);
        if (value == 1)
            throw Failure(QStringLiteral("Unable to open com port (Error: 2)"));
        if (value == 2)
            throw std::runtime_error("standard failure");
        seen.append(-value); // the rest of the handler, after the failure point
    }
};

TEST(HandlerGuard, FailureEndsTheHandlerReachesTheReportAndNothingEscapes) {
    struct Case {
        int value;
        QList<int> seen;
        QStringList reports;
    } cases[] = {
        {0, {0, 0}, {}},
        {1, {1}, {QStringLiteral("Unable to open com port (Error: 2)")}},
        {2, {2}, {QStringLiteral("standard failure.")}},
        {3, {3, -3}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Source source;
        Target target;
        kit::bindHandler(&source, &Source::fired, &target, &Target::failing);
        ErrorCapture capture;
        // Qt does not support exceptions passing through a signal's emission, so the guard has to
        // catch them around the handler.
        EXPECT_NO_THROW(emit source.fired(c.value));
        EXPECT_EQ(target.seen, c.seen);
        EXPECT_EQ(capture.texts, c.reports);
        // The connection still works after a failure.
        emit source.fired(3);
        // Skips what the first emission left and looks only at what the second one added.
        EXPECT_EQ(target.seen.mid(c.seen.size()), (QList<int>{3, -3}));
    }
}

} // namespace
} // namespace quorvel::test

#include "ErrorReportTest.moc"
