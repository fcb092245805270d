// Capture through the window: raw and text logs against a pty flood (the file
// holds every byte across clears and mode switches), a log that fails on a
// full disk, find in each display mode, the context menu's entries and the
// log settings in the settings file.

#include "ReceiveTestSupport.h"
#include "SmallTmpfs.h"

#include "serial/LogFile.h"
#include "settings/SettingsFile.h"
#include "ui/ArrivalColumn.h"
#include "ui/DisplaySink.h"
#include "ui/FindBar.h"
#include "ui/LogDialog.h"
#include "ui/kit/ErrorReport.h"
#include "ui/kit/HandlerGuard.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <thread>

namespace quorvel::test {
namespace {

// Fills n bytes with a repeatable sequence. 131 is odd, so each block of 256 indices holds every
// byte value once, and i / 256 shifts the next block by one: with seed 0, index 0 gives 0, index 1
// gives 131 and index 256 gives 1. The sequence therefore repeats only after 65536 bytes, so a
// lost 256-byte block would show.
QByteArray pattern(qsizetype n, int seed) {
    QByteArray data(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        data[i] = char((i * 131 + i / 256 + seed) & 0xFF);
    return data;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PtyCapture : public PtyFormsFixture {
protected:
    // Writes the bytes from a thread and waits until the window has read them all.
    void flood(const QByteArray& data) {
        // The target is read before the writer starts, or bytes already counted would be added
        // twice and the wait would run to its end.
        const int64_t target = Form1->traffic.receivedTotal() + data.size();
        // The write needs its own thread: a pty buffers only a little, so a large write blocks
        // until the window reads, and the window reads only while waitUntil runs the event loop
        // here.
        std::thread writer([&] { pty_.writeAll(data, 60000); });
        const bool arrived = waitUntil([&] { return Form1->traffic.receivedTotal() == target; }, 60000);
        // Joined before the assertion, because a failed ASSERT returns at once and destroying a
        // thread that is still joinable ends the process. The assertion leaves only this helper;
        // the calling test goes on.
        writer.join();
        ASSERT_TRUE(arrived) << Form1->traffic.receivedTotal() << " of " << target;
    }

};

// Two floods of 1 MiB and one of 300000 bytes go through while the display is limited to 50 lines,
// cleared by the button and switched from Ascii to Hex. The log must be the three parts joined,
// 2397152 bytes, whatever became of the display.
TEST_F(PtyCapture, RawLogHoldsEveryByteAcrossClearModeSwitchAndLineLimit) {
    const QString path = dir_.filePath(QStringLiteral("raw.log"));
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Ascii));
    FormOpt->CB_Clear_RX_Lines->setChecked(true);
    FormOpt->E_max_RX_Lines->setText(QStringLiteral("50"));
    Form1->StartLog(path, {LogForm::Raw, false, false});
    EXPECT_TRUE(Form1->windowTitle().contains(path));

    const QByteArray first = pattern(1 << 20, 0), second = pattern(1 << 20, 7), third = pattern(300000, 3);
    flood(first);
    Form1->ButtonLoeschen->click();
    flood(second);
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Hex));
    // The line limit is still on, so the check below also expects it not to empty the Hex display
    // during this flood.
    flood(third);
    // The display keeps only what came after the switch; the log keeps it all.
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->model().storedBytes(), third.size());
    Form1->StopLog();
    EXPECT_EQ(Form1->windowTitle(), kit::applicationTitle());
    const QByteArray logged = fileBytes(path);
    EXPECT_EQ(logged.size(), first.size() + second.size() + third.size());
    // Compared as a bool, since EXPECT_EQ would print megabytes on a mismatch.
    EXPECT_TRUE(logged == first + second + third);
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(u'|').toStdString();
}

// Checks the text log by taking it apart again: each line must carry a stamp, stamps must not go
// back, one line must be the sent text, and the rest joined must equal what was received. The
// display is in Dec mode throughout, so the log has to hold the characters themselves and not the
// groups shown.
TEST_F(PtyCapture, TextLogStampsEachLineAndMarksSentText) {
    const QString path = dir_.filePath(QStringLiteral("text.log"));
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Dec));
    Form1->StartLog(path, {LogForm::Text, false, true});

    QByteArray received;
    for (int i = 0; i < 400; ++i)
        received += "line " + QByteArray::number(i) + (i % 3 == 0 ? "\r\n" : "\n");
    flood(received.left(5000));
    Form1->LE_ASCII->setText(QStringLiteral("hello"));
    // With neither CR nor LF appended, the sent text is just the five bytes of hello, which both
    // the total and the read from the pty rely on.
    FormOpt->CB_Transmit_CR->setChecked(false);
    FormOpt->CB_Transmit_LF->setChecked(false);
    Form1->ButtonASCIISenden->click();
    ASSERT_TRUE(waitUntil([] { return Form1->traffic.sentTotal() == 5; }));
    EXPECT_EQ(pty_.readExactly(5), "hello");
    Form1->ButtonLoeschen->click();
    flood(received.mid(5000));
    Form1->StopLog();

    const QList<QByteArray> lines = fileBytes(path).split('\n');
    const QRegularExpression stamp(QStringLiteral(R"(^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (.*)$)"));
    QByteArray rebuilt;
    QString lastTime;
    int sentLines = 0;
    for (const QByteArray& line : lines) {
        if (line.isEmpty())
            continue;
        const auto m = stamp.match(QString::fromLatin1(line));
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        // The stamps have a fixed width and run from year to millisecond, so comparing them as
        // strings orders them by time. The empty start value sorts before a stamp.
        EXPECT_LE(lastTime, m.captured(1)) << "times go back";
        lastTime = m.captured(1);
        const QByteArray rest = m.captured(2).toLatin1();
        // Received lines begin with the word line, so this prefix can only come from the log's
        // mark for sent text.
        if (rest.startsWith("> ")) {
            EXPECT_EQ(rest, "> hello");
            ++sentLines;
            continue;
        }
        rebuilt += rest;
    }
    EXPECT_EQ(sentLines, 1);
    // Without stamps and line ends, what came is what is in the file.
    QByteArray bare = received;
    bare.replace("\r", "").replace("\n", "");
    EXPECT_TRUE(rebuilt.replace("\r", "") == bare);
}

