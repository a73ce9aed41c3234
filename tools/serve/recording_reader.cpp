/*
 * Opens a recording of the data directory for review and reduces a window of its scans to
 * per-column minima and maxima. OpenForReview picks the reader by the name's format: h5 through
 * DataDirectory::OpenH5, and the others through OpenForReading plus the CSV, npy or raw reader. It
 * then fills the rate, unit and column names from the description. ReviewEnvelope reads through
 * the resulting ScanSource a stretch at a time, and Facts reports what OpenForReview filled in.
 */
#include "recording_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "recording_sources.h"

namespace mirbax::tool::serve {

nlohmann::json ReviewedRecording::Facts(const std::string &file) const {
  // scan_rate_hz is null while the rate is unknown (0).
  return {{"file", file},
          {"format", format},
          {"scans", source->Scans()},
          {"values", source->Values()},
          {"columns", columns},
          {"scan_rate_hz", scanRate > 0 ? nlohmann::json(scanRate) : nlohmann::json()},
          {"unit", unit},
          {"description", description}};
}

std::optional<ReviewedRecording> OpenForReview(const DataDirectory &directory,
                                               const std::string &name, std::string &error,
                                               int &status) {
  const auto format = RecordingFormat(name, error);
  if (!format) {
    status = 400;
    return std::nullopt;
  }
  ReviewedRecording recording;
  std::string problem;
  if (*format == OutputFormat::H5) {
    std::string text;
    recording.source = directory.OpenH5(name, text, error, status);
    if (!recording.source) return std::nullopt;
    recording.format = "h5";
    // Text that fails to parse, or any non-object, leaves the description null.
    recording.description = nlohmann::json::parse(text, nullptr, false);
    if (!recording.description.is_object()) recording.description = nullptr;
  } else {
    const int fd = directory.OpenForReading(name, error, status);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    fstat(fd, &info);
    const uint64_t bytes = uint64_t(info.st_size);
    // Read before the source, since OpenRawRecording takes its dtype and columns from it.
    recording.description = directory.Description(name);
    if (*format == OutputFormat::Csv) {
      recording.format = "csv";
      // Each reader takes over the descriptor, closing it when it returns null.
      recording.source = OpenCsvRecording(fd, bytes, recording.columns, problem);
    } else if (*format == OutputFormat::Npy) {
      recording.format = "npy";
      recording.source = OpenNpyRecording(fd, bytes, problem);
    } else {
      recording.format = "raw";
      recording.source = OpenRawRecording(fd, bytes, recording.description, problem);
    }
    if (!recording.source) {
      error = "'" + name + "' cannot be read: " + problem;
      status = 422;
      return std::nullopt;
    }
  }
  const nlohmann::json &d = recording.description;
  if (d.is_object()) {
    const auto &rate = d.value("scan_rate_hz", nlohmann::json());
    // Only a positive number is used; otherwise scanRate stays 0.
    if (rate.is_number() && rate.get<double>() > 0) recording.scanRate = rate.get<double>();
    if (d.value("values", std::string()) == "counts") recording.unit = "counts";
    const auto &columns = d.value("columns", nlohmann::json());
    // Names from a CSV's names line win; the description's names are used only when all are
    // strings and their count matches the values.
    if (recording.columns.empty() && columns.is_array() &&
        columns.size() == recording.source->Values() &&
        std::all_of(columns.begin(), columns.end(), [](const auto &c) { return c.is_string(); }))
      recording.columns = columns.get<std::vector<std::string>>();
  }
  // Names still missing are numbered from the first unnamed index: 2 names for 4 values add "value
  // 2" and "value 3".
  for (uint32_t c = uint32_t(recording.columns.size()); c < recording.source->Values(); ++c)
    recording.columns.push_back("value " + std::to_string(c));
  return recording;
}

std::optional<Envelope> ReviewEnvelope(ReviewedRecording &recording, uint64_t first, uint64_t count,
                                       uint32_t columns, std::string &error) {
  ScanSource &source = *recording.source;
  Envelope envelope;
  envelope.channels = source.Values();
  // No more columns than scans, so each column holds at least one scan.
  envelope.columns = uint32_t(std::min<uint64_t>(columns, count));
  envelope.scans = source.Scans();
  // With an unknown rate, the times come out in scans.
  const double rate = recording.scanRate > 0 ? recording.scanRate : 1;
  envelope.startSeconds = double(first) / rate;
  envelope.endSeconds = double(first + count) / rate;
  if (count == 0) return envelope;
  const std::size_t values = envelope.channels;
  std::vector<float> low(std::size_t(envelope.columns) * values,
                         std::numeric_limits<float>::infinity());
  std::vector<float> high(low.size(), -std::numeric_limits<float>::infinity());
  // Scans per Read, chosen so that a stretch of doubles is about kReadBytes: 8 values give 1048576
  // / 8 / 8 = 16384 scans, and never fewer than 1.
  const uint64_t stretch = std::max<uint64_t>(1, kReadBytes / 8 / values);
  std::vector<double> scans;
  // Column k holds scans [k * count / columns, (k + 1) * count / columns)
  // of the window, as the stream's envelope divides its buckets.
  std::size_t column = 0;
  // Example: with count 10 and 4 columns, the column ends are 2, 5, 7 and 10, so the columns hold
  // 2, 3, 2 and 3 scans.
  uint64_t columnEnd = count / envelope.columns;
  for (uint64_t from = first; from < first + count; from += stretch) {
    const uint64_t take = std::min(stretch, first + count - from);
    if (!source.Read(from, take, scans, error)) return std::nullopt;
    for (uint64_t i = 0; i < take; ++i) {
      while (from + i - first >= columnEnd) columnEnd = (++column + 1) * count / envelope.columns;
      for (std::size_t c = 0; c < values; ++c) {
        const float value = float(scans[i * values + c]);
        low[column * values + c] = std::min(low[column * values + c], value);
        high[column * values + c] = std::max(high[column * values + c], value);
      }
    }
  }
  // The output is channel-major (each channel's columns in order, each a min and max pair), while
  // low and high are kept column-major.
  envelope.minMax.resize(low.size() * 2);
  for (std::size_t c = 0; c < values; ++c)
    for (std::size_t column = 0; column < envelope.columns; ++column) {
      envelope.minMax[(c * envelope.columns + column) * 2] = low[column * values + c];
      envelope.minMax[(c * envelope.columns + column) * 2 + 1] = high[column * values + c];
    }
  return envelope;
}

}  // namespace mirbax::tool::serve
