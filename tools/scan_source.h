// A recording read back a window of scans at a time, whatever its format:
// what the server's review of a recording reads (tools/serve/
// recording_reader.h), and what the HDF5 module gives for an h5 file
// (h5_recording.h).  A recording may be far larger than memory: nothing
// here reads more than the window asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mirbax::tool {

class ScanSource {
 public:
  virtual ~ScanSource() = default;

  // The whole scans the recording holds now.
  virtual uint64_t Scans() const = 0;
  // The values of each scan (a column per channel, and the DIO-stream
  // board's digital value).
  virtual uint32_t Values() const = 0;
  // Scans [first, first + count) into `out`, Values() values per scan,
  // scan after scan; the range lies within Scans().  False with the reason
  // when the file cannot be read as it said it would be.
  virtual bool Read(uint64_t first, uint64_t count, std::vector<double> &out,
                    std::string &error) = 0;
};

}  // namespace mirbax::tool
