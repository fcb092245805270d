/*
 * Strips escape sequences from a burst of text and records where the style of the remaining
 * characters changes. Both feed() overloads share run(), which copies ordinary text in bulk, reads
 * the common colour sequence directly and hands the rest to step() one character at a time.
 * applySgr() updates style_ and sets dirty_; run() compares style_ with reported_ once a character
 * that can show it is written. The parser state lives in the object, so a sequence may be cut
 * anywhere between two calls.
 */
#include "core/AnsiInterpreter.h"

#include <algorithm>
#include <cstring>

namespace quorvel {

namespace {

constexpr int64_t kShortRun = 32;
constexpr uint32_t ESC = 0x1B, CAN = 0x18, SUB = 0x1A, BEL = 0x07, DEL = 0x7F;

const char* findEscape(const char* p, const char* end) {
    const void* e = std::memchr(p, ESC, size_t(end - p));
    return e ? static_cast<const char*>(e) : end;
}

// Goes through uint8_t because char may be signed: byte 0xE9 has to give 0xE9, not a huge number.
uint32_t code(char c) {
    return uint8_t(c);
}
bool isLineBreak(uint32_t c) {
    return c == '\r' || c == '\n';
}
bool isParameterByte(uint32_t c) {
    // For c below '0' the unsigned subtraction wraps to a large number, so one comparison checks
    // both ends of the digit range.
    return c - '0' <= 9u || c == ';' || c == ':';
}

// True when one of the characters packed in `word` is ESC (the classic test
// for a zero lane, applied to the word xor ESC in every lane).
template <class Char> bool holdsEscape(uint64_t word) {
    if constexpr (sizeof(Char) == 1) {
        // The xor turns an ESC lane into zero, and subtracting one then sets its top bit: 0x00
        // becomes 0xFF. Only the yes or no is exact, as the borrow can flag a lane above a zero
        // one too, so callers search for the position themselves.
        const uint64_t x = word ^ 0x1B1B1B1B1B1B1B1Bull;
        return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) != 0;
    } else {
        const uint64_t x = word ^ 0x001B001B001B001Bull;
        return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) != 0;
    }
}

const char16_t* findEscape(const char16_t* p, const char16_t* end) {
    while (end - p >= 4) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (holdsEscape<char16_t>(word))
            break;
        p += 4;
    }
    while (p < end && *p != ESC)
        ++p;
    return p;
}
uint32_t code(char16_t c) {
    return c;
}

} // namespace

int64_t AnsiInterpreter::feed(const char* in, int64_t n, char* out, std::vector<StyleChange>& changes) {
    return run(in, n, out, changes);
}

int64_t AnsiInterpreter::feed(const char16_t* in, int64_t n, char16_t* out,
                              std::vector<StyleChange>& changes) {
    return run(in, n, out, changes);
}

// Builds the numbers as they arrive, so a parameter cut between two bursts simply goes on. For
// '38;5', '3' opens parameter 0, '8' makes it 38, ';' opens parameter 1 as 0 and '5' makes it 5.
inline void AnsiInterpreter::parameterByte(uint32_t c) {
    if (c <= '9') {
        if (paramCount_ == 0)
            params_[paramCount_++] = 0;
        if (paramCount_ <= kMaxParams) {
            uint16_t& v = params_[paramCount_ - 1];
            // Held at 9999, which fits 16 bits and lies above every valid colour value, so an
            // overlong number stays out of range instead of wrapping to a usable one.
            v = uint16_t(std::min<uint32_t>(v * 10u + (c - '0'), 9999));
        }
        return;
    }
    if (paramCount_ == 0)
        params_[paramCount_++] = 0; // an empty first parameter
    // paramCount_ is the index of the new parameter here, at most 31, which also keeps the shift
    // within the 32 bits of colonBefore_.
    if (paramCount_ < kMaxParams) {
        params_[paramCount_] = 0;
        if (c == ':')
            colonBefore_ |= 1u << paramCount_;
    }
    if (paramCount_ <= kMaxParams)
        ++paramCount_; // past the last one kept, further ones change nothing
}

