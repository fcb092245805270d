#pragma once
// Received bytes as plot values: each byte 0..255, or 16-bit values of two
// bytes, little- or big-endian, signed or unsigned. A value cut across bursts
// is put back together; the first byte received is the first byte of a value.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

enum class PlotByteForm { U8, U16LE, S16LE, U16BE, S16BE };

class PlotByteDecoder {
public:
    explicit PlotByteDecoder(PlotByteForm form = PlotByteForm::U8) : form_(form) {}
    PlotByteForm form() const { return form_; }
    // Appends the values the bytes complete to out.
    void feed(const unsigned char* data, size_t n, std::vector<double>& out);
    // Forgets a byte waiting for its partner.
    void reset() { held_ = -1; }

private:
    double value(unsigned first, unsigned second) const;

    PlotByteForm form_;
    int held_ = -1; // the first byte of a 16-bit value, or -1
};

} // namespace quorvel
