// The ASCII display reading UTF-8: what the view shows and paints, where the
// selection, cursor and hit-testing may stop, copy, switching the encoding,
// escape sequences around UTF-8, marking, and the window fed over a pty.

#include "ReceiveTestSupport.h"

#include "Pty.h"
#include "ui/FindBar.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

namespace quorvel::test {
namespace {

std::unique_ptr<ReceiveView> utf8View(TextEncoding encoding = TextEncoding::Utf8) {
    auto view = std::make_unique<ReceiveView>();
    view->setGeometry(0, 0, 604, 366);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    view->setFont(font);
    view->setMode(ReceiveMode::Ascii);
    view->setTextEncoding(encoding);
    return view;
}

void feed(ReceiveView& v, const QByteArray& bytes) {
    v.appendReceived(bytes.constData(), bytes.size(), true, true);
}

QImage shot(ReceiveView& v) {
    v.presentNow();
    return v.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Dark pixels in the columns [fromX, toX) of the first row.
int inkIn(const QImage& img, int fromX, int toX) {
    int ink = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = std::max(0, fromX); x < std::min(img.width(), toX); ++x)
            if (qGray(img.pixel(x, y)) < 128)
                ++ink;
    return ink;
}

const QByteArray kDegrees = "23 \xC2\xB0"
                            "C"; // "23 °C": the degree sign takes positions 3 and 4

// Selection, cursor moves and hit-testing stop only where characters start.
TEST(ReceiveUtf8View, SelectionCursorAndHitsStopAtCharacterStarts) {
    auto view = utf8View();
    feed(*view, kDegrees);
    ASSERT_EQ(view->text(), u"23 °C"_qs);
    ASSERT_EQ(view->length(), 6);

    view->setSelection(0, 4); // inside the degree sign
    EXPECT_EQ(view->selectionEnd(), 3);
    EXPECT_EQ(view->selectedText(), u"23 "_qs);
    view->setSelection(4, 6);
    EXPECT_EQ(view->selectionStart(), 3);
    view->copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"°C"_qs);

