/*
 * Checks how a single received byte is turned into text in decimal, hex and plain form. One test
 * goes through every byte and setting against independently formatted text, another joins the
 * pieces of four bytes, and the last looks at the length and raw characters written to the
 * caller's buffer.
 */
#include "core/ReceiveRendering.h"

#include <gtest/gtest.h>

using quorvel::ReceiveMode;
using quorvel::renderByte;
using quorvel::renderByteText;

namespace {

// Every byte in every mode and CR/LF setting, against printf and the Latin-1 code points.
TEST(ReceiveRendering, AllBytesAllModes) {
    for (int b = 0; b < 256; ++b) {
        for (int opt = 0; opt < 4; ++opt) {
            // The two low bits of opt give the four combinations: 1 keeps only CR, 2 only LF.
            const bool keepCR = opt & 1, keepLF = opt & 2;
            SCOPED_TRACE(testing::Message() << "byte " << b << " keepCR " << keepCR << " keepLF " << keepLF);
            EXPECT_EQ(renderByteText(uint8_t(b), ReceiveMode::Dec, keepCR, keepLF),
                      QString::asprintf("%.3d ", b));
            EXPECT_EQ(renderByteText(uint8_t(b), ReceiveMode::Hex, keepCR, keepLF),
                      QString::asprintf("%02X ", b));
            // Stays empty for a zero byte in every setting, and for a CR or LF that is not kept.
            // Any other byte becomes the character with the same code.
            QString ascii;
            if (b != 0 && !(b == 0x0D && !keepCR) && !(b == 0x0A && !keepLF))
                ascii = QString(QChar(char16_t(b)));
            EXPECT_EQ(renderByteText(uint8_t(b), ReceiveMode::Ascii, keepCR, keepLF), ascii);
        }
    }
}

// The keep settings drop characters in Ascii only; the Dec and Hex rows show all four bytes
// whatever the settings.
struct FourBytes {
    const char* name;
    ReceiveMode mode;
    bool keepCR, keepLF;
    const char16_t* text;
};

// 0x41 0x0D 0x0A 0xFF in each mode and CR/LF setting.
const FourBytes fourBytes[] = {
    {"ascii neither", ReceiveMode::Ascii, false, false, u"A\u00FF"},
    {"ascii cr", ReceiveMode::Ascii, true, false, u"A\r\u00FF"},
    {"ascii lf", ReceiveMode::Ascii, false, true, u"A\n\u00FF"},
    {"ascii both", ReceiveMode::Ascii, true, true, u"A\r\n\u00FF"},
    {"dec neither", ReceiveMode::Dec, false, false, u"065 013 010 255 "},
    {"dec both", ReceiveMode::Dec, true, true, u"065 013 010 255 "},
    {"dec cr", ReceiveMode::Dec, true, false, u"065 013 010 255 "},
    {"hex neither", ReceiveMode::Hex, false, false, u"41 0D 0A FF "},
    {"hex both", ReceiveMode::Hex, true, true, u"41 0D 0A FF "},
    {"hex lf", ReceiveMode::Hex, false, true, u"41 0D 0A FF "},
};

TEST(ReceiveRendering, FourBytesTable) {
    const uint8_t bytes[] = {0x41, 0x0D, 0x0A, 0xFF};
    for (const auto& c : fourBytes) {
        SCOPED_TRACE(c.name);
        QString text;
        for (uint8_t b : bytes)
            text += renderByteText(b, c.mode, c.keepCR, c.keepLF);
        EXPECT_EQ(text, QString::fromUtf16(c.text));
    }
}

TEST(ReceiveRendering, LengthsAndLatin1Buffer) {
    // Four characters hold the longest form, three decimal digits and a blank. The returned length
    // says how many of them count, so each comparison takes just that many.
    char buf[4];
    EXPECT_EQ(renderByte(7, ReceiveMode::Dec, false, false, buf), 4);
    EXPECT_EQ(QByteArray(buf, 4), "007 ");
    EXPECT_EQ(renderByte(0x0A, ReceiveMode::Hex, false, false, buf), 3);
    EXPECT_EQ(QByteArray(buf, 3), "0A ");
    EXPECT_EQ(renderByte(0xE4, ReceiveMode::Ascii, false, false, buf), 1);
    // Compared as unsigned, since a plain char may be signed and would then turn 0xE4 into a
    // negative number.
    EXPECT_EQ(uint8_t(buf[0]), 0xE4); // ä, no code-page translation
    EXPECT_EQ(renderByte(0x80, ReceiveMode::Ascii, false, false, buf), 1);
    EXPECT_EQ(uint8_t(buf[0]), 0x80); // U+0080, not the euro sign
    // Keeping CR and LF does not bring back a zero byte: its length is still 0.
    EXPECT_EQ(renderByte(0, ReceiveMode::Ascii, true, true, buf), 0);
}

} // namespace
