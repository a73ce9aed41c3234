#include "axis_ticks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mirbax::tool {

AxisTicks RoundTicks(double low, double high, int maxTicks) {
  AxisTicks ticks;
  if (!std::isfinite(low) || !std::isfinite(high) || !(high > low) || maxTicks < 2) return ticks;
  // Start a decade below what the span needs and take the first step that
  // fits.  Values are integers times a power of ten, formed so that each is
  // the double nearest the decimal value (0.3, not 3 x 0.1).
  int exponent = int(std::floor(std::log10((high - low) / maxTicks))) - 1;
  for (;; ++exponent) {
    const double power = std::pow(10.0, std::abs(exponent));
    auto scaled = [&](double integer) { return exponent < 0 ? integer / power : integer * power; };
    for (double factor : {1.0, 2.0, 5.0}) {
      const double step = scaled(factor);
      const double first = std::ceil(low / step - 1e-9);
      const double last = std::floor(high / step + 1e-9);
      if (last - first + 1 > maxTicks) continue;
      ticks.step = step;
      for (double k = first; k <= last; ++k) ticks.values.push_back(k == 0 ? 0.0 : scaled(k * factor));
      return ticks;
    }
  }
}

std::string TickLabel(double value, double step) {
  char text[32];
  const int exponent = int(std::floor(std::log10(step) + 1e-9));
  if (exponent < -4 || exponent > 6) {
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
  }
  // A step of 2.5e-k would need one decimal more; 1-2-5 steps never do.
  const int decimals = exponent < 0 ? -exponent : 0;
  std::snprintf(text, sizeof text, "%.*f", decimals, std::fabs(value) < step * 1e-6 ? 0.0 : value);
  return text;
}

ValueSpan PaddedRange(double low, double high) {
  if (!(low <= high) || !std::isfinite(low) || !std::isfinite(high)) return {0, 1};
  const double span = high - low;
  const double size = std::max(std::fabs(low), std::fabs(high));
  // Differences of a few units in the last place are no signal.
  if (span <= 1e-9 * size || span == 0) {
    const double centre = (low + high) / 2;
    const double pad = size > 0 ? 0.5 * std::pow(10.0, std::floor(std::log10(size))) : 1.0;
    return {centre - pad, centre + pad};
  }
  return {low - span * 0.05, high + span * 0.05};
}

}  // namespace mirbax::tool
