// How acquire runs a request: the scans it must deliver, whether the board
// can make the scan rate asked for, and how a slow run is padded so each
// scan arrives soon after its conversion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "adc_block.h"

namespace mirbax::tool {

// The counters that pace an acquisition divide a 10 MHz clock by two
// 16-bit divisors of at least 2 each.
inline constexpr double kCounterRootHz = 10e6;

// A scan should reach the file within about this long of its conversion
// (or one scan period, when that is longer).
inline constexpr double kPromptSeconds = 0.1;
// The smallest bulk read.
inline constexpr uint32_t kMinReadBytes = 512;
// The most conversions per channel a scan can have (oversample 255).
inline constexpr uint32_t kMaxConversions = 256;

struct ScanRateRange {
  double lowest = 0, highest = 0;
};

// The rates two counters in a row make from a `rootHz` clock: divisors of 2
// to 65535 each.
ScanRateRange CounterRateRange(double rootHz);

// The scan rates (scans per second) the board's counters make with
// `ticksPerScan` ticks per scan.
ScanRateRange RateRangeFor(uint32_t ticksPerScan);

// The refusal of a scan rate outside `range`, naming the range; nothing when
// it is inside.
std::optional<std::string> RefuseRate(double scanRate, const ScanRateRange &range);

// The scans of `seconds` at `scanRate`: round(seconds x rate), halves up;
// nothing when that is no scan at all.
std::optional<uint64_t> ScansForDuration(double seconds, double scanRate);

// True when the achieved rate is more than 0.1 % from the one asked for.
bool RateDiffers(double asked, double achieved);

// The stream's reads are whole buffers of at least 512 bytes (256
// samples), and a read returns when its buffer is full.  A slow run pads
// its scans: each channel is converted more often (the mean is written), so
// that 256 samples come within 100 ms: conversions per channel =
// max(`own`, ceil(2560 / (rate x channels))) when that is at most 256;
// slower still (under 10 scans x channels a second), the least multiple of
// 256 / gcd(channels, 256) at or above `own`, so every scan ends a read.
// `own` when the run is fast enough as it is.
uint32_t PaddedConversions(double scanRate, uint32_t channels, uint32_t own);

// Stream buffers: the largest multiple of 512 bytes the board fills within
// half of kPromptSeconds, between 512 and 65536 bytes.
uint32_t StreamBufferBytes(double samplesPerSecond);

}  // namespace mirbax::tool
