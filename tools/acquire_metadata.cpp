/*
 * Builds the JSON that an acquisition file carries about itself, and writes such text to disk
 * whole. Metadata reads a RunFacts and the sink: the board, the start time, the rates, the
 * layout's channels and ranges, and what the values are. SidecarOf adds the file's name, format,
 * dtype, shape and scan count to that object. WriteWholeFile puts the text in place through a
 * temporary file and a rename. IsoUtc and SecondsPerScan supply Metadata's time fields.
 */
#include "acquire_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "acquire_plan.h"
#include "shared/counts_to_volts.h"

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

// An absent value becomes JSON null, so the key is still written.
nlohmann::json Optional(const std::optional<double> &value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// Zero-padded uppercase hex of at least `digits` digits, e.g. pid 0xD0 with 4 gives "00D0"; a
// 64-bit value needs at most 16 digits, which the buffer holds.
std::string Hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "%0*" PRIX64, digits, value);
  return text;
}

}  // namespace

std::string IsoUtc(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto milliseconds = duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  // Floor division, so times before the epoch stay right: -1500 ms gives -1 - 1 = -2 s, and the
  // millisecond field below gives (-500 + 1000) % 1000 = 500, i.e. -1.5 s.
  const std::time_t seconds = std::time_t(milliseconds / 1000 - (milliseconds % 1000 < 0));
  std::tm utc{};
  // gmtime_r fills the caller's tm rather than shared static storage.
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                int((milliseconds % 1000 + 1000) % 1000));
  return text;
}

std::optional<double> SecondsPerScan(const RunFacts &facts) {
  // The negated comparison also refuses a NaN rate, along with absent, zero and negative ones.
  if (!facts.scanRate || !(*facts.scanRate > 0)) return std::nullopt;
  return 1 / *facts.scanRate;
}

nlohmann::json Metadata(const RunFacts &facts, const SampleSink &sink) {
  const ScanLayout &layout = facts.layout;
  nlohmann::json ranges = nlohmann::json::array();
  // layout.ranges is read at the same index as channels, so it needs an entry for each channel.
  for (std::size_t c = 0; c < layout.channels.size(); ++c)
    ranges.push_back(RangeOf(layout.channels[c], layout.ranges[c]));
  const std::optional<double> period = SecondsPerScan(facts);
  // Absent optional facts become nulls rather than missing keys. conversion_rate_hz is the scan
  // rate times the layout's samples per scan, e.g. 1000 scans/s at 4 samples gives 4000. "values"
  // is "volts" only for the "<f8" dtype.
  return {
      {"software", "mirbax acquire " MIRBAX_VERSION},
      {"board",
       {{"model", facts.model},
        {"product_id", Hex(facts.pid, 4)},
        {"serial", facts.serial ? nlohmann::json(Hex(*facts.serial, 16)) : nlohmann::json()}}},
      {"start_time", IsoUtc(facts.start)},
      {"scan_rate_hz", Optional(facts.scanRate)},
      {"conversion_rate_hz",
       facts.scanRate ? nlohmann::json(*facts.scanRate * layout.SamplesPerScan()) : nlohmann::json()},
      {"requested_scan_rate_hz", Optional(facts.requestedScanRate)},
      {"clock_hz", Optional(facts.clockHz)},
      {"ticks_per_scan", layout.TicksPerScan()},
      {"board_conversions_per_channel",
       facts.paddedFrom ? nlohmann::json(*facts.paddedFrom) : nlohmann::json()},
      {"scan_period_s", period ? nlohmann::json(*period) : nlohmann::json()},
      {"channels", layout.channels},
      {"channel_offsets_s",
       facts.channelOffsets.empty() ? nlohmann::json() : nlohmann::json(facts.channelOffsets)},
      {"within_scan_conversion_rate_hz", facts.channelOffsets.empty() ? nlohmann::json()
                                                              : nlohmann::json(kConversionHz)},
      {"conversions_per_channel", layout.conversionsPerChannel},
      {"ranges", ranges},
      {"values", sink.Dtype() == "<f8" ? "volts" : "counts"},
      {"columns", sink.Columns()},
  };
}

nlohmann::json SidecarOf(const RunFacts &facts, const SampleSink &sink, const std::string &file,
                         OutputFormat format) {
  nlohmann::json sidecar = Metadata(facts, sink);
  // Only the file's name is stored, without its directory.
  sidecar["file"] = std::filesystem::path(file).filename().string();
  // Any format other than Npy or Csv is labelled "raw".
  sidecar["format"] = format == OutputFormat::Npy   ? "npy"
                      : format == OutputFormat::Csv ? "csv"
                                                    : "raw";
  sidecar["dtype"] = sink.Dtype();
  // Rows written by the sink's column count.
  sidecar["shape"] = {sink.RowsWritten(), sink.Columns().size()};
  sidecar["scans"] = sink.RowsWritten();
  return sidecar;
}

bool WriteWholeFile(const std::string &path, const std::string &text, int &error) {
  // The temporary file is made in the same directory as `path`, so the rename below replaces it on
  // the same filesystem.
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    error = errno;
    return false;
  }
  // mkstemp creates the file readable by its owner only; this gives it the usual 0644.
  fchmod(fd, 0644);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    // An interrupted write is retried.
    if (written < 0 && errno == EINTR) continue;
    // A zero or failed write ends the loop, leaving done short of the text's size.
    if (written <= 0) break;
    done += std::size_t(written);
  }
  // A short write with errno still 0 is reported as EIO.
  error = done == text.size() ? 0 : (errno != 0 ? errno : EIO);
  // A close failure counts only when nothing failed before it.
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
  // On any failure the temporary file is removed, so no partial file remains.
  if (error != 0) ::unlink(temporary.c_str());
  return error == 0;
}

}  // namespace mirbax::tool
