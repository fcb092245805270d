#pragma once
// The transmit mode, as the index of the options window's radio group
// (-1, no item chosen, reads as sending on Enter where a send asks).

namespace quorvel {

enum class TransmitMode : int {
    OnEnter = 0,  // send a field on Enter or its Send button
    OnChange = 1, // send a field on every change
};

} // namespace quorvel
