/*
 * Interleaved scans are split into windows of period seconds, and each window's per-channel min,
 * max, mean and RMS are kept. Add takes blocks tagged with their first scan number and calls
 * closed each time a scan falls in a new window. Flush must be called at the end to report the
 * last, partial window. sum_ and sumOfSquares_ hold one running total per channel for the open
 * window and are reset when a window opens.
 */
#include "fleet/channel_stats.h"

#include <algorithm>
#include <cmath>

namespace mirbax::tool::fleet {

ChannelWindows::ChannelWindows(uint32_t channels, double scanRate, double period)
    : channels_(channels), scanRate_(scanRate), period_(period), sum_(channels),
      sumOfSquares_(channels) {}

uint64_t ChannelWindows::WindowOf(uint64_t scan) const {
  // The scan's time divided by the period, computed in scans so that a scan
  // right on a boundary opens the later window whatever the rounding.
  const double scansPerWindow = period_ * scanRate_;
  // For example, a period of 0.5 s at 1000 scans/s gives 500 scans per window: scan 499 lies in
  // window 0 and scan 500 in window 1.
  return uint64_t(std::floor((double(scan) + 1e-9) / scansPerWindow));
}

// Close runs only on an open window that holds at least one scan, so count is never zero.
void ChannelWindows::Close(const std::function<void(const StatsWindow &)> &closed) {
  for (uint32_t channel = 0; channel < channels_; ++channel) {
    auto &stats = window_.channels[channel];
    const double count = double(window_.scans);
    stats.mean = sum_[channel] / count;
    stats.rms = std::sqrt(sumOfSquares_[channel] / count);
  }
  closed(window_);
  open_ = false;
}

void ChannelWindows::Flush(const std::function<void(const StatsWindow &)> &closed) {
  if (open_) Close(closed);
}

void ChannelWindows::Add(uint64_t firstScan, std::span<const double> volts,
                         const std::function<void(const StatsWindow &)> &closed) {
  // A trailing partial scan is ignored, and with no channels nothing is added.
  const std::size_t scans = channels_ == 0 ? 0 : volts.size() / channels_;
  for (std::size_t i = 0; i < scans; ++i) {
    const uint64_t scan = firstScan + i;
    const uint64_t index = WindowOf(scan);
    // A window in which no scan falls is never reported; the index simply jumps past it.
    if (open_ && index != window_.index) Close(closed);
    const auto values = volts.subspan(i * channels_, channels_);
    // min and max are seeded from the window's first scan, so they start at real values.
    if (!open_) {
      open_ = true;
      window_.index = index;
      window_.firstScan = scan;
      window_.scans = 0;
      window_.channels.assign(channels_, ChannelStats{});
      std::fill(sum_.begin(), sum_.end(), 0.0);
      std::fill(sumOfSquares_.begin(), sumOfSquares_.end(), 0.0);
      for (uint32_t channel = 0; channel < channels_; ++channel)
        window_.channels[channel].min = window_.channels[channel].max = values[channel];
    }
    window_.lastScan = scan;
    ++window_.scans;
    for (uint32_t channel = 0; channel < channels_; ++channel) {
      const double value = values[channel];
      auto &stats = window_.channels[channel];
      stats.min = std::min(stats.min, value);
      stats.max = std::max(stats.max, value);
      sum_[channel] += value;
      sumOfSquares_[channel] += value * value;
    }
  }
}

}  // namespace mirbax::tool::fleet
