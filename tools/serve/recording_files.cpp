#include "recording_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

struct DataDirectory::Opened {
  int fd = -1;
  bool created = false;  // made by this open: removed again on a refusal
  std::string name;
};

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  return "not a regular file";
}

std::string NotRegular(const std::string &name, mode_t mode) {
  return "'" + name + "' is " + KindOf(mode) + ", not a regular file: recordings go to regular files only";
}

}  // namespace

// O_NONBLOCK: an open that would wait (a FIFO without a reader, a device)
// fails or returns at once instead; the file is looked at before it is
// opened and what was opened is looked at again, so nothing but a regular
// file is ever written.
std::optional<DataDirectory::Opened> DataDirectory::OpenOne(const std::string &name,
                                                            bool overwrite, std::string &error,
                                                            bool &exists) const {
  const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int file = openat(fd_, name.c_str(), flags | O_CREAT | O_EXCL, 0644);
  if (file >= 0) return Opened{file, true, name};
  if (errno != EEXIST) {
    error = "cannot create '" + name + "': " + std::strerror(errno);
    return std::nullopt;
  }
  exists = true;
  if (!overwrite) {
    error = "'" + name + "' exists: ask for overwrite to replace it";
    return std::nullopt;
  }
  struct stat before {};
  if (fstatat(fd_, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    error = "cannot look at '" + name + "': " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(before.st_mode)) {
    error = NotRegular(name, before.st_mode);
    return std::nullopt;
  }
  file = openat(fd_, name.c_str(), flags);
  if (file < 0) {
    error = "cannot open '" + name + "': " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat opened {};
  if (fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    error = NotRegular(name, opened.st_mode);
    close(file);
    return std::nullopt;
  }
  return Opened{file, false, name};
}

std::optional<DataDirectory::Files> DataDirectory::OpenRecording(const std::string &name,
                                                                bool withSidecar, bool overwrite,
                                                                std::string &error,
                                                                bool &exists) const {
  exists = false;
  if (!RecordingFormat(name, error)) return std::nullopt;
  std::vector<Opened> opened;
  const auto undo = [&] {
    for (const Opened &one : opened) {
      if (one.fd >= 0) close(one.fd);
      if (one.created) unlinkat(fd_, one.name.c_str(), 0);
    }
    return std::nullopt;
  };
  for (const std::string &one : withSidecar ? std::vector{name, name + ".json"}
                                            : std::vector{name}) {
    auto file = OpenOne(one, overwrite, error, exists);
    if (!file) return undo();
    opened.push_back(*file);
  }
  // An existing file is emptied only now that every file of the recording is open.
  for (const Opened &one : opened) {
    if (!one.created && ftruncate(one.fd, 0) != 0) {
      error = "cannot empty '" + one.name + "': " + std::strerror(errno);
      return undo();
    }
    const int flags = fcntl(one.fd, F_GETFL);
    if (flags < 0 || fcntl(one.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      error = "cannot set up '" + one.name + "': " + std::strerror(errno);
      return undo();
    }
  }
  Files files;
  for (Opened &one : opened) {
    std::FILE *stream = fdopen(one.fd, "wb");
    if (!stream) {
      error = "cannot open '" + one.name + "': " + std::strerror(errno);
      files = Files{};  // closes the streams made so far, and their descriptors
      return undo();
    }
    (files.data ? files.sidecar : files.data).reset(stream);
    one.fd = -1;
  }
  return files;
}

void DataDirectory::Remove(const std::string &name) const { unlinkat(fd_, name.c_str(), 0); }

}  // namespace mirbax::tool::serve