    view->setFocus();
    view->setSelection(3, 3);
    QTest::keyClick(view.get(), Qt::Key_Right);
    EXPECT_EQ(view->cursorPosition(), 5) << "one step over both bytes";
    QTest::keyClick(view.get(), Qt::Key_Left);
    EXPECT_EQ(view->cursorPosition(), 3);
    QTest::keyClick(view.get(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(view->selectedText(), u"°"_qs);

    // Every point of the row maps to a character start.
    const QRect degree = view->characterRect(3);
    EXPECT_GT(degree.width(), 2);
    EXPECT_NEAR(view->characterRect(5).left(), degree.right() + 1, 1) << "the C follows the degree sign";
    for (int x = 0; x < view->characterRect(5).right() + 8; ++x) {
        const int64_t pos = view->positionAt(QPoint(x, degree.center().y()));
        EXPECT_NE(pos, 4) << "x " << x;
    }
    EXPECT_EQ(view->positionAt(QPoint(degree.left() + 1, degree.center().y())), 3);
}

// A character below U+0100 read from two UTF-8 bytes is painted exactly as
// the one Latin-1 byte is (C1 controls as their symbol); a character beyond
// Latin-1 gets ink of its own and its further bytes draw nothing.
TEST(ReceiveUtf8View, PaintsDecodedCharacters) {
    struct Same {
        const char* name;
        QByteArray utf8, latin1;
    };
    const Same same[] = {
        {"degree sign", kDegrees, "23 \xB0" "C"},
        {"C1 control as its symbol", "a\xC2\x85" "b\xC2\x9B", "a\x85" "b\x9B"},
    };
    for (const Same& c : same) {
        SCOPED_TRACE(c.name);
        auto utf8 = utf8View();
        auto latin1 = utf8View(TextEncoding::Latin1);
        feed(*utf8, c.utf8);
        feed(*latin1, c.latin1);
        EXPECT_TRUE(shot(*utf8) == shot(*latin1)) << "the same glyphs at the same places";
        EXPECT_EQ(utf8->text(), latin1->text());
    }

    auto euro = utf8View();
    feed(*euro, "\xE2\x82\xAC|");
    const QRect sign = euro->characterRect(0);
    const QRect bar = euro->characterRect(3);
    EXPECT_NEAR(bar.left(), sign.right() + 1, 1) << "the euro sign's own width, then the bar";
    const QImage img = shot(*euro);
    EXPECT_GT(inkIn(img, sign.left(), sign.right() + 1), 10);
    EXPECT_GT(inkIn(img, bar.left(), bar.right() + 1), 3);
    EXPECT_EQ(inkIn(img, bar.right() + 2, img.width()), 0);

    // An unfinished sequence shows nothing until it is completed.
    auto pending = utf8View();
    feed(*pending, "\xE2\x82");
    EXPECT_EQ(inkIn(shot(*pending), 0, 604), 0);
    EXPECT_EQ(pending->model().rowCount(), 0);
    feed(*pending, "\xAC");
    EXPECT_EQ(pending->text(), u"€"_qs);
    EXPECT_GT(inkIn(shot(*pending), 0, 604), 10);
}

TEST(ReceiveUtf8View, SwitchingTheEncodingRereadsTheBytesAndDropsMarks) {
    auto view = utf8View(TextEncoding::Latin1);
    feed(*view, kDegrees);
    EXPECT_EQ(view->text(), u"23 Â°C"_qs);
    MarkRanges marks;
    marks.add(3, 5);
    view->setMarks(std::move(marks));
    view->setSelection(4, 6);
    view->setTextEncoding(TextEncoding::Utf8);
    EXPECT_EQ(view->text(), u"23 °C"_qs);
    EXPECT_TRUE(view->marks().empty());
    EXPECT_EQ(view->selectionStart(), 3) << "the selection moved to a character start";
    view->setTextEncoding(TextEncoding::Latin1);
    EXPECT_EQ(view->text(), u"23 Â°C"_qs);
}

struct EscapeCase {
    const char* name;
    std::vector<QByteArray> bursts;
    QString shown;
};

// With the escape interpreter on, sequences go and UTF-8 around them stays
// whole; 8-bit C1 bytes are continuation bytes here, never a CSI.
const EscapeCase escapeCases[] = {
    {"colour around degrees",
     {"\x1b[32m23 \xC2", "\xB0"
                         "C\x1b[0m"},
     u"23 °C"_qs},
    {"sequence split between", {"\xE2\x82\xAC\x1b[", "1m\xE2\x82", "\xAC"}, u"€€"_qs},
    {"lone 9B is no CSI",
     {"\x9B"
      "31mX"},
     u"\uFFFD31mX"_qs},
    {"C2 9B is the control U+009B",
     {"\xC2\x9B"
      "31mX"},
     u"\u009B31mX"_qs},
};

TEST(ReceiveUtf8View, EscapeSequencesAroundUtf8) {
    for (const auto& c : escapeCases) {
        SCOPED_TRACE(c.name);
        auto view = utf8View();
        for (const QByteArray& b : c.bursts)
            feed(*view, b);
        EXPECT_EQ(view->text(), c.shown);
    }
    auto view = utf8View();
    feed(*view, "a\x1b[31m\xC2\xB0");
    ASSERT_EQ(view->styles().size(), 1u);
    EXPECT_EQ(view->styles().run(0).start, 1) << "the colour starts at the degree sign's first byte";
}

class Utf8Window : public ScriptedReceive {};

TEST_F(Utf8Window, TokenMarksTheBytesOfItsCharacters) {
    FormOpt->RG_Text_Encoding->setItemIndex(1);
    startIn(ReceiveMode::Ascii);
    setLineOptions(true, true);
    deliver("23 \xC2\xB0"
            "C\r\n\xE2\x82\xAC 5 \xC2\xB0"
            "C");
    close();
    EXPECT_EQ(display().text(), u"23 °C\n€ 5 °C"_qs);
    Form1->LE_Selektieren->setText(u"°C"_qs);
    Form1->B_Mark->click();
    EXPECT_EQ(display().marks().toVector(), (std::vector<MarkRange>{{3, 6}, {13, 16}}));
}

// The find bar over UTF-8 text: matches are selected over whole characters.
TEST_F(Utf8Window, FindSelectsWholeCharacters) {
    FormOpt->RG_Text_Encoding->setItemIndex(1);
    startIn(ReceiveMode::Ascii);
    setLineOptions(true, true);
    deliver("\xF0\x9F\x98\x80 23 \xC2\xB0"
            "C, 21 \xC2\xB0"
            "C");
    Form1->ShowFindBar();
    FindBar* bar = Form1->findBar;
    bar->needleEdit->setText(u"°c"_qs);
    bar->matchCaseBox->setChecked(false);
    for (int64_t start : {8, 16, 8}) {
        QSignalSpy done(bar, &FindBar::finished);
        bar->find(TextFind::Direction::Forward);
        if (done.isEmpty()) {
            ASSERT_TRUE(done.wait(5000));
        }
        ASSERT_TRUE(done.last().at(0).toBool());
        EXPECT_EQ(display().selectionStart(), start);
        EXPECT_EQ(display().selectionEnd(), start + 3);
        EXPECT_EQ(display().selectedText(), u"°C"_qs);
    }
}

// The window over a real pty: UTF-8 chosen in the options, the count in bytes.
using PtyUtf8Receive = PtyFormsFixture;

// "23 °C\r\n" is eight bytes: 2, 3, blank, C2 B0, C, CR, LF.
TEST_F(PtyUtf8Receive, DegreesShowAsOneCharacterAndCountEightBytes) {
    FormOpt->RG_Text_Encoding->setItemIndex(1);
    Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Ascii));
    FormOpt->CB_Strings_CR->setChecked(false);
    FormOpt->CB_Strings_LF->setChecked(false);
    // Split inside the degree sign: the two halves may come in two bursts.
    ASSERT_TRUE(pty_.writeAll("23 \xC2"));
    ASSERT_TRUE(waitUntil([&] { return Form1->RxCount == 4; }));
    ASSERT_TRUE(pty_.writeAll("\xB0"
                              "C\r\n"));
    ASSERT_TRUE(waitUntil([&] { return Form1->RxCount == 8; })) << Form1->RxCount;
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->text(), u"23 °C"_qs);
    EXPECT_EQ(Form1->LE_RX_Count->text(), "8");

    // Latin-1 chosen again: the same bytes read one by one.
    FormOpt->RG_Text_Encoding->setItemIndex(0);
    EXPECT_EQ(Form1->RE_ASCII_Dec_Hex->text(), u"23 Â°C"_qs);
    EXPECT_EQ(Form1->RxCount, 8);
}

} // namespace
} // namespace quorvel::test