template <class Char>
int64_t AnsiInterpreter::run(const Char* in, int64_t n, Char* out, std::vector<StyleChange>& changes) {
    const Char* p = in;
    const Char* const end = in + n;
    Char* o = out;
    // A change is noted in front of the first character of the output run
    // [q, e) that is not a line break.
    auto noteStyle = [&](const Char* q, const Char* e) {
        if (!dirty_)
            return;
        while (q < e && isLineBreak(code(*q)))
            ++q;
        if (q == e)
            return;
        // Cleared only now that a character can show the style; the returns above leave the change
        // waiting for a later run or call.
        dirty_ = false;
        if (style_ != reported_) {
            changes.push_back({q - out, style_});
            reported_ = style_;
        }
    };
    while (p < end) {
        if (state_ == State::Ground) {
            // Text between colour sequences is mostly short: scan and copy it
            // a word at a time, and hand only a long run to memchr and memmove.
            const Char* const start = p;
            const Char* const at = o;
            const Char* const shortEnd = end - p > kShortRun ? p + kShortRun : end;
            constexpr int kLanes = 8 / sizeof(Char);
            while (shortEnd - p >= kLanes) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                if (holdsEscape<Char>(word))
                    break;
                std::memcpy(o, &word, 8); // o <= p: only what was read is overwritten
                p += kLanes;
                o += kLanes;
            }
            while (p < shortEnd && code(*p) != ESC)
                *o++ = *p++;
            if (p == shortEnd && p < end) {
                const Char* e = findEscape(p, end);
                // With in == out the two are equal until a sequence has been taken out, and
                // nothing needs moving. After that the ranges may overlap, hence memmove.
                if (o != p)
                    std::memmove(o, p, size_t(e - p) * sizeof(Char));
                o += e - p;
                p = e;
            }
            if (p > start)
                noteStyle(at, o);
            if (p == end)
                break;
            ++p; // the ESC
            if (p < end && code(*p) == '[') {
                // The usual colour sequence, read here as far as this burst
                // holds it; the state takes over where it stops.
                ++p;
                startCsi();
                while (p < end && isParameterByte(code(*p)))
                    parameterByte(code(*p++));
                // Needs no test of private_: startCsi() has cleared it, and a '?' would have ended
                // the loop above and left the sequence to step().
                if (p < end && code(*p) == 'm') {
                    ++p;
                    applySgr();
                    state_ = State::Ground;
                }
            } else {
                state_ = State::Escape;
            }
            continue;
        }
        if (state_ == State::CsiParam) {
            while (p < end && isParameterByte(code(*p)))
                parameterByte(code(*p++));
            if (p == end)
                break;
        }
        const Char c = *p++;
        if (step(code(c))) {
            *o = c;
            // Comes after the character is stored, because noteStyle() reads it back to see
            // whether it is a line break.
            noteStyle(o, o + 1);
            ++o;
        }
    }
    return o - out;
}

// The order of the tests matters. CAN and SUB end any sequence, so they come first; the string
// states follow, since they must swallow controls and high characters that the later tests would
// show. What reaches the second switch is printable ASCII only.
bool AnsiInterpreter::step(uint32_t c) {
    if (c == CAN || c == SUB) {
        state_ = State::Ground;
        return false;
    }
    switch (state_) {
    case State::Ground:
        return true; // not reached: run() copies ground text itself
    case State::String:
        if (c == ESC) {
            state_ = State::StringEsc;
        } else if (c == BEL || ++stringLength_ > kMaxStringLength) {
            // In a string without ESC the 4097th character is itself still dropped, and the one
            // after it is shown.
            state_ = State::Ground;
        }
        return false;
    case State::StringEsc:
        if (c == '\\') {
            state_ = State::Ground;
            return false;
        }
        state_ = State::Escape; // the ESC began a new sequence
        // c is then handled below as the character after that ESC, so an ESC [ inside a string
        // drops the string and opens a CSI.
        break;
    default:
        break;
    }
    if (c == ESC) {
        state_ = State::Escape;
        return false;
    }
    if (c < 0x20)
        return true; // executed in place; the sequence goes on
    if (c == DEL)
        return false;
    if (c >= 0x80) {
        state_ = State::Ground;
        return true;
    }
    switch (state_) {
    case State::Escape:
        return escape(c);
    case State::EscapeIntermediate:
        if (c >= 0x30)
            state_ = State::Ground;
        return false;
    case State::CsiParam:
        return csiParam(c);
    case State::CsiIntermediate:
        if (c >= 0x40)
            state_ = State::Ground; // never SGR: it has an intermediate
        else if (c >= 0x30)
            state_ = State::CsiIgnore;
        return false;
    case State::CsiIgnore:
        if (c >= 0x40)
            state_ = State::Ground;
        return false;
    default:
        return false;
    }
}

bool AnsiInterpreter::escape(uint32_t c) {
    switch (c) {
    case '[':
        startCsi();
        return false;
    case ']':
    case 'P':
    case 'X':
    case '^':
    case '_':
        state_ = State::String;
        stringLength_ = 0;
        return false;
    default:
        break;
    }
    // 0x20 to 0x2F announces more to come, as in ESC ( B; any other character here was the final
    // one.
    state_ = c < 0x30 ? State::EscapeIntermediate : State::Ground;
    return false;
}

// params_ keeps its old values, since parameterByte() zeroes each entry as it opens it.
void AnsiInterpreter::startCsi() {
    state_ = State::CsiParam;
    paramCount_ = 0;
    colonBefore_ = 0;
    private_ = false;
}

