/*
 * Decodes raw bytes into plot values in each number form and checks that the cutting of the stream
 * does not matter. One decoder is fed burst after burst, adds its values to the same vector and
 * keeps an incomplete value until the next call.
 */
#include "core/PlotBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using quorvel::PlotByteDecoder;
using quorvel::PlotByteForm;

namespace {

struct BytesCase {
    const char* name;
    PlotByteForm form;
    std::vector<unsigned char> bytes;
    std::vector<double> values;
};

// The same bytes differ by form: 0x00 0x80 in little-endian order is 32768 unsigned and -32768
// signed.
const BytesCase bytesCases[] = {
    {"u8 every value", PlotByteForm::U8, {0x00, 0x01, 0x7F, 0x80, 0xFF}, {0, 1, 127, 128, 255}},
    {"u16 LE", PlotByteForm::U16LE, {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80}, {0x1234, 65535, 32768}},
    {"s16 LE",
     PlotByteForm::S16LE,
     {0x34, 0x12, 0xFF, 0xFF, 0x00, 0x80, 0xFF, 0x7F},
     {0x1234, -1, -32768, 32767}},
    {"u16 BE", PlotByteForm::U16BE, {0x12, 0x34, 0xFF, 0xFF, 0x80, 0x00}, {0x1234, 65535, 32768}},
    {"s16 BE",
     PlotByteForm::S16BE,
     {0x12, 0x34, 0xFF, 0xFE, 0x80, 0x00, 0x7F, 0xFF},
     {0x1234, -2, -32768, 32767}},
    {"odd last byte waits", PlotByteForm::U16LE, {0x01, 0x00, 0x02}, {1}},
};

TEST(PlotBytes, ByteTableInEveryCut) {
    for (const BytesCase& c : bytesCases) {
        // Every burst length from one byte to the whole row; odd lengths split the two-byte
        // values.
        for (size_t burst = 1; burst <= c.bytes.size(); ++burst) {
            SCOPED_TRACE(std::string(c.name) + ", bursts of " + std::to_string(burst));
            PlotByteDecoder d(c.form);
            std::vector<double> out;
            for (size_t at = 0; at < c.bytes.size(); at += burst)
                d.feed(c.bytes.data() + at, std::min(burst, c.bytes.size() - at), out);
            EXPECT_EQ(out, c.values);
        }
    }
}

// Without the reset the held 0xAA would pair with 0x01 to give 0xAA01, leaving 0x02 waiting.
TEST(PlotBytes, ResetDropsTheHeldByte) {
    PlotByteDecoder d(PlotByteForm::U16BE);
    std::vector<double> out;
    const unsigned char first[] = {0xAA};
    const unsigned char then[] = {0x01, 0x02};
    d.feed(first, 1, out);
    d.reset();
    d.feed(then, 2, out);
    EXPECT_EQ(out, std::vector<double>{0x0102});
}

} // namespace
