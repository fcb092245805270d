// Marking with the real windows: the mark field, the buttons, Enter, and the
// colours going with the next received byte.

#include "ReceiveTestSupport.h"

#include <QTest>

namespace quorvel {
void PrintTo(const MarkRange& r, std::ostream* os) {
    *os << '[' << r.start << ',' << r.end << ')';
}
} // namespace quorvel

namespace quorvel::test {
namespace {

class Marking : public ScriptedReceive {
protected:
    // Receives the bytes in the mode (CR and LF kept), then closes the port so
    // the mark panel works.
    void showReceived(ReceiveMode mode, const QByteArray& bytes) {
        open();
        startIn(mode);
        setLineOptions(true, true);
        deliver(bytes);
        close();
        ASSERT_TRUE(Form1->P_Markieren->isEnabled());
    }
    // Types into the mark field as a user does.
    void typeField(const QString& text) {
        Form1->LE_Selektieren->clear();
        QTest::keyClicks(Form1->LE_Selektieren, text);
    }
    std::vector<MarkRange> red() { return display().marks().toVector(); }
};

struct MarkCase {
    const char* name;
    ReceiveMode mode;
    QByteArray received;
    const char* typed;
    std::vector<MarkRange> red;
};

const MarkCase markCases[] = {
    {"dec 065", ReceiveMode::Dec, "ABA", "065", {{0, 3}, {8, 11}}}, // 065 066 065
    {"dec 65 inside groups", ReceiveMode::Dec, "ABA", "65", {{1, 3}, {9, 11}}},
    {"dec 065,1 each its own length", ReceiveMode::Dec, "A\r", "065,1", {{0, 3}, {5, 6}}}, // 065 013
    {"dec three spellings", ReceiveMode::Dec, "AB", "065 , 066", {{0, 3}, {4, 7}}},
    {"hex 0d typed becomes 0D", ReceiveMode::Hex, "\rA\r", "0d", {{0, 2}, {6, 8}}}, // 0D 41 0D
    {"ascii b with a line break between", ReceiveMode::Ascii, "ab\r\nab", "b", {{1, 2}, {4, 5}}},
    {"ascii quoted blank takes the line breaks too",
     ReceiveMode::Ascii,
     "a b\r\nc",
     "\" \"",
     {{1, 2}, {3, 4}}},
    {"ascii AA in AAA", ReceiveMode::Ascii, "AAA", "AA", {{0, 3}}},
    {"ascii case-sensitive", ReceiveMode::Ascii, "aAa", "A", {{1, 2}}},
    {"missing token", ReceiveMode::Ascii, "abc", "x", {}},
};

TEST_F(Marking, CasesThroughTheMarkButton) {
    for (const auto& c : markCases) {
        SCOPED_TRACE(c.name);
        showReceived(c.mode, c.received);
        typeField(c.typed);
        Form1->B_Mark->click();
        EXPECT_EQ(red(), c.red) << display().text().toStdString();
    }
}

TEST_F(Marking, EnterMarksAndStillReachesTheField) {
    showReceived(ReceiveMode::Ascii, "xyx");
    typeField("x");
    QSignalSpy returned(Form1->LE_Selektieren, &QLineEdit::returnPressed);
    QTest::keyClick(Form1->LE_Selektieren, Qt::Key_Return);
    EXPECT_EQ(red(), (std::vector<MarkRange>{{0, 1}, {2, 3}}));
    EXPECT_EQ(returned.count(), 1);
    EXPECT_EQ(Form1->LE_Selektieren->text(), "x");
}

TEST_F(Marking, SecondMarkingEmptyFieldAndClearMark) {
    showReceived(ReceiveMode::Ascii, "abcabc");
    typeField("a");
    Form1->B_Mark->click();
    EXPECT_EQ(red(), (std::vector<MarkRange>{{0, 1}, {3, 4}}));
    // A second marking turns the first token's marks black first.
    typeField("c");
    Form1->B_Mark->click();
    EXPECT_EQ(red(), (std::vector<MarkRange>{{2, 3}, {5, 6}}));
    // An empty field changes nothing, by button or by Enter.
    typeField("");
    Form1->B_Mark->click();
    QTest::keyClick(Form1->LE_Selektieren, Qt::Key_Return);
    EXPECT_EQ(red(), (std::vector<MarkRange>{{2, 3}, {5, 6}}));
    // Clear mark turns everything black, with or without field text.
    Form1->B_Mark_Clear->click();
    EXPECT_TRUE(red().empty());
    typeField("\",\"");
    Form1->B_Mark->click(); // a token that does not occur
    EXPECT_TRUE(red().empty());
}

TEST_F(Marking, ColoursGoWithTheNextReceivedByte) {
    showReceived(ReceiveMode::Dec, "AB");
    typeField("065");
    Form1->B_Mark->click();
    ASSERT_FALSE(red().empty());
    open(); // the colours stay until data arrives
    EXPECT_FALSE(red().empty());
    deliver("C");
    EXPECT_TRUE(red().empty());
    EXPECT_EQ(display().text(), "065 066 067 ");
}

TEST_F(Marking, ColoursGoWithClearAndModeSwitch) {
    struct Change {
        const char* name;
        void (*act)();
    };
    const Change changes[] = {
        {"clear input", [] { Form1->ButtonLoeschen->click(); }},
        {"mode switch", [] { Form1->RG_ASCII_Dec_Hex->setItemIndex(int(ReceiveMode::Hex)); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.name);
        showReceived(ReceiveMode::Dec, "AB");
        typeField("0");
        Form1->B_Mark->click();
        ASSERT_FALSE(red().empty());
        c.act();
        EXPECT_TRUE(red().empty());
    }
}

} // namespace
} // namespace quorvel::test
