#include "core/ReceiveRendering.h"

namespace quorvel {

int renderByte(uint8_t byte, ReceiveMode mode, bool keepCR, bool keepLF, char* out) {
    switch (mode) {
    case ReceiveMode::Ascii:
        // A NUL would end the text handed to a display: it is counted but shows nothing.
        if (byte == 0 || (byte == '\r' && !keepCR) || (byte == '\n' && !keepLF))
            return 0;
        out[0] = char(byte);
        return 1;
    case ReceiveMode::Dec:
    case ReceiveMode::Hex:
        renderGroup(byte, mode, out);
        return groupChars(mode);
    }
    return 0;
}

QString renderByteText(uint8_t byte, ReceiveMode mode, bool keepCR, bool keepLF) {
    char buf[4];
    const int n = renderByte(byte, mode, keepCR, keepLF, buf);
    return QString::fromLatin1(buf, n);
}

} // namespace quorvel
