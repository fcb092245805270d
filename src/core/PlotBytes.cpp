/*
 * Turns a byte stream into doubles. In the 16-bit forms feed() pairs bytes through value() and
 * carries an odd last byte in held_ to the next call.
 */
#include "core/PlotBytes.h"

namespace quorvel {

double PlotByteDecoder::value(unsigned first, unsigned second) const {
    const bool little = form_ == PlotByteForm::U16LE || form_ == PlotByteForm::S16LE;
    // Bytes 0x34, 0x12 give 0x1234 = 4660 in little-endian order, 0x3412 = 13330 in big-endian.
    const auto word = uint16_t(little ? first | second << 8 : first << 8 | second);
    const bool isSigned = form_ == PlotByteForm::S16LE || form_ == PlotByteForm::S16BE;
    // The cast brings in the sign: 0xFFFE becomes -2.
    return isSigned ? double(int16_t(word)) : double(word);
}

void PlotByteDecoder::feed(const unsigned char* data, size_t n, std::vector<double>& out) {
    if (form_ == PlotByteForm::U8) {
        for (size_t i = 0; i < n; ++i)
            out.push_back(double(data[i]));
        return;
    }
    size_t i = 0;
    if (held_ >= 0 && n > 0) {
        out.push_back(value(unsigned(held_), data[0]));
        held_ = -1;
        i = 1;
    }
    for (; i + 1 < n; i += 2)
        out.push_back(value(data[i], data[i + 1]));
    if (i < n)
        held_ = data[i];
}

} // namespace quorvel
