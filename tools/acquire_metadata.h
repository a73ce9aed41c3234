// What an acquisition file says about itself: the board, when the run
// started, the clock, the channels and their ranges, and what the values
// are.  CSV carries it as its first line ("# " and the JSON object), npy and
// raw files in a sidecar file, FILE.json.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "adc_block.h"
#include "sample_sink.h"

namespace mirbax::tool {

struct RunFacts {
  std::string model;                // the board's product name
  uint32_t pid = 0;
  std::optional<uint64_t> serial;   // none when the board has none programmed
  std::chrono::system_clock::time_point start;
  // Scans per second per channel, as asked and as the counters make it;
  // none when the board runs at its own pace.
  std::optional<double> requestedScanRate;
  std::optional<double> scanRate;
  // The counter clock: a tick per scan, or per channel (layout).
  std::optional<double> clockHz;
  // The board's own conversions per channel, when a slow run raised them
  // (acquire_plan.h); the layout has the raised count.
  std::optional<uint32_t> paddedFrom;
  // Seconds from a scan's tick to each channel's value, in scan order
  // (acquire_plan.h); empty when the board runs at its own pace.
  std::vector<double> channelOffsets;
  ScanLayout layout;
};

// "2024-05-17T09:30:00.125Z"
std::string IsoUtc(std::chrono::system_clock::time_point time);

// Seconds from one scan to the next at the achieved scan rate.
std::optional<double> SecondsPerScan(const RunFacts &facts);

// The object both forms share; `sink` tells the values and columns.
nlohmann::json Metadata(const RunFacts &facts, const SampleSink &sink);

// The sidecar of a file: Metadata plus the file, its format, its numpy
// type, its shape and the scans written.
nlohmann::json SidecarOf(const RunFacts &facts, const SampleSink &sink, const std::string &file,
                         OutputFormat format);

// Writes `text` to `path` whole or not at all: into a new file beside it,
// every write and the close checked, then renamed over `path`.  On failure
// nothing is left and `error` holds the errno.
bool WriteWholeFile(const std::string &path, const std::string &text, int &error);

}  // namespace mirbax::tool
