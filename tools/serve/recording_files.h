// Where recordings go: files directly in one data directory, named by the
// client.  A name is one path component of letters, digits, '.', '_' and
// '-', not starting with '.', at most 128 characters, with the extension of
// one of the tool's formats (.csv, .txt, .npy, .raw, .bin, .dat): no "..",
// no '/', no absolute path, no hidden file.  An existing file is replaced
// only when the client asks.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "output_format.h"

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

  // Opens `name` in the directory for writing (never through a symbolic
  // link); an existing file is refused unless `overwrite`.  `error` tells
  // why it could not be opened; `exists` is set when it was there.
  FilePointer Open(const std::string &name, bool overwrite, std::string &error,
                   bool &exists) const;
  // The description beside an npy or raw recording: NAME.json.
  FilePointer OpenSidecar(const std::string &name, bool overwrite, std::string &error) const;

 private:
  FilePointer OpenFile(const std::string &name, bool overwrite, std::string &error,
                       bool &exists) const;

  std::string path_;
  int fd_ = -1;
};

}  // namespace mirbax::tool::serve