// A small tmpfs fills up: one box names the file and the reason, the title
// drops the log, the connection stays open and the display goes on.
TEST_F(PtyCapture, AFullDiskStopsTheLogWithOneBox) {
    // 64 KiB hold an eighth of the 512 KiB flood below, so the log has to run out of space in the
    // middle of it. The object must live as long as the log uses the file, as its destructor
    // detaches the mount.
    const SmallTmpfs small(dir_.filePath(QStringLiteral("small")), "64k");
    if (!small.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.why().toStdString();
    const QString mountPoint = small.path();

    const QString path = mountPoint + QStringLiteral("/full.log");
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Hex));
    Form1->StartLog(path, {LogForm::Raw, false, false});
    flood(pattern(512 * 1024, 1));
    ASSERT_TRUE(waitUntil([&] { return !errors_->texts.isEmpty(); }));
    // Data after the failure: it must still be read and shown, and it must not bring a second box.
    // The events run next give a late one the chance to appear before the count.
    flood(pattern(64 * 1024, 2));
    QCoreApplication::processEvents();
    ASSERT_EQ(errors_->texts.size(), 1) << errors_->texts.join(u'|').toStdString();
    EXPECT_TRUE(errors_->texts[0].contains(path)) << errors_->texts[0].toStdString();
    EXPECT_TRUE(errors_->texts[0].contains(QStringLiteral("No space left on device")))
        << errors_->texts[0].toStdString();
    EXPECT_FALSE(Form1->log.isRunning());
    EXPECT_EQ(Form1->windowTitle(), kit::applicationTitle());
    EXPECT_TRUE(Form1->ComPort.Connected());
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->model().storedBytes(), 576 * 1024);
}

// --- find -------------------------------------------------------------------

class CaptureFind : public ScriptedReceive {
protected:
    // Runs one search to its end and says whether it found a match.
    bool find(const QString& needle, bool matchCase, TextFind::Direction direction) {
        Form1->ShowFindBar();
        FindBar* bar = Form1->findBar;
        bar->needleEdit->setText(needle);
        bar->matchCaseBox->setChecked(matchCase);
        // The spy has to exist before find(), as a short search can finish inside the call.
        // Waiting would then be for a second signal that never comes, hence the check for an empty
        // spy first.
        QSignalSpy done(bar, &FindBar::finished);
        bar->find(direction);
        if (done.isEmpty()) {
            EXPECT_TRUE(done.wait(5000));
        }
        return !done.isEmpty() && done.last().at(0).toBool();
    }
};

// One search: the bytes are shown in the mode, and start is the expected match position counted in
// characters of the display text, not in received bytes.
struct FindCase {
    const char* name;
    ReceiveMode mode;
    QByteArray bytes;
    QString needle;
    bool matchCase;
    int64_t start; // -1: not found
};

// A Dec group takes four characters and a Hex group three, blank included: AB shows as 065 066, so
// 066 starts at 4, and the second Hex group starts at 3. Hex digits are shown in capitals, which
// is why ab is not found with matched case. The CR LF after the 11 characters of Hello World
// counts as one position, giving 12.
const FindCase findCases[] = {
    {"ascii any case", ReceiveMode::Ascii, "Hello World\r\nhello world", u"WORLD"_qs, false, 6},
    {"ascii match case", ReceiveMode::Ascii, "Hello World\r\nhello world", u"hello"_qs, true, 12},
    {"ascii absent", ReceiveMode::Ascii, "Hello World", u"WORLD"_qs, true, -1},
    {"across a line break", ReceiveMode::Ascii, "ab\ncd", u"b\nc"_qs, true, 1},
    {"dec", ReceiveMode::Dec, "AB", u"066"_qs, false, 4},
    {"hex any case", ReceiveMode::Hex, "\x01\xab", u"ab"_qs, false, 3},
    {"hex match case", ReceiveMode::Hex, "\x01\xab", u"ab"_qs, true, -1},
};

