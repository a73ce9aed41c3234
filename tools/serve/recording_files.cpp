#include "recording_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mirbax::tool::serve {

namespace {

constexpr std::size_t kLongestName = 128;

bool AllowedCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

void MakeDirectories(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
  mkdir(path.c_str(), 0700);
}

}  // namespace

std::string DefaultDataDirectory() {
  if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::string(data) + "/mirbax/recordings";
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/mirbax/recordings";
}

std::optional<OutputFormat> RecordingFormat(const std::string &name, std::string &error) {
  if (name.empty() || name.size() > kLongestName) {
    error = "a recording name has 1 to 128 characters";
    return std::nullopt;
  }
  for (char c : name)
    if (!AllowedCharacter(c)) {
      error = "a recording name holds only letters, digits, '.', '_' and '-' (no folders)";
      return std::nullopt;
    }
  if (name[0] == '.') {
    error = "a recording name may not start with '.'";
    return std::nullopt;
  }
  if (name.find('.') == std::string::npos) {
    error = "a recording name needs the extension of its format: .csv, .npy or .raw";
    return std::nullopt;
  }
  const auto format = FormatOfPath(name);
  if (!format) error = "unknown extension: use .csv, .txt, .npy, .raw, .bin or .dat";
  return format;
}

DataDirectory::DataDirectory(const std::string &path) : path_(path) {
  MakeDirectories(path);
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DataDirectory::~DataDirectory() {
  if (fd_ >= 0) close(fd_);
}

FilePointer DataDirectory::Open(const std::string &name, bool overwrite, std::string &error,
                                bool &exists) const {
  exists = false;
  if (!RecordingFormat(name, error)) return FilePointer(nullptr, std::fclose);
  return OpenFile(name, overwrite, error, exists);
}

FilePointer DataDirectory::OpenSidecar(const std::string &name, bool overwrite,
                                       std::string &error) const {
  bool exists = false;
  return OpenFile(name + ".json", overwrite, error, exists);
}

FilePointer DataDirectory::OpenFile(const std::string &name, bool overwrite, std::string &error,
                                    bool &exists) const {
  FilePointer none(nullptr, std::fclose);
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (overwrite ? O_TRUNC : O_EXCL);
  const int file = openat(fd_, name.c_str(), flags, 0644);
  if (file < 0) {
    exists = errno == EEXIST;
    error = exists ? "'" + name + "' exists: ask for overwrite to replace it"
                   : "cannot create '" + name + "': " + std::strerror(errno);
    return none;
  }
  std::FILE *stream = fdopen(file, "wb");
  if (!stream) {
    close(file);
    error = "cannot open '" + name + "'";
    return none;
  }
  return FilePointer(stream, std::fclose);
}

}  // namespace mirbax::tool::serve
