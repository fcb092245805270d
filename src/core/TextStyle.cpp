/*
 * Maps palette indexes 0 to 255 to opaque colours in three ranges: a table, a colour cube and a
 * grey ramp.
 */
#include "core/TextStyle.h"

namespace quorvel {

Rgb standardColour(uint8_t index) {
    static constexpr Rgb basic[16] = {
        0xFF000000, 0xFFCD0000, 0xFF00CD00, 0xFFCDCD00, 0xFF0000EE, 0xFFCD00CD, 0xFF00CDCD, 0xFFE5E5E5,
        0xFF7F7F7F, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFF5C5CFF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF,
    };
    if (index < 16)
        return basic[index];
    if (index < 232) {
        // Index 208 gives i = 192 and the steps 5, 2 and 0, so red 255, green 135 and blue 0.
        const int i = index - 16;
        auto level = [](int v) { return Rgb(v == 0 ? 0 : 55 + 40 * v); };
        return 0xFF000000u | level(i / 36) << 16 | level(i / 6 % 6) << 8 | level(i % 6);
    }
    const Rgb grey = Rgb(8 + 10 * (index - 232));
    return 0xFF000000u | grey << 16 | grey << 8 | grey;
}

Rgb AnsiColour::toRgb() const {
    return isIndexed() ? standardColour(index()) : Rgb(0xFF000000u | (v_ & 0xFFFFFFu));
}

} // namespace quorvel
