// Axis ticks at round values: steps of 1, 2 or 5 times a power of ten.
#pragma once

#include <string>
#include <vector>

namespace mirbax::tool {

struct AxisTicks {
  double step = 0;
  std::vector<double> values;  // the multiples of `step` within [low, high]
};

// The finest 1-2-5 step that puts at most `maxTicks` (at least 2) ticks
// into [low, high], and those ticks.  An empty or invalid range
// gives none.
AxisTicks RoundTicks(double low, double high, int maxTicks);

// The value range a plot shows for values from `low` to `high`: 5% more on
// each side, and for a flat (or float-noise flat) signal a range around its
// value at the scale of the value itself (2.5 V shows 2 to 3 V; 0 shows -1
// to 1), never a range of rounding noise.  No values at all: 0 to 1.
struct ValueSpan {
  double low, high;
};
ValueSpan PaddedRange(double low, double high);

// A tick's label with the decimals its step needs and no more ("0.25",
// "-5", "1500"); very large or small steps in exponent form ("2e-06").
std::string TickLabel(double value, double step);

}  // namespace mirbax::tool
