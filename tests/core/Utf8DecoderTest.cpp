/*
 * Runs the decoder over hand-written hex rows and random bytes and demands the same text however
 * the input is cut into calls. The shared helper feeds the pieces one after another, checks the
 * room each call uses and joins the output. Each table row goes through it whole, cut once at
 * every position and a byte at a time. The random test compares valid text with its source and
 * broken bytes with a separate table-driven decoder. One decoder object serves all pieces of a
 * run, because unfinished sequences are carried in it from call to call.
 */
#include "core/Utf8Decoder.h"

#include "ReceivePrinters.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using quorvel::Utf8Decoder;

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

// Lengths are in UTF-16 units, not characters: 0x1F600 adds the two units D83D DE00, which is the
// form the decoder writes too.
QString units(std::initializer_list<char32_t> codes) {
    QString s;
    for (char32_t c : codes)
        s += QString::fromUcs4(&c, 1);
    return s;
}

// Kept as a 32-bit code so that it can stand in a units() list; comparing it with a single output
// unit needs a cast to char16_t.
constexpr char32_t R = 0xFFFD;

// Decodes `bytes` in the pieces given by `cuts` (rising offsets), checking
// that no call writes past the room it promised to need.
QString decodeInPieces(Utf8Decoder& d, const QByteArray& bytes, const std::vector<qsizetype>& cuts) {
    QString text;
    qsizetype from = 0;
    std::vector<qsizetype> bounds = cuts;
    // The end of the input is the last bound, so an empty list of cuts means one call with
    // everything.
    bounds.push_back(bytes.size());
    for (qsizetype to : bounds) {
        const qsizetype n = to - from;
        const qsizetype room = qsizetype(Utf8Decoder::maxOutput(n));
        // Four marker units follow the promised room. A write past it changes a '#' inside the
        // vector and fails the check below instead of damaging other memory.
        std::vector<char16_t> out(size_t(room) + 4, u'#');
        const int64_t k = d.decode(bytes.constData() + from, n, out.data());
        EXPECT_LE(k, room);
        for (size_t i = size_t(room); i < out.size(); ++i)
            EXPECT_EQ(out[i], u'#') << "wrote past the room for " << n << " bytes";
        text += QStringView(out.data(), qsizetype(k));
        from = to;
    }
    return text;
}

struct DecodeCase {
    const char* name;
    const char* bytes; // hex
    QString text;
};

// Expectations follow the Unicode recommendation (one U+FFFD per maximal
// subpart), the same as Python's bytes.decode("utf-8", "replace").
const DecodeCase kCases[] = {
    {"ascii", "32332043", units({'2', '3', ' ', 'C'})},
    {"degree sign, two bytes", "323320C2B043", units({'2', '3', ' ', 0xB0, 'C'})},
    {"check mark, three bytes", "E29C93", units({0x2713})},
    {"emoji, four bytes, a surrogate pair", "F09F9880", units({0x1F600})},
    {"smallest two-byte", "C280", units({0x80})},
    {"largest two-byte", "DFBF", units({0x7FF})},
    {"smallest three-byte", "E0A080", units({0x800})},
    {"last before the surrogates", "ED9FBF", units({0xD7FF})},
    {"largest three-byte", "EFBFBF", units({0xFFFF})},
    {"smallest four-byte", "F0908080", units({0x10000})},
    {"largest code point", "F48FBFBF", units({0x10FFFF})},
    {"NUL passes as a character", "410042", units({'A', 0, 'B'})},
    {"lone continuation bytes", "80BF", units({R, R})},
    {"C0 and C1 never start a sequence", "C080C1BF", units({R, R, R, R})},
    {"F5 to FF never start a sequence", "F5808080FEFF", units({R, R, R, R, R, R})},
    {"overlong three-byte", "E08080", units({R, R, R})},
    {"overlong three-byte, top", "E09FBF", units({R, R, R})},
    {"overlong four-byte", "F08FBFBF", units({R, R, R, R})},
    {"surrogate", "EDA080", units({R, R, R})},
    {"above U+10FFFF", "F4908080", units({R, R, R, R})},
    {"truncated two-byte before a letter", "C341", units({R, 'A'})},
    {"truncated three-byte before a letter", "E29C41", units({R, 'A'})},
    {"truncated four-byte before a letter", "F09F9841", units({R, 'A'})},
    {"truncated before another lead", "C3C3A4", units({R, 0xE4})},
    {"truncated before a four-byte", "E2F09F9880", units({R, 0x1F600})},
    {"truncated before ESC", "E29C1B5B6D", units({R, 0x1B, '[', 'm'})},
    {"too many continuation bytes", "C3A4A4", units({0xE4, R})},
    {"the standard's example", "61F18080E180C262806380BF64", units({'a', R, R, R, 'b', R, 'c', R, R, 'd'})},
};

