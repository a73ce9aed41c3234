/*
 * Turns a run request into a run plan, or into a refusal that says why. The plan holds the rate
 * the counters make, padding, the stream buffer size, each channel's offset within a scan, and the
 * scan count. PlanRun calls PlanRate and then PlanCount; each fills fields of the shared RunPlan
 * or returns a message. PlanCount reads plan.rateMade, since a duration becomes scans only at the
 * rate made. PlanOfJson checks a JSON request before planning, and PlanJson writes a plan back
 * out, with most fields left out of a refused one.
 */
#include "acquire_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "shared/counter_divisors.h"

namespace mirbax::tool {

namespace {

// The upper clamp of StreamBufferBytes.
constexpr uint32_t kMaxStreamBufferBytes = 65536;
// A scan count beyond this is no longer exact in a double's time column.
constexpr double kMostScans = 0x1p53;

std::string ChannelsText(uint32_t channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// The checks go in order: an unusable rate, then any rate on a DIO-stream board, then the range,
// whose ends are both allowed.
std::optional<std::string> RefuseRate(double rate, const RunRequest &request,
                                      const ScanRateRange &range) {
  // The negated comparison refuses NaN as well.
  if (!std::isfinite(rate) || !(rate > 0)) return "rate: want scans per second, more than 0";
  if (request.dioStream)
    return "this board streams at its own fixed clock: leave the rate out";
  if (rate >= range.lowest && rate <= range.highest) return std::nullopt;
  return "a rate of " + Number(rate) + " scans/s is outside what this board makes with " +
         ChannelsText(request.channels) + " (" + std::to_string(request.conversions) +
         (request.conversions == 1 ? " conversion" : " conversions") + " each): " +
         Number(range.lowest) + " to " + Number(range.highest) + " scans/s";
}

// The scans to record: a count, a duration at the rate made, or none.
std::optional<std::string> PlanCount(const RunRequest &request, RunPlan &plan) {
  if (request.seconds && request.scans)
    return "give a duration or a count of scans, not both";
  if (request.scans) {
    // A count of 0 is refused, since scans = 0 in a plan means until stopped.
    if (*request.scans == 0) return "0 scans: ask for 1 scan or more";
    plan.scans = *request.scans;
    return std::nullopt;
  }
  // Neither given: plan.scans stays 0 and the run goes until stopped.
  if (!request.seconds) return std::nullopt;
  const double seconds = *request.seconds;
  if (!std::isfinite(seconds) || !(seconds > 0))
    return "a duration of " + Number(seconds) + " s: want seconds, more than 0";
  // Set only by PlanRate, which PlanRun calls first.
  if (!plan.rateMade)
    return "a duration needs a rate (the board's own pace is not known here); "
           "or give a count of scans";
  // E.g. 2.5 s at 1000 scans/s gives 2500 scans; 0.0004 s gives round(0.4) = 0, which is refused.
  const auto scans = ScansForDuration(seconds, *plan.rateMade);
  if (!scans)
    return Number(seconds) + " s at " + Number(*plan.rateMade) +
           " scans/s is not one scan: give a longer duration";
  plan.scans = *scans;
  return std::nullopt;
}

// The rate made, the padding, the buffers and the channels' offsets.
std::optional<std::string> PlanRate(const RunRequest &request, RunPlan &plan) {
  // Set before any rate check, so refused plans and PlanJson still report it. E.g. 4 channels x 2
  // conversions = 8 samples gives a highest rate of min(2.5e6, 2.5e6 / 8) = 312500 scans/s.
  plan.range = ScanRateRangeFor(request.channels * request.conversions);
  if (!request.rate) return std::nullopt;
  const double asked = *request.rate;
  plan.rateAsked = asked;
  if (auto refusal = RefuseRate(asked, request, plan.range)) return refusal;
  const auto made = CounterRateMade(asked);
  if (!made) return "a rate of " + Number(asked) + " scans/s: no pair of counter divisors makes it";
  plan.rateMade = *made;
  // Padding uses the rate made, not the rate asked.
  plan.conversions = PaddedConversions(*made, request.channels, request.conversions);
  if (plan.conversions != request.conversions) plan.paddedFrom = request.conversions;
  // Uses the padded conversions, since those set the data rate.
  plan.bufferBytes = StreamBufferBytes(*made * request.channels * plan.conversions);
  // Channel i's conversions start after i x conversions earlier ones; its value sits at the middle
  // of its own. E.g. 4 conversions, channel 1: (4 + 1.5) / 2.5e6 = 2.2e-6 s.
  for (uint32_t i = 0; i < request.channels; ++i)
    plan.channelOffsets.push_back((i * plan.conversions + (plan.conversions - 1) / 2.0) /
                                  kConversionHz);
  // E.g. 1002 made for 1000 asked differs by 0.2 %, shown as "+0.200 %".
  if (RateDiffers(asked, *made)) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%+.3f %%", 100 * (*made / asked - 1));
    plan.warning = "the counters make " + Number(*made) + " scans/s, not the " + Number(asked) +
                   " asked (" + percent + "); the scans are counted and timed at " +
                   Number(*made);
  }
  return std::nullopt;
}

// A missing or null key gives nothing; a value that is not a number throws, and PlanOfJson turns
// that into its refusal.
std::optional<double> OptionalReal(const nlohmann::json &request, const char *key) {
  if (!request.contains(key) || request[key].is_null()) return std::nullopt;
  return request[key].get<double>();
}

nlohmann::json PlanValue(const std::optional<double> &value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

}  // namespace

// E.g. 0.1 gives "0.1" and 1234567 gives "1.23457e+06".
std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

ScanRateRange CounterRateRange(double rootHz) {
  // Both divisors at 65535 give the lowest, about 0.00233 Hz from 10 MHz; both at 2 give the
  // highest, 2.5 MHz.
  return {rootHz / (65535.0 * 65535.0), rootHz / 4};
}

ScanRateRange ScanRateRangeFor(uint32_t samplesPerScan) {
  const ScanRateRange ticks = CounterRateRange(kCounterRootHz);
  // The max with 1 keeps a zero sample count from dividing by zero.
  return {ticks.lowest,
          std::min(ticks.highest, kConversionHz / std::max<uint32_t>(samplesPerScan, 1))};
}

std::optional<double> CounterRateMade(double asked) {
  double hz = asked;
  uint16_t divisorA = 0, divisorB = 0;
  // A nonzero return is a failure. Otherwise hz is returned as the call leaves it, and the
  // divisors are not kept.
  if (CalcHzDivisors(&hz, &divisorA, &divisorB, kCounterRootHz) != 0) return std::nullopt;
  return hz;
}

std::optional<uint64_t> ScansForDuration(double seconds, double scanRate) {
  const double scans = std::round(seconds * scanRate);
  // The negated comparison also refuses NaN; a count past 2^53 is refused.
  if (!(scans >= 1) || scans > kMostScans) return std::nullopt;
  return uint64_t(scans);
}

bool RateDiffers(double asked, double achieved) {
  // The tolerance is relative to the rate asked.
  return std::fabs(achieved - asked) > 0.001 * asked;
}

uint32_t PaddedConversions(double scanRate, uint32_t channels, uint32_t own) {
  const double samplesPerRead = kMinReadBytes / 2;
  const double scansChannels = scanRate * std::max<uint32_t>(channels, 1);
  // The run's own conversions already fill a 256-sample read within kPromptSeconds.
  if (scansChannels * own * kPromptSeconds >= samplesPerRead) return own;
  // E.g. 10 scans/s on one channel: ceil(256 / 0.1 / 10) = 256, which is allowed.
  const double needed = std::ceil(samplesPerRead / kPromptSeconds / scansChannels);
  if (needed <= kMaxConversions) return std::max(own, uint32_t(needed));
  // Every scan a whole number of reads: channels x conversions a multiple
  // of 256.
  const uint32_t step = uint32_t(samplesPerRead) / std::gcd(channels, uint32_t(samplesPerRead));
  return std::min(kMaxConversions, (own + step - 1) / step * step);
}

uint32_t StreamBufferBytes(double samplesPerSecond) {
  // Bytes made in half of kPromptSeconds at 2 bytes a sample. E.g. 1e6 samples/s gives 100000
  // bytes and 195 reads, clamped to 65536; 10000 samples/s gives 1000 bytes and one read, 512.
  const double bytes = samplesPerSecond * 2 * kPromptSeconds / 2;
  const double reads = std::floor(bytes / kMinReadBytes);
  return uint32_t(std::clamp(reads * kMinReadBytes, double(kMinReadBytes),
                             double(kMaxStreamBufferBytes)));
}

RunPlan PlanRun(const RunRequest &request) {
  RunPlan plan;
  // Stays as asked unless PlanRate pads it.
  plan.conversions = request.conversions;
  if (auto refusal = PlanRate(request, plan)) {
    plan.refusal = std::move(refusal);
    // A rate refusal stops here, so the count is not checked.
    return plan;
  }
  if (auto refusal = PlanCount(request, plan)) plan.refusal = std::move(refusal);
  return plan;
}

RunPlan PlanOfJson(const nlohmann::json &request) {
  RunPlan refused;
  // Any type mismatch or bad field throws and gives one general refusal.
  try {
    if (!request.is_object()) throw std::invalid_argument("not an object");
    RunRequest asked;
    asked.rate = OptionalReal(request, "rate");
    asked.seconds = OptionalReal(request, "seconds");
    if (request.contains("scans") && !request["scans"].is_null()) {
      // Refuses a negative count before the unsigned read below.
      if (!request["scans"].is_number_integer() || request["scans"].get<int64_t>() < 0)
        throw std::invalid_argument("scans");
      asked.scans = request["scans"].get<uint64_t>();
    }
    // An absent key takes the default; a value of the wrong type throws.
    asked.channels = request.value("channels", 1u);
    asked.conversions = request.value("conversions", 1u);
    asked.dioStream = request.value("dio_stream", false);
    // Conversions must be 1 to kMaxConversions, and channels at least 1.
    if (asked.channels == 0 || asked.conversions == 0 || asked.conversions > kMaxConversions)
      throw std::invalid_argument("channels or conversions");
    return PlanRun(asked);
  } catch (const std::exception &) {
    refused.refusal =
        "a run request is {\"rate\", \"seconds\" or \"scans\", \"channels\", \"conversions\"} "
        "with numbers";
    return refused;
  }
}

nlohmann::json PlanJson(const RunPlan &plan) {
  nlohmann::json json{
      {"refusal", plan.refusal ? nlohmann::json(*plan.refusal) : nlohmann::json()},
      {"rate_range", {plan.range.lowest, plan.range.highest}},
      {"rate", PlanValue(plan.rateAsked)},
  };
  // A refused plan carries only refusal, rate_range and rate.
  if (plan.refusal) return json;
  json["rate_made"] = PlanValue(plan.rateMade);
  json["scans"] = plan.scans;
  // Only when a rate is made and the count is set, e.g. 2500 scans at 1000 scans/s give 2.5 s.
  json["duration_s"] = plan.rateMade && plan.scans ? nlohmann::json(plan.scans / *plan.rateMade)
                                                   : nlohmann::json();
  json["conversions"] = plan.conversions;
  json["padded_from"] = plan.paddedFrom ? nlohmann::json(*plan.paddedFrom) : nlohmann::json();
  json["buffer_bytes"] = plan.bufferBytes;
  json["channel_offsets_s"] = plan.channelOffsets;
  json["conversion_rate_hz"] = kConversionHz;
  json["warning"] = plan.warning ? nlohmann::json(*plan.warning) : nlohmann::json();
  return json;
}

}  // namespace mirbax::tool
