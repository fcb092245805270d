#pragma once
// The failure the port component raises; the settings file raises it too
// ("Failed to load settings", "Failed to store settings").

#include "core/Failure.h"

namespace quorvel {

class EComPort : public Failure {
public:
    using Failure::Failure;
};

} // namespace quorvel
