// Where recordings go: files directly in one data directory, named by the
// client.  A name is one path component of letters, digits, '.', '_' and
// '-', not starting with '.', at most 128 characters, with the extension of
// one of the tool's formats (.csv, .txt, .npy, .raw, .bin, .dat, .h5,
// .hdf5): no "..",
// no '/', no absolute path, no hidden file.  An existing file is replaced
// only when the client asks, and only a regular file: a FIFO, a device, a
// socket or a symbolic link planted under that name is refused without
// being opened for writing, so no open can block the server.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output_format.h"
#include "scan_source.h"

namespace mirbax::tool::serve {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

// $XDG_DATA_HOME/mirbax/recordings, or ~/.local/share/mirbax/recordings.
std::string DefaultDataDirectory();

// The format a recording name gives, or the reason the name is refused.
std::optional<OutputFormat> RecordingFormat(const std::string &name, std::string &error);

class DataDirectory {
 public:
  // Opens (and makes, mode 0700) the directory; Ok() tells whether it could.
  explicit DataDirectory(const std::string &path);
  ~DataDirectory();
  DataDirectory(const DataDirectory &) = delete;
  DataDirectory &operator=(const DataDirectory &) = delete;

  bool Ok() const { return fd_ >= 0; }
  const std::string &Path() const { return path_; }

  // The files of one recording, opened together: `name` and, for npy and
  // raw (`withSidecar`), its description NAME.json beside it.  Regular
  // files only, never through a symbolic link; an existing one is refused
  // unless `overwrite`, and is emptied only once every file is open.  On a
  // refusal nothing is left behind: a file made here is removed again.
  // `error` tells why; `exists` is set when the name was taken.
  struct Files {
    FilePointer data{nullptr, std::fclose};
    FilePointer sidecar{nullptr, std::fclose};
  };
  std::optional<Files> OpenRecording(const std::string &name, bool withSidecar, bool overwrite,
                                     std::string &error, bool &exists) const;
  // Removes `name` from the directory (a description that could not be
  // written whole).
  void Remove(const std::string &name) const;

  // The recordings in the folder, by name: regular files with a format's
  // extension (a sidecar goes with its file), each with its size, when it
  // was last written, and what its description tells (scans, seconds, scan
  // rate, channels, board, software) as far as it is there.  An h5 file
  // `busy` says this server writes is not opened (HDF5 has it open for
  // writing): it is listed with "recording": true.
  nlohmann::json List(const std::function<bool(const std::string &)> &busy = {}) const;
  // What a recording says of itself: its sidecar NAME.json, a CSV's first
  // line, an h5 file's "description" attribute (through the HDF5 module);
  // null when it says nothing.
  nlohmann::json Description(const std::string &name) const;
  // An h5 recording opened through the HDF5 module (loaded on first use),
  // with the text of its description; null with the reason and the HTTP
  // status (400 a bad name, 404 none, 422 no readable recording).
  std::unique_ptr<ScanSource> OpenH5(const std::string &name, std::string &description,
                                     std::string &error, int &status) const;
  // A recording opened for reading (regular files only, never through a
  // link, without blocking): the descriptor, or -1 with the reason and
  // the HTTP status that goes with it (400 a bad name, 404 none).
  int OpenForReading(const std::string &name, std::string &error, int &status) const;
  // Removes a recording and its sidecar; false with the reason and status.
  bool RemoveRecording(const std::string &name, std::string &error, int &status) const;

 private:
  struct Opened;
  std::optional<Opened> OpenOne(const std::string &name, bool overwrite, std::string &error,
                                bool &exists) const;
  // The name's file, looked at without following a link; false when it is
  // not a regular file of a recording's name (status 400 or 404).
  bool IsRecording(const std::string &name, std::string &error, int &status) const;
  nlohmann::json Describe(const std::string &name, uint64_t bytes) const;
  // Describe of an h5 file, kept while the file stays as it was listed.
  nlohmann::json DescribeH5(const std::string &name, const struct stat &info) const;

  std::string path_;
  int fd_ = -1;
  // What the list told of each h5 file, with what identifies the file as it
  // was then (device, inode, size, times of change): opening every h5 file
  // on each refresh of the list costs more than all the rest of it.
  struct ListedH5 {
    std::vector<int64_t> identity;
    nlohmann::json facts;
  };
  mutable std::mutex listedMutex_;
  mutable std::map<std::string, ListedH5> listedH5_;
};

}  // namespace mirbax::tool::serve
