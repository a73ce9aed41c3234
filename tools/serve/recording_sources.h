// The readers of the recording formats the review reads itself (CSV, npy,
// raw; h5 through the HDF5 module): each takes the descriptor of a file
// opened for reading and gives its scans as a ScanSource, or null with the
// reason (and closes the descriptor).
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "scan_source.h"

namespace mirbax::tool::serve {

inline constexpr std::size_t kReadBytes = 1 << 20;  // read from a file at a time

// Closes a descriptor unless it was handed on.
struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) close(fd);
  }
  int Release() { return std::exchange(fd, -1); }
};

// Owns the descriptor of a recording opened for reading.
class FileSource : public ScanSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { close(fd_); }
  FileSource(const FileSource &) = delete;
  FileSource &operator=(const FileSource &) = delete;

 protected:
  // Exactly `size` bytes from `offset`; false when the file holds fewer.
  bool ReadAt(uint64_t offset, char *into, std::size_t size) const {
    while (size > 0) {
      const ssize_t got = pread(fd_, into, size, off_t(offset));
      if (got <= 0) return false;
      into += got;
      offset += uint64_t(got);
      size -= std::size_t(got);
    }
    return true;
  }

  std::string Some(uint64_t offset, std::size_t most) const {
    std::string bytes(most, '\0');
    const ssize_t got = pread(fd_, bytes.data(), most, off_t(offset));
    bytes.resize(got > 0 ? std::size_t(got) : 0);
    return bytes;
  }

  int fd_;
};

// A CSV of the tool: perhaps a "# {description}" line, the names' line
// "scan[,time_s],NAME...", then a row per scan numbered from 0.  `names`
// gets the values' names.
std::unique_ptr<ScanSource> OpenCsvRecording(int fd, uint64_t bytes,
                                             std::vector<std::string> &names,
                                             std::string &error);
// A numpy file of format 1 or 2 holding rows x columns of "<f8" or "<u2".
std::unique_ptr<ScanSource> OpenNpyRecording(int fd, uint64_t bytes, std::string &error);
// A raw file, read by what its `description` (NAME.json) tells.
std::unique_ptr<ScanSource> OpenRawRecording(int fd, uint64_t bytes,
                                             const nlohmann::json &description, std::string &error);

}  // namespace mirbax::tool::serve
