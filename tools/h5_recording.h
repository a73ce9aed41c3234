// An acquisition recorded as one HDF5 file that describes itself, can be
// read while it grows, and survives the writer's death.
//
// Layout: /volts, float64, scans x values (volts per channel; the
// DIO-stream board's digital value as a number), and with --counts
// /counts, uint16, scans x samples, the board's counts as they came.  Both
// are chunked and extensible along the scans; each has the attributes
// "columns", "channels" and "units".  The file's root holds the run's
// description: "description", the JSON object the sidecar of an npy file
// holds, and each of its members as an attribute of its own (numbers,
// strings and arrays of them as such, nested objects as JSON text).
//
// The file is written in HDF5's single-writer/multiple-reader mode (SWMR):
// the layout and every attribute come first, then SWMR writing starts, and
// from then on the datasets only grow.  What is committed is flushed at
// least every kFlushPeriod, so a reader that opens the file with SWMR and
// refreshes the datasets follows the run; a writer killed at any moment
// leaves a file that opens with the scans of its last flush.
//
// The tool loads this from its own module (libmirbax-h5.so, h5_loader.cpp):
// libhdf5 brings in some thirty libraries the other commands do not need.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "scan_source.h"
#include "scan_store.h"

namespace mirbax::tool {

constexpr uint64_t kSmallestChunkBytes = 4096;

struct H5Settings {
  // 0: no compression (the default); 1-9: the byte shuffle, then deflate
  // (gzip) at this level.
  uint32_t gzipLevel = 0;
  // The largest chunk of a dataset, in bytes of whole rows (at least one
  // row).  A run whose description gives its "scan_rate_hz" gets chunks of
  // one second of its rows within kSmallestChunkBytes..chunkBytes: a
  // flush writes the chunk being filled whole, so a slow run with large
  // chunks would rewrite mostly empty chunks twice a second.  64 KiB is
  // what the measurements in docs/performance.md chose.
  uint64_t chunkBytes = 64 * 1024;
  // The longest a committed scan waits for its flush.
  std::chrono::milliseconds flushPeriod{500};
};

// Creates `path` for an HDF5 recording; a path that exists and is not a
// regular file is refused (a recording is reopened and flushed in place,
// which a pipe or a device cannot be).  Null with the reason in `error`.
std::unique_ptr<ScanStore> CreateH5Recording(const std::string &path, const H5Settings &settings,
                                             std::string &error);

// Opens the h5 recording at `path` for reading: its /volts a window of
// rows at a time, and in `description` the text of its "description"
// attribute (empty when it has none).  Opened read-only in SWMR mode, so a
// file another process still writes is read as far as its last flush.
// Null with the reason when it is no readable recording (not HDF5,
// damaged, no /volts table).
std::unique_ptr<ScanSource> OpenH5Recording(const std::string &path, std::string &description,
                                            std::string &error);

// False when the tool was built without HDF5, or its module is missing.
bool H5Available();

}  // namespace mirbax::tool