bool AnsiInterpreter::csiParam(uint32_t c) {
    if (isParameterByte(c)) {
        parameterByte(c);
    } else if (c >= 0x3C && c <= 0x3F) {
        // A marker counts only as the first byte: ESC [ ? 25 h is private, while ESC [ 2 ? h is
        // swallowed through CsiIgnore.
        if (paramCount_ == 0 && !private_)
            private_ = true;
        else
            state_ = State::CsiIgnore;
    } else if (c < 0x30) {
        state_ = State::CsiIntermediate;
    } else {
        dispatchCsi(c);
        state_ = State::Ground;
    }
    return false;
}

void AnsiInterpreter::dispatchCsi(uint32_t final) {
    if (final == 'm' && !private_)
        applySgr();
}

// Reads one colour and sets next to where the caller goes on, on failure too. With semicolons,
// '38;5;196;1' gives index 196 and next at the '1', while '38;5' lacks its value and uses up the
// rest. With colons next stays at the end of the group.
bool AnsiInterpreter::extendedColour(int from, int to, bool colonForm, AnsiColour& colour, int& next) const {
    // from: index of the kind (5 or 2); to: end of the usable parameters.
    next = to;
    if (from >= to)
        return false;
    const int kind = params_[from];
    int r = -1, g = -1, b = -1, index = -1;
    if (colonForm) {
        const int subs = to - from; // kind and what follows it
        if (kind == 5 && subs >= 2) {
            index = params_[from + 1];
        } else if (kind == 2 && subs >= 5) { // 2:colour-space:r:g:b
            r = params_[from + 2], g = params_[from + 3], b = params_[from + 4];
        } else if (kind == 2 && subs == 4) { // 2:r:g:b
            r = params_[from + 1], g = params_[from + 2], b = params_[from + 3];
        }
    } else if (kind == 5) {
        if (from + 1 >= to)
            return false;
        index = params_[from + 1];
        next = from + 2;
    } else if (kind == 2) {
        if (from + 3 >= to)
            return false;
        r = params_[from + 1], g = params_[from + 2], b = params_[from + 3];
        next = from + 4;
    } else {
        next = from + 1;
        return false;
    }
    if (index >= 0) {
        if (index > 255)
            return false;
        colour = AnsiColour::indexed(uint8_t(index));
        return true;
    }
    // Only r needs the lower check: the three are set together, so r is still -1 exactly when no
    // form matched.
    if (r < 0 || r > 255 || g > 255 || b > 255)
        return false;
    colour = AnsiColour::rgb(uint8_t(r), uint8_t(g), uint8_t(b));
    return true;
}

// Applies the parameters to style_ from left to right, so later ones win: '0;1;31' resets, then
// sets bold and foreground index 1.
void AnsiInterpreter::applySgr() {
    const int n = std::min(paramCount_, kMaxParams);
    dirty_ = true;
    if (n == 0) {
        style_ = TextStyle{};
        return;
    }
    auto colonAt = [&](int i) { return (colonBefore_ >> i & 1u) != 0; };
    for (int i = 0; i < n;) {
        const int v = params_[i];
        int next = i + 1;
        // For '38:5:196;1' next stops at index 3, the '1', because only parameters 1 and 2 follow
        // a colon.
        while (next < n && colonAt(next))
            ++next; // sub-parameters belong to this one
        const bool hasSubs = next > i + 1;
        if (v == 38 || v == 48) {
            AnsiColour c;
            int after = next;
            // A colon group ends at next; the semicolon form has no end of its own and may read up
            // to n.
            const bool ok = hasSubs ? extendedColour(i + 1, next, true, c, after)
                                    : extendedColour(i + 1, n, false, c, after);
            if (ok)
                (v == 38 ? style_.foreground : style_.background) = c;
            next = hasSubs ? next : after;
        } else if (hasSubs) {
            // e.g. 4:3 (curly underline): nothing here, sub-parameters skipped
        } else if (v == 0) {
            style_ = TextStyle{};
        } else if (v == 1) {
            style_.bold = true;
        } else if (v == 22) {
            style_.bold = false;
        } else if (v >= 30 && v <= 37) {
            style_.foreground = AnsiColour::indexed(uint8_t(v - 30));
        } else if (v == 39) {
            style_.foreground = AnsiColour{};
        } else if (v >= 40 && v <= 47) {
            style_.background = AnsiColour::indexed(uint8_t(v - 40));
        } else if (v == 49) {
            style_.background = AnsiColour{};
        } else if (v >= 90 && v <= 97) {
            style_.foreground = AnsiColour::indexed(uint8_t(v - 90 + 8));
        } else if (v >= 100 && v <= 107) {
            style_.background = AnsiColour::indexed(uint8_t(v - 100 + 8));
        }
        i = next;
    }
}

} // namespace quorvel
