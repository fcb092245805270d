#pragma once
// The plot's values as CSV: a header line, then one line per sample that any
// series has a value for, in sample order: the x value first (the sample
// number, or the seconds since the first sample, to the millisecond), then
// one column per series in the store's order, empty where a series has no
// value. Values in the shortest form that reads back the same double. Lines
// end in LF. A series name holding a comma, quote or line break is quoted.

#include "core/PlotStore.h"

#include <functional>
#include <string_view>

namespace quorvel {

void writePlotCsv(const PlotStore& store, PlotX x, const std::function<void(std::string_view)>& out);

} // namespace quorvel