TEST_F(CaptureFind, FindsInEachMode) {
    setLineOptions(false, true);
    for (const FindCase& c : findCases) {
        SCOPED_TRACE(c.name);
        startIn(c.mode);
        deliver(c.bytes);
        // A search goes on from the selection, so each case puts it at the top first. The match
        // found then becomes the selection, which the checks below read.
        display().setSelection(0, 0);
        const bool found = find(c.needle, c.matchCase, TextFind::Direction::Forward);
        EXPECT_EQ(found, c.start >= 0);
        if (c.start >= 0) {
            EXPECT_EQ(display().selectionStart(), c.start);
            EXPECT_EQ(display().selectionEnd(), c.start + c.needle.size());
        }
    }
}

// The matches lie at 0, 3 and 6. From the empty selection at 0 the match at 0 itself counts; once
// it is selected, the next search moves past it to 3. Going back gives 0, and from there, with
// nothing before it, 6.
TEST_F(CaptureFind, NextAndPreviousStepThroughMatchesAndWrap) {
    startIn(ReceiveMode::Ascii);
    deliver("x1 x2 x3");
    display().setSelection(0, 0);
    ASSERT_TRUE(find(u"x"_qs, true, TextFind::Direction::Forward));
    EXPECT_EQ(display().selectionStart(), 0);
    ASSERT_TRUE(find(u"x"_qs, true, TextFind::Direction::Forward));
    EXPECT_EQ(display().selectionStart(), 3);
    ASSERT_TRUE(find(u"x"_qs, true, TextFind::Direction::Backward));
    EXPECT_EQ(display().selectionStart(), 0);
    ASSERT_TRUE(find(u"x"_qs, true, TextFind::Direction::Backward));
    EXPECT_EQ(display().selectionStart(), 6) << "wraps to the end";
    // The display marks nothing for a find: marking stays as it was.
    EXPECT_TRUE(display().marks().empty());
}

// 600000 bytes make 2400000 characters in Dec mode, and as A shows as 065 there is no 999 in them,
// so no hit can end the search early. find() must return with the search still running, and
// clearing the display must then end it.
TEST_F(CaptureFind, ClearDropsASearchUnderWay) {
    startIn(ReceiveMode::Dec);
    for (int i = 0; i < 20; ++i)
        deliver(QByteArray(30000, 'A'));
    Form1->ShowFindBar();
    FindBar* bar = Form1->findBar;
    bar->needleEdit->setText(u"999"_qs);
    bar->find(TextFind::Direction::Forward);
    ASSERT_TRUE(bar->searching()) << "a display this size is searched in steps";
    Form1->ButtonLoeschen->click();
    EXPECT_FALSE(bar->searching());
}

// A long search tells how far it is in the bar's status, then its result.
TEST_F(CaptureFind, LongSearchShowsItsProgress) {
    startIn(ReceiveMode::Dec);
    for (int i = 0; i < 20; ++i)
        deliver(QByteArray(30000, 'A'));
    Form1->ShowFindBar();
    FindBar* bar = Form1->findBar;
    bar->setProgressAfter(0);
    bar->needleEdit->setText(u"999"_qs);
    QSignalSpy done(bar, &FindBar::finished);
    bar->find(TextFind::Direction::Forward);
    ASSERT_TRUE(bar->searching());
    const QRegularExpression progress(u"^Searching\\.\\.\\. ([0-9]+)%$"_qs);
    QStringList seen;
    // Samples the status on each turn of the event loop and keeps it only when it changed. The
    // text is read before searching() is asked, so the turn that ends the wait also records the
    // result.
    ASSERT_TRUE(waitUntil([&] {
        if (seen.isEmpty() || seen.last() != bar->status->text())
            seen << bar->status->text();
        return !bar->searching();
    }, 60'000));
    EXPECT_EQ(bar->status->text(), u"Not found"_qs);
    int last = -1;
    // Leaves out the last entry, the result. As equal neighbours were not recorded, the
    // percentages must rise strictly, and the start value of -1 lets the first be 0.
    for (const QString& s : seen.mid(0, seen.size() - 1)) {
        const auto m = progress.match(s);
        ASSERT_TRUE(m.hasMatch()) << s.toStdString();
        EXPECT_GT(m.captured(1).toInt(), last);
        EXPECT_LE(m.captured(1).toInt(), 100);
        last = m.captured(1).toInt();
    }
    EXPECT_GE(seen.size(), 2) << "steps that show how far they are, then the result";
}

// --- arrival column -----------------------------------------------------------

TEST_F(CaptureFind, ArrivalColumnShowsEachRowsFirstTimeAndChangesNothingElse) {
    // A clock the test moves by hand: the lambda reads now by reference, so adding 1234 between
    // the deliveries puts the second one 1234 ms later.
    int64_t now = 1'700'000'000'000;
    Form1->traffic.setClock([&] { return now; });
    setLineOptions(false, true);
    startIn(ReceiveMode::Ascii);
    // The second row is split over both deliveries: sec comes first, ond later. The rows first,
    // second and third then start at 0, 6 and 13, as each line break takes one position.
    deliver("first\nsec");
    now += 1234;
    deliver("ond\nthird");
    MarkRanges marks;
    marks.add(0, 3);
    display().setMarks(marks);
    display().setSelection(2, 9);
    const QString text = display().text();
    const int64_t lines = display().displayedLineCount();
    const int64_t firstRow = display().firstVisibleRow();

    Form1->SetShowArrivalTimes(true);
    ASSERT_TRUE(Form1->ShowArrivalTimes());
    display().presentNow();
    QCoreApplication::processEvents();
    EXPECT_EQ(display().text(), text);
    EXPECT_EQ(display().displayedLineCount(), lines);
    EXPECT_EQ(display().firstVisibleRow(), firstRow);
    EXPECT_EQ(display().selectedText(), text.mid(2, 7));
    EXPECT_TRUE(display().marks() == marks);

    const auto labels = Form1->arrivalColumn->labels();
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].pos, 0);
    EXPECT_EQ(labels[0].text, ArrivalTimes::clockText(now - 1234));
    EXPECT_EQ(labels[1].pos, 6) << "the second row began in the first burst";
    EXPECT_EQ(labels[1].text, ArrivalTimes::clockText(now - 1234));
    EXPECT_EQ(labels[2].pos, 13);
    EXPECT_EQ(labels[2].text, ArrivalTimes::clockText(now));

    // Emptied with the display.
    Form1->ButtonLoeschen->click();
    EXPECT_TRUE(Form1->arrivalColumn->labels().empty());
    Form1->SetShowArrivalTimes(false);
    EXPECT_FALSE(Form1->ShowArrivalTimes());
}

