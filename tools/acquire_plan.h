// How a recording of scans is planned: the scan rate the board's counters
// make for the rate asked, the scans a duration gives at that rate, whether
// the board can make it at all (and if not, the range it can), the warning
// for a rate made only approximately, how a slow run is padded so each scan
// arrives soon after its conversion, and when within its scan each channel
// is converted.  The tool's acquire, the server's acquisitions, and through
// PlanJson and the C entry of run_plan_entry.cpp the Python package, all
// plan with this one routine, so one request means the same run everywhere.
//
// The model: one tick of the counters starts one whole scan (the block's
// counter-start and scan bits); the board converts the scan's channels back
// to back, each `conversions` times, at its conversion rate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirbax::tool {

// The counters that pace an acquisition divide a 10 MHz clock by two
// 16-bit divisors of at least 2 each.
inline constexpr double kCounterRootHz = 10e6;
// The conversions a second the analog boards make back to back within a
// scan: the counters' fastest tick, at which the boards convert.
inline constexpr double kConversionHz = kCounterRootHz / 4;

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

// The scan rates (scans per second) a board makes for scans of
// `samplesPerScan` conversions: one tick each, the scan's conversions done
// within the tick.
ScanRateRange ScanRateRangeFor(uint32_t samplesPerScan);

// The rate the counters make for `asked` ticks a second (the library's own
// choice of divisors); nothing when no pair of divisors makes it.
std::optional<double> CounterRateMade(double asked);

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

// What a front end asks for.
struct RunRequest {
  std::optional<double> rate;      // scans per second; none: the board's own pace
  std::optional<double> seconds;   // a duration, or
  std::optional<uint64_t> scans;   // a count of scans; neither: until stopped
  uint32_t channels = 1;           // channels in a scan
  uint32_t conversions = 1;        // the board's own conversions per channel
  bool dioStream = false;          // the DIO-stream board: its own fixed clock
};

// What runs.  A refused request has only `refusal` (and the range).
struct RunPlan {
  std::optional<std::string> refusal;
  ScanRateRange range;                 // the scan rates these channels can run at
  std::optional<double> rateAsked;
  std::optional<double> rateMade;      // none: the board's own pace
  uint64_t scans = 0;                  // 0: until stopped
  uint32_t conversions = 1;            // per channel and scan, for the run
  std::optional<uint32_t> paddedFrom;  // the board's own, when padded
  uint32_t bufferBytes = 0;            // stream buffers (0: the front end's own)
  // Seconds from a scan's tick to each channel's value (the middle of its
  // conversions), in scan order.
  std::vector<double> channelOffsets;
  // The approximate-rate warning, to be given before the run starts.
  std::optional<std::string> warning;
};

RunPlan PlanRun(const RunRequest &request);

// The request and the plan as JSON objects (what the C entry and the
// server's API carry):
//   request {"rate", "seconds", "scans", "channels", "conversions", "dio_stream"}
//   plan    {"refusal", "rate_range", "rate", "rate_made", "scans", "duration_s",
//            "conversions", "padded_from", "buffer_bytes", "channel_offsets_s",
//            "conversion_rate_hz", "warning"}
// A request that is not one gives a refusal saying what is wrong.
RunPlan PlanOfJson(const nlohmann::json &request);
nlohmann::json PlanJson(const RunPlan &plan);

// "%.6g" of a rate or duration, for messages.
std::string Number(double value);

}  // namespace mirbax::tool
