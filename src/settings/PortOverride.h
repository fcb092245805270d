#pragma once
// Port settings given for one run (on the command line) in place of the
// settings file's: the port name and the baud rate. Applied after the file is
// read, so the run starts with them and a save stores them like any change.

#include "serial/PortSettings.h"

#include <QString>
#include <optional>

namespace quorvel {

struct PortOverride {
    std::optional<QString> port;
    std::optional<TBaudRate> baudRate;
    // With brCustom given as a number; absent for "Custom" itself, which
    // keeps the custom rate the file has.
    std::optional<int32_t> customBaudRate;

    bool isEmpty() const { return !port && !baudRate; }
    void applyTo(PortSettings& settings) const;

    bool operator==(const PortOverride&) const = default;
};

// A baud rate as a person writes it: one of the BaudRate texts ("Custom",
// "110" ... "256000", without regard to case) selects that rate; any other
// whole number from 1 to 2147483647 (decimal digits only) is brCustom with
// that custom rate. Anything else gives nothing.
std::optional<PortOverride> baudRateOverride(const QString& text);

} // namespace quorvel
