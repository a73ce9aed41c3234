#include "acquire_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

namespace mirbax::tool {

namespace {

constexpr uint32_t kMaxStreamBufferBytes = 65536;

std::string Hz(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace

ScanRateRange CounterRateRange(double rootHz) {
  return {rootHz / (65535.0 * 65535.0), rootHz / 4};
}

ScanRateRange RateRangeFor(uint32_t ticksPerScan) {
  const double ticks = std::max<uint32_t>(ticksPerScan, 1);
  const ScanRateRange ticksRange = CounterRateRange(kCounterRootHz);
  return {ticksRange.lowest / ticks, ticksRange.highest / ticks};
}

std::optional<std::string> RefuseRate(double scanRate, const ScanRateRange &range) {
  if (scanRate >= range.lowest && scanRate <= range.highest) return std::nullopt;
  return "--rate " + Hz(scanRate) + " scans/s is outside what this board's counters make: " +
         Hz(range.lowest) + " to " + Hz(range.highest) + " scans/s with these channels";
}

std::optional<uint64_t> ScansForDuration(double seconds, double scanRate) {
  const double scans = std::round(seconds * scanRate);
  if (!(scans >= 1) || scans > 0x1p53) return std::nullopt;
  return uint64_t(scans);
}

bool RateDiffers(double asked, double achieved) {
  return std::fabs(achieved - asked) > 0.001 * asked;
}

uint32_t PaddedConversions(double scanRate, uint32_t channels, uint32_t own) {
  const double samplesPerRead = kMinReadBytes / 2;
  const double scansChannels = scanRate * std::max<uint32_t>(channels, 1);
  if (scansChannels * own * kPromptSeconds >= samplesPerRead) return own;
  const double needed = std::ceil(samplesPerRead / kPromptSeconds / scansChannels);
  if (needed <= kMaxConversions) return std::max(own, uint32_t(needed));
  // Every scan a whole number of reads: channels x conversions a multiple
  // of 256.
  const uint32_t step = uint32_t(samplesPerRead) / std::gcd(channels, uint32_t(samplesPerRead));
  return std::min(kMaxConversions, (own + step - 1) / step * step);
}

uint32_t StreamBufferBytes(double samplesPerSecond) {
  const double bytes = samplesPerSecond * 2 * kPromptSeconds / 2;
  const double reads = std::floor(bytes / kMinReadBytes);
  return uint32_t(std::clamp(reads * kMinReadBytes, double(kMinReadBytes),
                             double(kMaxStreamBufferBytes)));
}

}  // namespace mirbax::tool
