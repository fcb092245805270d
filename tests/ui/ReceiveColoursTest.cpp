// Escape sequences in the ASCII display: what is shown, the colour runs beside
// the text, sequences split across bursts, the option off, clearing, copy and
// painting (received colours, marking's red over them).

#include "ui/ReceiveView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quorvel {
namespace {

// Fixes size, font and background so that pixel counts and character positions do not depend on
// the desktop's theme. The near-white base falls into none of the three colour classes that the
// painting test counts.
std::unique_ptr<ReceiveView> asciiView() {
    auto view = std::make_unique<ReceiveView>();
    view->setGeometry(0, 0, 604, 366);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    view->setFont(font);
    QPalette p = view->palette();
    p.setColor(QPalette::Base, QColor(255, 251, 240));
    view->setPalette(p);
    view->setMode(ReceiveMode::Ascii);
    return view;
}

// One call is one burst, so a sequence divided between two calls tests the state kept from one to
// the next. With both flags on, CR LF is stored as a single line break.
void feed(ReceiveView& v, const QByteArray& bytes) {
    v.appendReceived(bytes.constData(), bytes.size(), true, true);
}

// Copies the runs out so that a whole list can be compared at once, which also catches a run too
// many.
std::vector<StyleRuns::Run> runsOf(const ReceiveView& v) {
    std::vector<StyleRuns::Run> out;
    for (size_t i = 0; i < v.styles().size(); ++i)
        out.push_back(v.styles().run(i));
    return out;
}

TextStyle fg(uint8_t index, bool bold = false) {
    TextStyle s;
    s.foreground = AnsiColour::indexed(index);
    s.bold = bold;
    return s;
}

// A run holds the position in the shown text where its style begins, and it lasts until the next
// run. Text that never leaves the default style has no runs at all.
struct Case {
    const char* name;
    std::vector<QByteArray> bursts;
    QString shown;
    std::vector<StyleRuns::Run> runs;
};

TEST(ReceiveColours, SequencesAreTakenOutAndColoursBecomeRunsWhateverTheBursts) {
    TextStyle rgb;
    rgb.foreground = AnsiColour::rgb(1, 2, 3);
    TextStyle bg;
    bg.background = AnsiColour::indexed(4);
    // Positions count shown characters only: in "green then reset" the run back to default starts
    // at 2, right after "ok". Code 91 is the bright form of 31 and gives index 9. Repeating the
    // colour in force, as the line break row does, adds no run. Some literals are broken in two
    // because a hex escape would otherwise swallow a following digit or a letter such as b.
    const Case cases[] = {
        {"plain text", {"abc"}, "abc", {}},
        {"green then reset", {"\x1b[0;32mok\x1b[0m!"}, "ok!", {{0, fg(2)}, {2, TextStyle{}}}},
        {"split inside the sequence", {"a\x1b[3", "1mred"}, "ared", {{1, fg(1)}}},
        {"split after the ESC", {"a\x1b", "[1;34mb"}, "ab", {{1, fg(4, true)}}},
        {"one byte per burst", {"\x1b", "[", "9", "1", "m", "x"}, "x", {{0, fg(9)}}},
        {"256 colours", {"\x1b[38;5;196mz"}, "z", {{0, fg(196)}}},
        {"24-bit colour", {"\x1b[38;2;1;2;3mq"}, "q", {{0, rgb}}},
        {"background", {"\x1b[44m  "}, "  ", {{0, bg}}},
        {"other CSI, OSC and ESC sequences",
         {"\x1b[2J\x1b[Ha\x1b]0;title\x07"
          "b\x1b"
          "7c\x1b[?25l"},
         "abc",
         {}},
        {"OSC split and ended by ST", {"x\x1b]2;ti", "tle\x1b", "\\y"}, "xy", {}},
        {"line breaks keep the colour", {"\x1b[32mone\r\n\x1b[32mtwo"}, "one\ntwo", {{0, fg(2)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each row, since colour and a half-read sequence would carry over into
        // the next.
        auto view = asciiView();
        for (const QByteArray& b : c.bursts)
            feed(*view, b);
        EXPECT_EQ(view->text(), c.shown);
        EXPECT_EQ(runsOf(*view), c.runs);
        view->selectAll();
        view->copy();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.shown) << "copy gives the text without sequences";
    }
}

TEST(ReceiveColours, OffShowsEveryCharacterAndDecModeIsNotInterpreted) {
    auto view = asciiView();
    // Set before the bytes arrive, so they are taken in with the option already off.
    view->setInterpretEscapes(false);
    feed(*view, "\x1b[32mok");
    EXPECT_EQ(view->text(), QStringLiteral("\x1b[32mok"));
    EXPECT_TRUE(view->styles().empty());

    // Dec mode shows the bytes themselves, the option on or off.
    QString decText[2];
    // The flag doubles as the index, so decText[0] is the text with the option off and decText[1]
    // with it on.
    for (bool on : {false, true}) {
        auto dec = asciiView();
        dec->setInterpretEscapes(on);
        dec->setMode(ReceiveMode::Dec);
        feed(*dec, "\x1b[0m");
        decText[on] = dec->text();
        EXPECT_TRUE(dec->styles().empty());
    }
    EXPECT_EQ(decText[1], decText[0]);
    // The sequence is four bytes, ESC, [, 0 and m, and each one's group ends in a blank.
    EXPECT_EQ(decText[1].count(QLatin1Char(' ')), 4) << decText[1].toStdString();
}

TEST(ReceiveColours, ClearingDropsTheRunsAndASequenceUnderWay) {
    auto view = asciiView();
    // Leaves a coloured run and an unfinished sequence behind. If clear() kept the latter, the
    // "2m" that follows would complete it to code 32 and turn "plain" green.
    feed(*view, "\x1b[31mred\x1b[3");
    ASSERT_FALSE(view->styles().empty());
    view->clear();
    EXPECT_TRUE(view->styles().empty());
    feed(*view, "2mplain");
    EXPECT_EQ(view->text(), QStringLiteral("2mplain")) << "the half sequence was dropped";
    EXPECT_TRUE(view->styles().empty()) << "the default style again";
}

// The pens painted: the received green, marking's red over it.
TEST(ReceiveColours, PaintsTheReceivedColourAndMarkingWins) {
    auto view = asciiView();
    feed(*view, "\x1b[32mMMMMMMMMMM\x1b[0mMMMMMMMMMM");
    // Counts the clearly green, red and black pixels of the top 30 pixel rows between two x
    // positions. The blended edges of the letters mostly fall outside the three classes, so the
    // checks ask for more than 20 pixels rather than an exact number.
    auto inkOf = [&](int fromX, int toX) {
        const QImage img = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int green = 0, red = 0, black = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = fromX; x < toX; ++x) {
                const QRgb c = img.pixel(x, y);
                if (qGreen(c) > 90 && qRed(c) < 60 && qBlue(c) < 60)
                    ++green;
                else if (qRed(c) > 160 && qGreen(c) < 100 && qBlue(c) < 100)
                    ++red;
                else if (qRed(c) < 60 && qGreen(c) < 60 && qBlue(c) < 60)
                    ++black;
            }
        return std::array<int, 3>{green, red, black};
    };
    // The left edge of character 10 divides the ten green letters, 0 to 9, from the ten in the
    // default pen.
    const int mid = view->characterRect(10).left();
    const auto before = inkOf(0, mid);
    EXPECT_GT(before[0], 20);
    EXPECT_EQ(before[1], 0);
    const auto after = inkOf(mid, view->characterRect(19).right());
    EXPECT_GT(after[2], 20) << "after the reset the default pen";
    EXPECT_EQ(after[0], 0);

    MarkRanges marks;
    // Covers just the green letters, so the same strip can be measured again.
    marks.add(0, 10);
    view->setMarks(std::move(marks));
    const auto marked = inkOf(0, mid);
    EXPECT_GT(marked[1], 20);
    EXPECT_EQ(marked[0], 0) << "marking's red wins over the received colour";
}

} // namespace
} // namespace quorvel
