// Received text through the escape-sequence interpreter. The first byte picks
// the burst length (low six bits) and how the rest is read (bit 6):
// - As Latin-1 bytes, read three ways that must agree: whole as bytes into a
//   separate buffer, in bursts as bytes in place, in bursts as UTF-16 in place.
// - As UTF-16 units (two bytes each), any value: every unit from U+0080 up
//   means the same to the interpreter, so the units read whole must give what
//   the same text read as bytes in bursts gives, with each unit above Latin-1
//   standing for 0xFF. This reaches the word-at-a-time scan of UTF-16 text
//   with every value in its lanes.
// Each call must keep the interpreter's promises (output no longer than
// input, changes in rising order and each followed by a shown character).

#include "core/AnsiInterpreter.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using quorvel::AnsiInterpreter;
using quorvel::StyleChange;

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

struct Shown {
    std::vector<char16_t> text;
    std::vector<StyleChange> changes; // positions in the whole text
    bool operator==(const Shown&) const = default;
};

// Feeds `text` in bursts of `burst` characters (all of it at once when 0).
template <class Char> Shown read(AnsiInterpreter& a, std::vector<Char> in, size_t burst, bool inPlace) {
    const size_t size = in.size();
    Shown shown;
    std::vector<StyleChange> changes;
    if (burst == 0)
        burst = size;
    for (size_t from = 0; from < size; from += burst) {
        const size_t n = std::min(burst, size - from);
        // Exactly n long, so a write past it is caught.
        std::vector<Char> separate(inPlace ? 0 : n);
        Char* out = inPlace ? in.data() + from : separate.data();
        changes.clear();
        const int64_t k = a.feed(in.data() + from, int64_t(n), out, changes);
        check(k >= 0 && k <= int64_t(n));
        int64_t last = -1;
        for (const StyleChange& c : changes) {
            check(c.at > last && c.at < k);
            last = c.at;
            shown.changes.push_back({c.at + int64_t(shown.text.size()), c.style});
        }
        for (int64_t i = 0; i < k; ++i) {
            if constexpr (sizeof(Char) == 1)
                shown.text.push_back(char16_t(static_cast<uint8_t>(out[i])));
            else
                shown.text.push_back(out[i]);
        }
    }
    return shown;
}

void sameState(const AnsiInterpreter& a, const AnsiInterpreter& b) {
    check(a.style() == b.style());
    check(a.inSequence() == b.inSequence());
}

void readLatin1(const uint8_t* data, size_t size, size_t burst) {
    AnsiInterpreter whole, bytes, wide;
    const Shown a = read(whole, std::vector<char>(data, data + size), 0, false);
    const Shown b = read(bytes, std::vector<char>(data, data + size), burst, true);
    const Shown c = read(wide, std::vector<char16_t>(data, data + size), burst, true);
    check(a == b);
    check(a == c);
    sameState(whole, bytes);
    sameState(whole, wide);
}

void readUtf16(const uint8_t* data, size_t size, size_t burst) {
    std::vector<char16_t> units(size / 2);
    std::vector<char> bytes(size / 2);
    for (size_t i = 0; i < units.size(); ++i) {
        units[i] = char16_t(data[2 * i] | data[2 * i + 1] << 8);
        bytes[i] = char(units[i] < 0x100 ? units[i] : 0xFF);
    }
    AnsiInterpreter wide, narrow;
    Shown a = read(wide, units, 0, false);
    const Shown b = read(narrow, bytes, burst, true);
    for (char16_t& u : a.text)
        if (u >= 0x100)
            u = 0xFF;
    check(a == b);
    sameState(wide, narrow);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t burst = 1 + (data[0] & 0x3F);
    if (data[0] & 0x40)
        readUtf16(data + 1, size - 1, burst);
    else
        readLatin1(data + 1, size - 1, burst);
    return 0;
}
