/*
 * Appends received chunks to the display, notes when they arrived and keeps the receive count.
 */
#include "ui/DisplaySink.h"

#include "core/LineEnding.h"
#include "ui/Main21.h"
#include "ui/ReceiveView.h"

namespace quorvel {

void DisplaySink::received(const char* data, int64_t n, int64_t arrivalMs) {
    ReceiveView* view = form_.RE_ASCII_Dec_Hex;
    // Must precede appendReceived: only now is length() the position of the chunk's first
    // character.
    arrivals_.record(view->length(), arrivalMs);
    view->appendReceived(data, n, keepCR_, keepLF_);
    form_.RxCount = addToCount(form_.RxCount, n);
}

void DisplaySink::passedOver(int64_t n) {
    form_.RxCount = addToCount(form_.RxCount, n);
}

} // namespace quorvel
