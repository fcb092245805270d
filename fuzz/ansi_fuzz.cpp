// Received text through the escape-sequence interpreter. The first byte picks
// the burst length; the rest is the text (Latin-1). The same text is read
// three ways that must agree: whole as bytes into a separate buffer, in
// bursts as bytes in place, and in bursts as UTF-16 in place. Each call must
// keep the interpreter's promises (output no longer than input, changes in
// rising order and each followed by a shown character).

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
template <class Char> Shown read(AnsiInterpreter& a, const uint8_t* text, size_t size, size_t burst, bool inPlace) {
    std::vector<Char> in(text, text + size);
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t burst = 1 + data[0] % 64;
    ++data;
    --size;

    AnsiInterpreter whole, bytes, wide;
    const Shown a = read<char>(whole, data, size, 0, false);
    const Shown b = read<char>(bytes, data, size, burst, true);
    const Shown c = read<char16_t>(wide, data, size, burst, true);
    check(a == b);
    check(a == c);
    check(whole.style() == bytes.style() && whole.style() == wide.style());
    check(whole.inSequence() == bytes.inSequence() && whole.inSequence() == wide.inSequence());
    return 0;
}
