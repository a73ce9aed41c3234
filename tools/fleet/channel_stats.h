// Each analog channel's mean, minimum, maximum and RMS over consecutive
// windows of the acquisition's own time: window k holds the scans taken in
// [k * period, (k + 1) * period) after the start, as the board's clock
// counts them (scan / scan rate), whenever they reach the host.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace mirbax::tool::fleet {

struct ChannelStats {
  double mean = 0;
  double min = 0;
  double max = 0;
  double rms = 0;
};

struct StatsWindow {
  uint64_t index = 0;      // k
  uint64_t firstScan = 0;  // of the scans it holds
  uint64_t lastScan = 0;
  uint64_t scans = 0;      // fewer than the period holds when scans were lost
  std::vector<ChannelStats> channels;
};

class ChannelWindows {
 public:
  // `scanRate` scans per second, `period` seconds (both more than 0).
  ChannelWindows(uint32_t channels, double scanRate, double period);

  // Adds whole scans (`channels` volts each) starting at scan `firstScan`;
  // every window that is complete once a later scan has come is handed to
  // `closed`, oldest first.
  void Add(uint64_t firstScan, std::span<const double> volts,
           const std::function<void(const StatsWindow &)> &closed);

  // Hands the window in progress to `closed` (fewer scans than a period
  // holds): the acquisition has ended, no later scan will close it.
  void Flush(const std::function<void(const StatsWindow &)> &closed);

  // The scan time of scan `scan`, in seconds from the start.
  double ScanSeconds(uint64_t scan) const { return double(scan) / scanRate_; }

 private:
  uint64_t WindowOf(uint64_t scan) const;
  void Close(const std::function<void(const StatsWindow &)> &closed);

  uint32_t channels_;
  double scanRate_;
  double period_;
  bool open_ = false;
  StatsWindow window_;
  std::vector<double> sum_, sumOfSquares_;
};

}  // namespace mirbax::tool::fleet