class Utf8DecoderTable : public ::testing::TestWithParam<DecodeCase> {};

// A row has one expected text for all the ways of cutting it, so a wrong carry between calls shows
// up as a different text at the cut named in the trace.
TEST_P(Utf8DecoderTable, WholeAndSplitAtEveryPosition) {
    const DecodeCase& c = GetParam();
    const QByteArray bytes = hex(c.bytes);
    {
        Utf8Decoder d;
        EXPECT_EQ(decodeInPieces(d, bytes, {}), c.text);
        // No row ends inside a sequence that could still go on, so nothing may be held back here.
        // A new row with an open end would need finish() to match its text.
        EXPECT_EQ(d.pending(), 0);
    }
    for (qsizetype cut = 1; cut < bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Utf8Decoder d;
        EXPECT_EQ(decodeInPieces(d, bytes, {cut}), c.text);
    }
    std::vector<qsizetype> everyByte;
    for (qsizetype i = 1; i < bytes.size(); ++i)
        everyByte.push_back(i);
    Utf8Decoder d;
    EXPECT_EQ(decodeInPieces(d, bytes, everyByte), c.text) << "one byte per call";
}

void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

// Test names may hold only letters, digits and underscores, so "emoji, four bytes" becomes
// "emoji__four_bytes". Rows must still differ after this replacement, as the names in a suite have
// to be unique.
std::string caseName(const ::testing::TestParamInfo<DecodeCase>& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (!isalnum(uchar(ch)))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Runs, Utf8DecoderTable, ::testing::ValuesIn(kCases), caseName);

TEST(Utf8Decoder, HoldsAnUnfinishedSequenceUntilTheNextBurst) {
    Utf8Decoder d;
    QString text;
    // 41 is complete and comes out at once; F0 9F is the start of a four-byte sequence and stays
    // inside as two pending bytes.
    d.decode(hex("41F09F"), text);
    EXPECT_EQ(text, QString("A"));
    EXPECT_EQ(d.pending(), 2);
    d.decode(hex("98"), text);
    EXPECT_EQ(d.pending(), 3);
    d.decode(hex("80"), text);
    EXPECT_EQ(text, units({'A', 0x1F600}));
    EXPECT_EQ(d.pending(), 0);
}

TEST(Utf8Decoder, FinishTurnsAnUnfinishedSequenceIntoOneReplacement) {
    Utf8Decoder d;
    QString text;
    d.decode(hex("E29C"), text);
    // One unit is enough: up to three held bytes form a single unfinished sequence and so give a
    // single U+FFFD.
    char16_t out[1] = {u'#'};
    EXPECT_EQ(d.finish(out), 1);
    EXPECT_EQ(out[0], char16_t(R));
    EXPECT_EQ(d.finish(out), 0) << "nothing left after finishing";
    // The replacement from finish() went into the separate buffer, so the one in the text comes
    // from 93 alone. Had the decoder kept E2 9C, this byte would have completed a check mark.
    d.decode(hex("93"), text);
    EXPECT_EQ(text, units({R})) << "the continuation byte after finish stands alone";
}

// Unlike finishing, a reset leaves no trace of E2 9C in the text: not even a replacement
// character.
TEST(Utf8Decoder, ResetForgetsAnUnfinishedSequence) {
    Utf8Decoder d;
    QString text;
    d.decode(hex("E29C"), text);
    d.reset();
    d.decode(hex("41"), text);
    EXPECT_EQ(text, QString("A"));
}

