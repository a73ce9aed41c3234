#include "acquire_metadata.h"

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "adc/counts_to_volts.h"

namespace mirbax::tool {

namespace {

// A range byte: its code (0-7), the differential bit, and the volts of the
// lowest and the highest count by the library's conversion.
nlohmann::json RangeOf(uint32_t channel, uint8_t rangeByte) {
  return {{"channel", channel},
          {"code", rangeByte & 0x07},
          {"differential", (rangeByte & 0x08) != 0},
          {"volts", {CountsToVolts(0, 1, rangeByte), CountsToVolts(65536, 1, rangeByte)}}};
}

std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto milliseconds = duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  const std::time_t seconds = std::time_t(milliseconds / 1000 - (milliseconds % 1000 < 0));
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                int((milliseconds % 1000 + 1000) % 1000));
  return text;
}

std::optional<double> SecondsPerScan(const RunFacts &facts) {
  if (!facts.clockHz || !(*facts.clockHz > 0)) return std::nullopt;
  return facts.layout.TicksPerScan() / *facts.clockHz;
}

nlohmann::json Metadata(const RunFacts &facts, const SampleSink &sink) {
  const ScanLayout &layout = facts.layout;
  nlohmann::json ranges = nlohmann::json::array();
  for (std::size_t c = 0; c < layout.channels.size(); ++c)
    ranges.push_back(RangeOf(layout.channels[c], layout.ranges[c]));
  const std::optional<double> period = SecondsPerScan(facts);
  return {
      {"software", "mirbax acquire " MIRBAX_VERSION},
      {"board",
       {{"model", facts.model},
        {"product_id", Hex(facts.pid, 4)},
        {"serial", facts.serial ? nlohmann::json(Hex(*facts.serial, 16)) : nlohmann::json()}}},
      {"start_time", IsoUtc(facts.start)},
      {"rate_hz", facts.clockHz ? nlohmann::json(*facts.clockHz) : nlohmann::json()},
      {"ticks_per_scan", layout.TicksPerScan()},
      {"scan_period_s", period ? nlohmann::json(*period) : nlohmann::json()},
      {"channels", layout.channels},
      {"conversions_per_channel", layout.conversionsPerChannel},
      {"ranges", ranges},
      {"values", sink.Dtype() == "<f8" ? "volts" : "counts"},
      {"columns", sink.Columns()},
  };
}

nlohmann::json SidecarOf(const RunFacts &facts, const SampleSink &sink, const std::string &file,
                         OutputFormat format) {
  nlohmann::json sidecar = Metadata(facts, sink);
  sidecar["file"] = std::filesystem::path(file).filename().string();
  sidecar["format"] = format == OutputFormat::Npy ? "npy" : "raw";
  sidecar["dtype"] = sink.Dtype();
  sidecar["shape"] = {sink.Scans(), sink.Columns().size()};
  sidecar["scans"] = sink.Scans();
  return sidecar;
}

}  // namespace mirbax::tool
