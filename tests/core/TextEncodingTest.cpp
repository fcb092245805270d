/*
 * Checks how text becomes bytes for sending, as Latin-1 or as UTF-8. Latin-1 is all or nothing:
 * firstUnsendable gives the first character that does not fit and its position, unsendableMessage
 * words the refusal, and encodeForSending throws an exception carrying the same character and
 * message. A table of refused texts drives all three together, so that they cannot drift apart.
 * UTF-8 refuses none of those texts, and its output is compared with known bytes, with Qt's
 * encoder and with the receive decoder.
 */
#include "core/TextEncoding.h"
#include "core/Utf8Decoder.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

#include <string>

using quorvel::encodeForSending;
using quorvel::firstUnsendable;
using quorvel::TextEncoding;
using quorvel::UnsendableCharacter;
using quorvel::unsendableMessage;
using quorvel::UnsendableText;

namespace {

std::string hexOf(const QByteArray& b) {
    return b.toHex(' ').toStdString();
}

TEST(TextEncoding, Latin1SendsOneByteACharacter) {
    QString all;
    // Covers U+0000 to U+00FF, the whole Latin-1 range, including the zero character, which must
    // not end the text early.
    for (int c = 0; c < 256; ++c)
        all += QChar(c);
    const QByteArray bytes = encodeForSending(all, TextEncoding::Latin1);
    ASSERT_EQ(bytes.size(), 256);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(uint8_t(bytes[c]), c);
    EXPECT_EQ(encodeForSending(QString(), TextEncoding::Latin1), QByteArray());
}

struct RefusedCase {
    const char* name;
    QString text;
    // The code point and its index in the QString, counted in UTF-16 units. In "ok ✓" the check
    // mark is at 3; a surrogate pair is given as one code point at the index of its first half.
    UnsendableCharacter first;
    QString message;
};

const RefusedCase kRefused[] = {
    {"check mark, which would be XOFF",
     QString::fromUtf8("ok ✓"),
     {0x2713, 3},
     QString::fromUtf8("'✓' (U+2713) cannot be sent as Latin-1; choose UTF-8 as the text encoding under "
                       "Options to send it")},
    {"euro sign, which would be 0xAC",
     QString::fromUtf8("5 €"),
     {0x20AC, 2},
     QString::fromUtf8("'€' (U+20AC) cannot be sent as Latin-1; choose UTF-8 as the text encoding under "
                       "Options to send it")},
    {"first of several",
     QString::fromUtf8("aĀb€"),
     {0x100, 1},
     QString::fromUtf8("'Ā' (U+0100) cannot be sent as Latin-1; choose UTF-8 as the text encoding under "
                       "Options to send it")},
    {"outside the BMP, named whole",
     QString::fromUtf8("x😀"),
     {0x1F600, 1},
     QString::fromUtf8("'😀' (U+1F600) cannot be sent as Latin-1; choose UTF-8 as the text encoding under "
                       "Options to send it")},
    {"lone surrogate, named by its code",
     QString("a") + QChar(0xD83D),
     {0xD83D, 1},
     QString::fromUtf8(
         "(U+D83D) cannot be sent as Latin-1; choose UTF-8 as the text encoding under Options to send it")},
};

class RefusedTable : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedTable, Latin1RefusesTheWholeText) {
    const RefusedCase& c = GetParam();
    EXPECT_EQ(firstUnsendable(c.text, TextEncoding::Latin1), c.first);
    EXPECT_EQ(unsendableMessage(c.first.character), c.message);
    try {
        encodeForSending(c.text, TextEncoding::Latin1);
        // Reached only if nothing was thrown, so text that was sent after all fails the test.
        ADD_FAILURE() << "sent";
    } catch (const UnsendableText& e) {
        EXPECT_EQ(uint32_t(e.character()), uint32_t(c.first.character));
        EXPECT_EQ(e.message(), c.message);
    }
    // Holds for the lone surrogate too: it is replaced when encoding, not refused.
    EXPECT_EQ(firstUnsendable(c.text, TextEncoding::Utf8), std::nullopt) << "UTF-8 carries everything";
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.name;
}

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique.
// "first of several" becomes "first_of_several". The cast to uchar matters because isalnum is
// undefined for negative char values.
std::string caseName(const ::testing::TestParamInfo<RefusedCase>& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(uchar(ch)))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Texts, RefusedTable, ::testing::ValuesIn(kRefused), caseName);

TEST(TextEncoding, Utf8Encodes) {
    EXPECT_EQ(hexOf(encodeForSending(QString::fromUtf8("A✓"), TextEncoding::Utf8)), "41 e2 9c 93");
    EXPECT_EQ(hexOf(encodeForSending(QString::fromUtf8("23 °C"), TextEncoding::Utf8)), "32 33 20 c2 b0 43");
    EXPECT_EQ(hexOf(encodeForSending(QString::fromUtf8("😀"), TextEncoding::Utf8)), "f0 9f 98 80");
    EXPECT_EQ(hexOf(encodeForSending(QString(QChar(0xDC00)) + QLatin1Char('a'), TextEncoding::Utf8)),
              "ef bf bd 61")
        << "a lone surrogate goes out as U+FFFD";
}

// Text of every length class goes out and is read back unchanged by the
// receive decoder, and matches Qt's own encoder.
TEST(TextEncoding, Utf8RoundTripsThroughTheDecoder) {
    QString text;
    // The values sit on both sides of each change in length: 7F/80 goes from one byte to two,
    // 7FF/800 from two to three, FFFF/10000 from three to four. D7FF and E000 border the surrogate
    // range. FFFD is here as a real character, which must come back like the others.
    for (char32_t c : {U'\0', U'A', U'\x7f', U'\x80', U'\xff', U'\x7ff', U'\x800', U'\xd7ff', U'\xe000',
                       U'\xfffd', U'\xffff', U'\x10000', U'\x1f600', U'\x10ffff'})
        text += QString::fromUcs4(&c, 1);
    const QByteArray bytes = encodeForSending(text, TextEncoding::Utf8);
    EXPECT_EQ(bytes, text.toUtf8());
    quorvel::Utf8Decoder d;
    QString back;
    d.decode(bytes, back);
    EXPECT_EQ(back, text);
}

} // namespace