// The column stands beside the display's viewport, not in it: rows that
// arrive, and a scroll, must repaint it too, or new rows stand without a time.
TEST_F(CaptureFind, ArrivalColumnIsRepaintedWhenRowsArriveAndWhenScrolled) {
    setLineOptions(false, true);
    startIn(ReceiveMode::Ascii);
    deliver("first\n");
    Form1->SetShowArrivalTimes(true);
    display().presentNow();
    QCoreApplication::processEvents();
    // Counting starts after the column's first paint has been processed, so only repaints from
    // here on are seen.
    EventCounter counter(Form1->arrivalColumn, QEvent::Paint);

    deliver("second\n");
    display().presentNow();
    EXPECT_TRUE(waitUntil([&] { return counter.count > 0; })) << "no repaint after new rows";
    // The empty row after the last line feed gets no label: two lines, two labels.
    EXPECT_EQ(Form1->arrivalColumn->labels().size(), 2u);

    QByteArray many;
    for (int i = 0; i < 100; ++i)
        many += "line\n";
    deliver(many);
    display().presentNow();
    QCoreApplication::processEvents();
    // The new rows themselves cause paints; those are run first and the count set back, so what
    // follows can come only from the scroll.
    counter.count = 0;
    display().verticalScrollBar()->setValue(0);
    display().presentNow();
    EXPECT_TRUE(waitUntil([&] { return counter.count > 0; })) << "no repaint after a scroll";
}

// Wrapped text with the column shown: the text moves right of the column
// and wraps at the narrower width, nothing of it lies under the column or
// past the right edge, each label stands at its row's start, and the text,
// marks, selection and the line count of the line limit are what they were.
TEST_F(CaptureFind, ArrivalColumnMakesRoomAndTheLineCountStays) {
    int64_t now = 1'700'000'000'000;
    Form1->traffic.setClock([&] { return now += 25; });
    setLineOptions(false, true);
    startIn(ReceiveMode::Ascii);
    for (int line = 0; line < 40; ++line) {
        QByteArray words;
        for (int w = 0; w < 12 + line % 7; ++w)
            words += "word" + QByteArray::number(line * 100 + w) + (w % 5 == 4 ? "\t" : " ");
        deliver(words + "\n");
    }
    MarkRanges marks;
    marks.add(10, 30);
    marks.add(700, 760);
    display().setMarks(marks);
    display().setSelection(120, 2500);
    const QString text = display().text();
    const QString selected = display().selectedText();
    // Two counts that must part: displayedLineCount() is the one the line limit uses and stays,
    // while layoutRowCount() follows the width shown and grows with the column.
    const int64_t lines = display().displayedLineCount();
    const int64_t fullRows = display().model().layoutRowCount();
    ASSERT_GT(lines, 60) << "the lines must wrap for this test to mean anything";

    // The display stands at its end after the deliveries, so that case comes first; the second
    // pass scrolls to position 1500. Both start without the column, as the end of the loop hides
    // it again.
    for (bool bottom : {true, false}) {
        SCOPED_TRACE(bottom ? "scrolled to the end" : "scrolled to the middle");
        if (!bottom)
            display().ensureVisible(1500);
        // The top row is remembered by the text position it starts at, because row numbers change
        // when the text wraps anew. The later check looks up which row holds that position now.
        const int64_t topPosition = display().model().row(display().firstVisibleRow()).start;
        Form1->SetShowArrivalTimes(true);
        display().presentNow();
        QCoreApplication::processEvents();
        ArrivalColumn* column = Form1->arrivalColumn;
        const QRect columnRect = column->geometry();
        ASSERT_GT(columnRect.width(), 40);

        EXPECT_EQ(display().text(), text);
        EXPECT_TRUE(display().marks() == marks);
        EXPECT_EQ(display().selectedText(), selected);
        EXPECT_EQ(display().displayedLineCount(), lines);
        EXPECT_GT(display().model().layoutRowCount(), fullRows) << "rows are shown narrower";
        EXPECT_EQ(display().shownRowWidth(), display().rowWidth() - columnRect.width());
        if (bottom) {
            EXPECT_EQ(display().verticalScrollBar()->value(), display().verticalScrollBar()->maximum());
        } else {
            EXPECT_EQ(display().model().row(display().firstVisibleRow()).start,
                      display().model().row(display().model().rowOfPosition(topPosition)).start)
                << "the row at the top stays at the top";
        }

        const auto labels = column->labels();
        ASSERT_FALSE(labels.empty());
        const QWidget* vp = display().viewport();
        const int64_t first = display().firstVisibleRow();
        for (size_t i = 0; i < labels.size(); ++i) {
            SCOPED_TRACE(i);
            const ReceiveText::Row row = display().model().row(first + int64_t(i));
            EXPECT_EQ(labels[i].pos, row.start);
            // characterRect() gives viewport coordinates while the column lies beside the
            // viewport, so positions are mapped to the display before the two are compared.
            const QRect start = display().characterRect(row.start);
            EXPECT_EQ(labels[i].y, start.top());
            EXPECT_GT(vp->mapTo(&display(), start.topLeft()).x(), columnRect.right())
                << "text under the column";
            EXPECT_EQ(vp->mapTo(&display(), QPoint(0, labels[i].y)).y(),
                      column->mapTo(&display(), QPoint(0, labels[i].y)).y())
                << "the label is not on its row";
            for (int64_t p = row.start; p < row.end; ++p) {
                // Only characters that show must fit: a blank or tab at the end of a row may hang
                // over the edge.
                if (!isBlankChar(display().model().charAt(p))) {
                    ASSERT_LE(display().characterRect(p).right(), vp->width()) << "cut off at " << p;
                }
            }
            // The way back: the point in the middle of a row's first character must lead to that
            // character, so looking up a point has to allow for the moved text as well.
            EXPECT_EQ(display().positionAt(QPoint(display().characterRect(row.start).center())), row.start);
        }

        Form1->SetShowArrivalTimes(false);
        EXPECT_EQ(display().model().layoutRowCount(), fullRows);
        EXPECT_EQ(display().displayedLineCount(), lines);
        EXPECT_EQ(display().leftColumnWidth(), 0);
    }
}