// The well-formed byte sequences written out as a table, decoded a sequence at
// a time with the whole input in view: the oracle for the streaming decoder.
QString referenceDecode(const QByteArray& bytes) {
    struct Form {
        uint8_t leadLow, leadHigh;
        int length;
        uint8_t secondLow, secondHigh;
    };
    // Only the second byte has a range that depends on the lead. E0 and F0 start higher to shut
    // out overlong forms, ED stops at 9F before the surrogates and F4 at 8F, before anything above
    // U+10FFFF. For E0 80 80 the second byte fails at once, so each of the three bytes gives its
    // own replacement.
    static const Form forms[] = {
        {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
        {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
        {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
    };
    QString out;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size();) {
        if (b[i] < 0x80) {
            out += QChar(b[i++]);
            continue;
        }
        const Form* form = nullptr;
        for (const Form& f : forms)
            if (b[i] >= f.leadLow && b[i] <= f.leadHigh)
                form = &f;
        if (!form) {
            out += QChar(R);
            ++i;
            continue;
        }
        // For E2 9C 41, 9C fits and k becomes 2, then 41 is out of range. One replacement stands
        // for both bytes, and 41 is looked at afresh as the next lead.
        int k = 1; // the longest prefix of a well-formed sequence
        while (k < form->length && i + k < bytes.size()) {
            const uint8_t low = k == 1 ? form->secondLow : 0x80, high = k == 1 ? form->secondHigh : 0xBF;
            if (b[i + k] < low || b[i + k] > high)
                break;
            ++k;
        }
        if (k < form->length) {
            out += QChar(R);
        } else {
            // The shift leaves the payload bits of the lead: 1F, 0F or 07 for lengths 2, 3 and 4.
            // F0 9F 98 80 then grows as 0, 1F, 7D8, 1F600.
            char32_t c = b[i] & (0xFF >> (form->length + 1));
            for (int j = 1; j < k; ++j)
                c = c << 6 | (b[i + j] & 0x3F);
            out += QString::fromUcs4(&c, 1);
        }
        i += k;
    }
    return out;
}

// Valid text of every length class, cut into random pieces, comes back whole;
// random bytes give the same text however they are cut.
TEST(Utf8Decoder, RandomCutsChangeNothing) {
    // The fixed seed gives the same text, noise and cuts on each run, so a failure can be
    // repeated.
    std::mt19937 rng(15);
    QString original;
    for (int i = 0; i < 20000; ++i) {
        char32_t c;
        switch (rng() % 4) {
        case 0:
            c = rng() % 0x80;
            break;
        case 1:
            c = 0x80 + rng() % (0x800 - 0x80);
            break;
        case 2:
            // Stops below 0xD800, because a lone surrogate has no UTF-8 form and would not come
            // back from toUtf8() unchanged.
            c = 0x800 + rng() % (0xD800 - 0x800);
            break;
        default:
            c = 0x10000 + rng() % (0x110000 - 0x10000);
            break;
        }
        original += QString::fromUcs4(&c, 1);
    }
    const QByteArray valid = original.toUtf8();
    QByteArray noise(20000, Qt::Uninitialized);
    for (char& b : noise)
        b = char(rng() % 3 ? 0x80 + rng() % 0x80 : rng() % 0x100); // rich in broken sequences

    // Pieces are 1 to 7 bytes long, so cuts fall inside sequences as well as between them, and one
    // piece can hold several sequences.
    auto randomCuts = [&](qsizetype size) {
        std::vector<qsizetype> cuts;
        for (qsizetype at = 1 + rng() % 7; at < size; at += 1 + rng() % 7)
            cuts.push_back(at);
        return cuts;
    };
    const QString noiseText = referenceDecode(noise);
    for (int round = 0; round < 5; ++round) {
        Utf8Decoder a, b;
        EXPECT_EQ(decodeInPieces(a, valid, randomCuts(valid.size())), original);
        QString text = decodeInPieces(b, noise, randomCuts(noise.size()));
        // The noise may end inside a sequence, for which the reference writes a replacement. The
        // streaming decoder does that only in finish(), so its output has to be added before
        // comparing.
        char16_t last[1];
        text += QStringView(last, qsizetype(b.finish(last)));
        EXPECT_EQ(text, noiseText);
    }
}

} // namespace
