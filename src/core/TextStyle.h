#pragma once
// The colours and weight that received escape sequences give to text, and
// the mark of text that was sent.
//
// A colour stays as the sequence named it: the display's default, one of the
// 256 indexed colours (0-7 normal, 8-15 bright, 16-231 a 6x6x6 cube, 232-255
// greys) or 24-bit RGB. The display resolves an index with its own palette,
// so the eight basic colours can be chosen to read well on its background;
// standardColour() gives the usual xterm values.

#include <cstdint>

namespace quorvel {

// 0xAARRGGBB, the layout of QRgb (which belongs to Qt Gui).
using Rgb = uint32_t;

class AnsiColour {
public:
    constexpr AnsiColour() = default;
    static constexpr AnsiColour indexed(uint8_t index) { return AnsiColour(kIndexed | index); }
    static constexpr AnsiColour rgb(uint8_t r, uint8_t g, uint8_t b) {
        return AnsiColour(kRgb | uint32_t(r) << 16 | uint32_t(g) << 8 | b);
    }

    constexpr bool isDefault() const { return v_ == 0; }
    constexpr bool isIndexed() const { return (v_ & kTag) == kIndexed; }
    constexpr bool isRgb() const { return (v_ & kTag) == kRgb; }
    constexpr uint8_t index() const { return uint8_t(v_); }
    // One number per colour, for hashing.
    constexpr uint32_t bits() const { return v_; }
    // The colour, opaque: 24-bit colours as they are, indexed ones through
    // standardColour(). Not meaningful for the default.
    Rgb toRgb() const;

    constexpr bool operator==(const AnsiColour&) const = default;

private:
    static constexpr uint32_t kTag = 0xFF000000u;
    static constexpr uint32_t kIndexed = 0x01000000u;
    static constexpr uint32_t kRgb = 0x02000000u;
    constexpr explicit AnsiColour(uint32_t v) : v_(v) {}
    uint32_t v_ = 0;
};

struct TextStyle {
    AnsiColour foreground;
    AnsiColour background;
    bool bold = false;
    // Text that went out, not received (the option to show sent data): drawn
    // in the display's own colour for it, never given by a sequence.
    bool sent = false;

    constexpr bool isDefault() const { return *this == TextStyle{}; }
    constexpr bool operator==(const TextStyle&) const = default;
};

// The xterm value of an indexed colour, opaque.
Rgb standardColour(uint8_t index);

} // namespace quorvel