// The line limit counts rows at the full width while the column is shown:
// a text of n full-width rows (and more, narrower, shown rows) is kept under
// a limit of n and emptied under a limit of n - 1.
TEST_F(CaptureFind, ArrivalColumnLeavesTheLineLimitAtTheFullWidth) {
    setLineOptions(false, true);
    startIn(ReceiveMode::Ascii);
    // Lines that fill most of a full-width row: one row each without the
    // column, two beside it.
    Form1->SetShowArrivalTimes(true);
    // The narrower width is known only while the column is shown, so it is shown for the
    // measurement alone.
    const int shownWidth = display().shownRowWidth();
    Form1->SetShowArrivalTimes(false);
    const QFontMetricsF fm(display().font());
    QByteArray line;
    // Grows the line until it is at least 8 pixels wider than the space beside the column; the
    // assertion below makes sure it still fits a full row with 8 to spare. Such a line takes one
    // row without the column and two with it.
    while (fm.horizontalAdvance(QString::fromLatin1(line)) < shownWidth + 8)
        line += "ab ";
    ASSERT_LT(fm.horizontalAdvance(QString::fromLatin1(line)), display().rowWidth() - 8);
    const QByteArray text = (line + '\n').repeated(12);
    deliver(text);
    const int64_t fullRows = display().displayedLineCount();
    ASSERT_EQ(fullRows, 12);
    Form1->SetShowArrivalTimes(true);
    ASSERT_EQ(display().displayedLineCount(), fullRows);
    // 2 * 12 + 1 = 25: two rows for each line and the empty row after the last line feed, which
    // displayedLineCount() leaves out.
    ASSERT_EQ(display().model().layoutRowCount(), 2 * fullRows + 1)
        << "each line wraps once beside the column";

    FormOpt->CB_Clear_RX_Lines->setChecked(true);
    // With a limit of 12 the text stays although 24 narrower rows are shown, and with 11 it is
    // emptied. A count of the shown rows would empty it in both cases.
    for (int64_t limit : {fullRows, fullRows - 1}) {
        SCOPED_TRACE(limit);
        Form1->ButtonLoeschen->click();
        FormOpt->E_max_RX_Lines->setText(QString::number(limit));
        deliver(text);
        if (limit == fullRows) {
            EXPECT_EQ(Form1->RxCount, text.size());
            EXPECT_EQ(display().text(), QString::fromLatin1(text));
        } else {
            EXPECT_LT(Form1->RxCount, text.size()) << "the limit never emptied the display";
        }
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(u'|').toStdString();
}

// --- menu and settings ------------------------------------------------------

QStringList actionTexts(const QMenu& menu) {
    QStringList texts;
    for (QAction* a : menu.actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

TEST_F(CaptureFind, MenuOffersLogOrStopByTheLogsState) {
    QMenu idle;
    Form1->AddCaptureActions(idle);
    EXPECT_EQ(actionTexts(idle),
              QStringList({u"Find..."_qs, u"Save display as..."_qs, u"Log to file..."_qs, u"Show arrival times"_qs,
                           u"Send file..."_qs, u"Receive file..."_qs, u"Macros..."_qs, u"Plot..."_qs,
                           u"Share port..."_qs}));
    Form1->StartLog(dir_.filePath(QStringLiteral("m.log")), {});
    QMenu running;
    Form1->AddCaptureActions(running);
    EXPECT_TRUE(actionTexts(running).contains(u"Stop logging"_qs));
    // This index counts separators, which actionTexts() leaves out, so an entry or separator added
    // further up the menu moves it.
    running.actions()[3]->trigger(); // Stop logging
    EXPECT_FALSE(Form1->log.isRunning());
}

TEST_F(CaptureFind, LogSettingsAreKeptButNoLogStartsByItself) {
    // Never used: the file gets no section for it.
    ASSERT_TRUE(Form1->SaveSettings());
    EXPECT_FALSE(readSettingsFile(Form1->IniPath).hasSection(QStringLiteral("Mitschnitt")));
    Form1->logSettings = {dir_.path(), LogForm::Raw, true, false, {}};
    // The log runs while the settings are saved, which is the case where a later load might start
    // one by itself.
    Form1->StartLog(dir_.filePath(QStringLiteral("k.log")), {});
    ASSERT_TRUE(Form1->SaveSettings());
    const IniFile ini = readSettingsFile(Form1->IniPath);
    EXPECT_EQ(loadLogSettings(ini), Form1->logSettings);
    // Wiped in memory, so what the checks below see can come only from the file.
    Form1->logSettings = {};
    Form1->StopLog();
    Form1->LoadSettings();
    EXPECT_EQ(Form1->logSettings.form, LogForm::Raw);
    EXPECT_EQ(Form1->logSettings.folder, dir_.path());
    EXPECT_FALSE(Form1->log.isRunning());
}

TEST_F(CaptureFind, LogDialogStartsTheChosenLog) {
    const QString path = dir_.filePath(QStringLiteral("d.log"));
    // LogToFileClick() returns only once its dialog is closed, so the driver that fills it in has
    // to be in place before the call. The callback returns false for a window of another kind and
    // true once it has dealt with its own; done() afterwards tells whether that happened.
    ModalDriver driver([&](QWidget* w) {
        auto* dialog = qobject_cast<LogDialog*>(w);
        if (!dialog)
            return false;
        dialog->pathEdit->setText(path);
        dialog->rawButton->setChecked(true);
        dialog->replaceButton->setChecked(true);
        dialog->accept();
        return true;
    });
    Form1->LogToFileClick();
    ASSERT_TRUE(driver.done());
    ASSERT_TRUE(Form1->log.isRunning());
    EXPECT_EQ(Form1->log.path(), path);
    EXPECT_EQ(Form1->log.options().form, LogForm::Raw);
    EXPECT_FALSE(Form1->log.options().append);
    EXPECT_EQ(Form1->logSettings.folder, dir_.path());
    startIn(ReceiveMode::Hex);
    // The length is given because the zero byte would otherwise end the literal. A raw log must
    // keep that byte, whatever the display mode.
    deliver(QByteArray("a\x00\xff", 3));
    Form1->StopLog();
    EXPECT_EQ(fileBytes(path), QByteArray("a\x00\xff", 3));
}

// The dialog opens on the file of the last log, also after a restart.
TEST_F(CaptureFind, LogDialogOffersTheLastLogsFileAgain) {
    const QString path = dir_.filePath(QStringLiteral("bench run.log"));
    auto offered = [] {
        QString shown;
        ModalDriver driver([&](QWidget* w) {
            auto* dialog = qobject_cast<LogDialog*>(w);
            if (!dialog)
                return false;
            shown = dialog->pathEdit->text();
            dialog->reject();
            return true;
        });
        Form1->LogToFileClick();
        EXPECT_TRUE(driver.done());
        return shown;
    };
    EXPECT_EQ(offered(), QString()) << "no log yet";
    ModalDriver driver([&](QWidget* w) {
        auto* dialog = qobject_cast<LogDialog*>(w);
        if (!dialog)
            return false;
        dialog->pathEdit->setText(path);
        dialog->accept();
        return true;
    });
    Form1->LogToFileClick();
    ASSERT_TRUE(driver.done());
    Form1->StopLog();
    EXPECT_EQ(offered(), path);
    ASSERT_TRUE(Form1->SaveSettings());
    Form1->logSettings = {};
    Form1->LoadSettings();
    EXPECT_EQ(offered(), path) << "read back from the settings file";
}

// "Replace the file" asks before emptying a file that holds something; the
// question's default (Return) is No, which leaves the file, the settings and
// the log as they were and the dialog open.
struct ReplaceCase {
    const char* name;
    QByteArray existing; // null: no file
    bool replace;
    bool asked;
    int answerKey; // Qt::Key_Return takes the default; 0 clicks Yes
    bool started;
    QByteArray after; // the file's content once the log ran or was refused
};

// An empty literal makes a QByteArray that is empty but not null, so that case creates a file of
// zero bytes, while QByteArray() creates none. Where no question is expected, answerKey has no
// effect.
const ReplaceCase replaceCases[] = {
    {"replace, default answer", "kept", true, true, Qt::Key_Return, false, "kept"},
    {"replace, escape", "kept", true, true, Qt::Key_Escape, false, "kept"},
    {"replace, yes", "kept", true, true, 0, true, "new"},
    {"replace an empty file", "", true, false, 0, true, "new"},
    {"replace no file", QByteArray(), true, false, 0, true, "new"},
    {"append", "kept", false, false, 0, true, "keptnew"},
};

TEST_F(CaptureFind, ReplacingANonEmptyLogFileAsksFirst) {
    for (const ReplaceCase& c : replaceCases) {
        SCOPED_TRACE(c.name);
        const QString path =
            dir_.filePath(QStringLiteral("%1.log").arg(QString::fromLatin1(c.name).remove(u' ')));
        if (!c.existing.isNull()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.existing);
        }
        const LogSettings before = Form1->logSettings;
        QString question;
        bool stillOpen = false;
        std::unique_ptr<ModalDriver> answer;
        ModalDriver driver([&](QWidget* w) {
            auto* dialog = qobject_cast<LogDialog*>(w);
            if (!dialog)
                return false;
            dialog->pathEdit->setText(path);
            dialog->rawButton->setChecked(true);
            (c.replace ? dialog->replaceButton : dialog->appendButton)->setChecked(true);
            // The question box opens within the click on OK, and that click returns only after the
            // box is answered. The second driver is therefore set up just before it.
            answer = std::make_unique<ModalDriver>(
                [&](QWidget* box) {
                    auto* m = qobject_cast<QMessageBox*>(box);
                    if (!m)
                        return false;
                    question = m->text();
                    if (c.answerKey)
                        QTest::keyClick(m, Qt::Key(c.answerKey));
                    else
                        m->button(QMessageBox::Yes)->click();
                    return true;
                },
                1000);
            dialog->findChild<QPushButton*>(QStringLiteral("LogOk"))->click();
            // Read right after the click: a refusal leaves the dialog visible, while an accepted
            // log has closed it.
            stillOpen = dialog->isVisible();
            return true; // the driver closes a dialog left open
        });
        Form1->LogToFileClick();
        ASSERT_TRUE(driver.done());
        EXPECT_EQ(answer->done(), c.asked);
        if (c.asked) {
            EXPECT_EQ(question, LogDialog::replaceQuestion(path));
        }
        EXPECT_EQ(stillOpen, !c.started);
        ASSERT_EQ(Form1->log.isRunning(), c.started);
        if (c.started) {
            // Hands three bytes to the log directly, so the file shows whether it was emptied or
            // appended to: new or keptnew.
            Form1->log.received("new", 3, 0);
            Form1->StopLog();
        } else {
            EXPECT_EQ(Form1->logSettings, before) << "a refused log keeps nothing";
        }
        EXPECT_EQ(fileBytes(path), c.after);
        answer.reset(); // its watch must not outlive this case
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(u'|').toStdString();
}

// Runs "Save display as..." with the file and, when given, the file type picked in its dialog.
void saveDisplayAs(const QString& path, const QString& fileType = {}) {
    ModalDriver driver([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog)
            return false;
        if (!fileType.isEmpty()) {
            EXPECT_TRUE(dialog->nameFilters().contains(fileType))
                << dialog->nameFilters().join(u'|').toStdString();
            dialog->selectNameFilter(fileType);
        }
        dialog->selectFile(path);
        dialog->setOption(QFileDialog::DontConfirmOverwrite); // the dialog's own question is not ours to test
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
        return true;
    });
    kit::guarded([] { Form1->SaveDisplayAsClick(); }); // as the menu runs it
    EXPECT_TRUE(driver.done());
}

TEST_F(CaptureFind, SaveDisplayWritesTheTextAsShownInUtf8) {
    setLineOptions(false, true);
    for (ReceiveMode mode : {ReceiveMode::Ascii, ReceiveMode::Hex}) {
        SCOPED_TRACE(int(mode));
        startIn(mode);
        // 0xFF is no valid UTF-8 by itself, so in Ascii mode the file is right only if the shown
        // character was encoded, not the byte copied.
        deliver("A\xff\nB");
        const QString path = dir_.filePath(QStringLiteral("shown%1.txt").arg(int(mode)));
        saveDisplayAs(path);
        EXPECT_EQ(QString::fromUtf8(fileBytes(path)), display().text());
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(u'|').toStdString();
}

// A name typed without an ending is saved as text with ".txt"; the received
// bytes and a name with its own ending are saved under the name as typed.
TEST_F(CaptureFind, SaveDisplayAddsTxtToANameWithoutAnEnding) {
    struct NameCase {
        ReceiveMode mode;
        const char* typed;
        const char* fileType; // empty: the dialog's first
        const char* saved;
    };
    const NameCase cases[] = {
        {ReceiveMode::Ascii, "plain", "", "plain.txt"},
        {ReceiveMode::Ascii, "notes.log", "", "notes.log"},
        {ReceiveMode::Hex, "shown", "Text as shown (*.txt)", "shown.txt"},
        {ReceiveMode::Hex, "bytes", "Received bytes (*)", "bytes"},
        {ReceiveMode::Dec, "back", "Received bytes (*)", "back"},
        {ReceiveMode::Dec, "again", "Text as shown (*.txt)", "again.txt"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.typed);
        startIn(c.mode);
        deliver("ok");
        saveDisplayAs(dir_.filePath(QString::fromLatin1(c.typed)), QString::fromLatin1(c.fileType));
        const QString saved = dir_.filePath(QString::fromLatin1(c.saved));
        EXPECT_TRUE(QFileInfo(saved).isFile())
            << QDir(dir_.path()).entryList(QDir::Files).join(u' ').toStdString();
        // The ending must be added to the name and not lead to a second file under the name as
        // typed.
        if (QString::fromLatin1(c.saved) != QString::fromLatin1(c.typed)) {
            EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QString::fromLatin1(c.typed))));
        }
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(u'|').toStdString();
}

// In Dec and Hex mode the file type chooses between the groups as shown and
// the bytes they stand for.
TEST_F(CaptureFind, SaveDisplayInDecAndHexOffersTheReceivedBytes) {
    // Holds each byte value once, so control characters, the zero byte and values above 127 have
    // to come back from the groups too.
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    for (ReceiveMode mode : {ReceiveMode::Dec, ReceiveMode::Hex}) {
        SCOPED_TRACE(int(mode));
        startIn(mode);
        deliver(all.left(100));
        deliver(all.mid(100));
        const QString raw = dir_.filePath(QStringLiteral("raw%1.bin").arg(int(mode)));
        saveDisplayAs(raw, u"Received bytes (*)"_qs);
        EXPECT_TRUE(fileBytes(raw) == all) << fileBytes(raw).toHex().toStdString();
        const QString shown = dir_.filePath(QStringLiteral("shown%1.txt").arg(int(mode)));
        saveDisplayAs(shown, u"Text as shown (*.txt)"_qs);
        EXPECT_EQ(QString::fromUtf8(fileBytes(shown)), display().text());
        // A group is three decimal or two hex digits and a blank: 1024 characters in Dec mode, 768
        // in Hex.
        EXPECT_EQ(fileBytes(shown).size(), 256 * (mode == ReceiveMode::Dec ? 4 : 3));
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(u'|').toStdString();
}

// Sent data shown in the display is part of the text as shown, but not of
// the received bytes.
TEST_F(CaptureFind, SavedReceivedBytesLeaveSentDataOut) {
    FormOpt->CB_Show_Sent->setChecked(true);
    for (ReceiveMode mode : {ReceiveMode::Dec, ReceiveMode::Hex}) {
        SCOPED_TRACE(int(mode));
        startIn(mode);
        Form1->ShowSent("<");
        deliver("ab");
        Form1->ShowSent("XY");
        deliver("cd");
        Form1->ShowSent(">");
        const QString raw = dir_.filePath(QStringLiteral("rx%1.bin").arg(int(mode)));
        saveDisplayAs(raw, u"Received bytes (*)"_qs);
        EXPECT_EQ(fileBytes(raw), QByteArray("abcd"));
        const QString shown = dir_.filePath(QStringLiteral("all%1.txt").arg(int(mode)));
        saveDisplayAs(shown, u"Text as shown (*.txt)"_qs);
        EXPECT_EQ(QString::fromUtf8(fileBytes(shown)), display().text());
        // Eight bytes are shown, four sent and four received, and sent ones take groups of the
        // same size: 32 or 24 characters.
        EXPECT_EQ(fileBytes(shown).size(), 8 * (mode == ReceiveMode::Dec ? 4 : 3));
    }
    EXPECT_TRUE(errors_->texts.isEmpty()) << errors_->texts.join(u'|').toStdString();
}

// A save that does not fit: one box with the file and the reason, the file
// that was there untouched, the display as it was.
TEST_F(CaptureFind, AFailedSaveReportsOnceAndChangesNothing) {
    // Neither form fits into 16 KiB: the bytes need 64 KiB, and as Hex text three times that, 192
    // KiB.
    const SmallTmpfs small(dir_.filePath(QStringLiteral("small")), "16k");
    if (!small.ok())
        GTEST_SKIP() << "cannot mount a tmpfs here: " << small.why().toStdString();
    const QString mountPoint = small.path();
    const QString path = mountPoint + QStringLiteral("/kept.bin");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    startIn(ReceiveMode::Hex);
    deliver(pattern(64 * 1024, 5));
    const QString text = display().text();
    for (const QString& fileType : {u"Received bytes (*)"_qs, u"Text as shown (*.txt)"_qs}) {
        SCOPED_TRACE(fileType.toStdString());
        errors_->texts.clear();
        saveDisplayAs(path, fileType);
        ASSERT_EQ(errors_->texts.size(), 1) << errors_->texts.join(u'|').toStdString();
        EXPECT_TRUE(errors_->texts[0].contains(path)) << errors_->texts[0].toStdString();
        EXPECT_TRUE(errors_->texts[0].contains(QStringLiteral("No space left on device")))
            << errors_->texts[0].toStdString();
        EXPECT_EQ(fileBytes(path), "old");
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files), QStringList{u"kept.bin"_qs})
            << "nothing left behind";
    }
    EXPECT_EQ(display().text(), text);
    EXPECT_EQ(Form1->RxCount, 64 * 1024);
}

} // namespace
} // namespace quorvel::test
