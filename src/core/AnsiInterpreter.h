#pragma once
// Takes the escape sequences out of received text and turns the colour ones
// into style changes beside it.
//
// Feed it the received characters burst by burst; it writes the characters to
// show, in order, and notes where the style changes. A sequence split across
// bursts is handled whole: its start is held (as parser state, not as text)
// until its end arrives, and a lone ESC at the end of a burst waits for the
// next one.
//
// What it understands (the usual VT100/xterm output parser):
// - SGR, ESC [ params m: 0 or empty reset, 1 bold, 22 not bold, 30-37 and
//   90-97 foreground, 39 default foreground, 40-47 and 100-107 background,
//   49 default background, 38/48;5;n indexed, 38/48;2;r;g;b 24-bit; ':' also
//   separates ("38:5:n", "38:2::r:g:b", "38:2:r:g:b"). Others (italic,
//   underline, blink, inverse, ...) are taken out and change nothing. A colour
//   value above 255 leaves that colour as it was.
// - Every other CSI (ESC [, parameter bytes 0x30-0x3F, intermediates
//   0x20-0x2F, final 0x40-0x7E), private ones (ESC [ ? ...) and SGR with an
//   intermediate included, is taken out with no effect.
// - OSC (ESC ]) and the other strings (DCS ESC P, SOS ESC X, PM ESC ^,
//   APC ESC _) are taken out up to BEL or ST (ESC \). A string that runs past
//   kMaxStringLength characters is dropped up to there and the text after it
//   is shown, so noise that looks like a string start cannot hide the display
//   for good.
// - ESC, intermediates, then one final character 0x30-0x7E (ESC 7, ESC ( B,
//   ESC M, ...) is taken out.
// Inside a sequence:
// - ESC abandons it and starts a new one; CAN (0x18) and SUB (0x1A) abandon
//   it and are not shown themselves.
// - Other C0 controls (CR, LF, BS, BEL outside a string, ...) are shown where
//   they stand and the sequence goes on, as a terminal executes them; in a
//   string they are part of it.
// - DEL is ignored; a character from U+0080 up abandons a CSI or ESC sequence
//   and is shown (in a string it is part of it).
// Outside a sequence every character but ESC is shown, controls included.
// C1 controls (U+0080-U+009F, or those bytes in Latin-1) are not read as
// 8-bit CSI/OSC/ST: in Latin-1 they are as likely to be data, and in UTF-8 no
// device sends them as two-byte characters.
//
// Style changes are reported in front of the first character shown in the new
// style, so a run of sequences between two characters gives at most one
// change, a sequence that restates the style in force gives none, and nothing
// is reported for sequences that no character follows (yet). Line breaks (CR,
// LF) have no colour of their own to show: they keep the style reported
// before them, and a change waits for the first other character. So a log
// whose lines each end in a reset and start in the same colour gives no
// change at all between them.
//
// Per burst, a text model that may join or drop characters (CR LF, a dropped
// CR or LF, NUL) appends the shown text in pieces cut at the changes, so each
// run starts where the change fell in its own positions:
//     changes.clear();                  // kept between bursts: no allocation
//     n = ansi.feed(buf, k, buf, changes);
//     from = 0;
//     for (c : changes) {
//         text.append(buf + from, c.at - from);
//         runs.add(text.length(), c.style);
//         from = c.at;
//     }
//     text.append(buf + from, n - from);
//
// No call fails or allocates, except `changes` growing past its capacity.

#include "core/TextStyle.h"

#include <cstdint>
#include <vector>

namespace quorvel {

struct StyleChange {
    int64_t at;      // index, in the output of the same call, of the first character in `style`
    TextStyle style; // the style of the output from `at` on (line breaks aside)
    bool operator==(const StyleChange&) const = default;
};

class AnsiInterpreter {
public:
    static constexpr int kMaxParams = 32;         // further SGR parameters are ignored
    static constexpr int kMaxStringLength = 4096; // see the top of this file

    // Reads n characters and writes the ones to show into out, which has room
    // for n and may be `in` itself (output never runs ahead of input). Appends
    // the style changes to `changes` (the caller clears it) in rising order of
    // `at`. Returns the number of characters written.
    // char: Latin-1 bytes, one byte one character. char16_t: UTF-16, as the
    // UTF-8 decoder gives it (surrogates pass through like any character).
    int64_t feed(const char* in, int64_t n, char* out, std::vector<StyleChange>& changes);
    int64_t feed(const char16_t* in, int64_t n, char16_t* out, std::vector<StyleChange>& changes);

    // The style the next shown character gets.
    const TextStyle& style() const { return style_; }
    // True while a sequence is unfinished.
    bool inSequence() const { return state_ != State::Ground; }

    // The caller emptied its text: the next shown character reports the style
    // in force again (unless it is the default). The style itself stays, as on
    // a terminal whose screen is cleared.
    void outputCleared() {
        reported_ = TextStyle{};
        dirty_ = true;
    }
    // Default style, no sequence under way.
    void reset() { *this = AnsiInterpreter{}; }

private:
    enum class State : uint8_t {
        Ground,
        Escape,
        EscapeIntermediate,
        CsiParam,
        CsiIntermediate,
        CsiIgnore,
        String,    // OSC, DCS, SOS, PM, APC
        StringEsc, // ESC inside a string: ST if a backslash follows
    };

    template <class Char>
    int64_t run(const Char* in, int64_t n, Char* out, std::vector<StyleChange>& changes);
    // Handles one character in a sequence; returns true when it is to be shown.
    bool step(uint32_t c);
    // The character after ESC, and one of a CSI's parameters or its end
    // (printable ASCII only; step() deals with the rest).
    bool escape(uint32_t c);
    bool csiParam(uint32_t c);
    // A digit, ';' or ':' of a CSI.
    void parameterByte(uint32_t c);
    void startCsi();
    void applySgr();
    // Reads an extended colour (38/48) from params [from, to); false when unusable.
    bool extendedColour(int from, int to, bool colonForm, AnsiColour& colour, int& next) const;
    void dispatchCsi(uint32_t final);

    State state_ = State::Ground;
    TextStyle style_;
    TextStyle reported_;
    bool dirty_ = false; // style_ may differ from reported_

    // CSI parameters.
    uint16_t params_[kMaxParams] = {};
    uint32_t colonBefore_ = 0; // bit i: parameter i followed a ':'
    // Parameters begun, up to kMaxParams + 1 ("more than are kept"): a CSI may
    // hold any number of separators, and the count must not wrap.
    int paramCount_ = 0;
    bool private_ = false;
    int stringLength_ = 0;

    friend struct AnsiInterpreterProbe; // tests: the count at the top of its range
};

} // namespace quorvel
