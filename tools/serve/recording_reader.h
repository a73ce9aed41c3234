// A recording of the data folder opened for review: its scans a window at
// a time whatever its format (CSV, npy and raw read here, h5 through the
// HDF5 module), and what its description tells.  Nothing reads more of the
// file than the window asked for, so a recording larger than memory is
// reviewed as easily as a small one.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "recording_files.h"
#include "scan_source.h"
#include "stream_frames.h"

namespace mirbax::tool::serve {

struct ReviewedRecording {
  std::unique_ptr<ScanSource> source;
  std::string format;                // "csv", "npy", "raw", "h5"
  nlohmann::json description;        // what the recording says of itself, or null
  std::vector<std::string> columns;  // a name per value of a scan
  double scanRate = 0;               // scans per second; 0 when the recording does not tell
  std::string unit = "V";            // of its values ("counts" for counts)

  // {"file", "format", "scans", "values", "columns", "scan_rate_hz", "unit", "description"}
  nlohmann::json Facts(const std::string &file) const;
};

// Opens `name` for review; the reason and the HTTP status when it cannot
// be (400 a bad name, 404 none or not a regular file, 422 a file that is
// not the recording its name says).
std::optional<ReviewedRecording> OpenForReview(const DataDirectory &directory,
                                               const std::string &name, std::string &error,
                                               int &status);

// The envelope of scans [first, first + count) in `columns` columns (at
// most one scan each), read a stretch at a time; times in seconds (in
// scans when the rate is not known).
std::optional<Envelope> ReviewEnvelope(ReviewedRecording &recording, uint64_t first, uint64_t count,
                                       uint32_t columns, std::string &error);

}  // namespace mirbax::tool::serve
