/*
 * Keeps recordings as files directly inside one data directory that stays open as a descriptor, so
 * every open, look and removal goes through openat or fstatat relative to it, after
 * RecordingFormat has accepted the name. Writing goes through OpenRecording: OpenOne creates or
 * reopens each file of a recording, existing files are emptied only once all are open, and then
 * each is wrapped in a stdio stream. Reading goes through IsRecording and OpenForReading, which
 * look at a name without following links and look again at what was opened. List builds JSON facts
 * from sidecars, CSV first lines and last rows, and h5 attributes, and caches the h5 facts under a
 * mutex, keyed by each file's identity.
 */
#include "recording_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "h5_recording.h"

namespace mirbax::tool::serve {

namespace {

// The longest name accepted; RecordingFormat's message repeats this 128.
constexpr std::size_t kLongestName = 128;

// Only ASCII letters, digits, '.', '_' and '-' pass, so a '/' never does and a name is always a
// single path component.
bool AllowedCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// Makes each parent before the path itself by recursing on the part before the last '/', and
// ignores every mkdir error, including an existing folder. Example: "/a/b" makes "/a" and then
// "/a/b"; the recursion stops at a slash in position 0, so "/" is never attempted.
void MakeDirectories(const std::string &path) {
  const auto slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) MakeDirectories(path.substr(0, slash));
  mkdir(path.c_str(), 0700);
}

}  // namespace

// An unset or empty XDG_DATA_HOME falls back to HOME, and an unset or empty HOME falls back to the
// current folder, giving "./.local/share/mirbax/recordings".
std::string DefaultDataDirectory() {
  if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data)
    return std::string(data) + "/mirbax/recordings";
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.local/share/mirbax/recordings";
}

// Checks length, characters, a leading dot and the presence of a dot, in that order, so the first
// rule broken sets `error`. Only then is the extension mapped by FormatOfPath, whose nullopt is
// returned as it is. Example: ".csv" fails the leading-dot rule before its extension is looked at.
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
  // This also rules out hidden files and the names "." and "..".
  if (name[0] == '.') {
    error = "a recording name may not start with '.'";
    return std::nullopt;
  }
  if (name.find('.') == std::string::npos) {
    error = "a recording name needs the extension of its format: .csv, .npy, .raw or .h5";
    return std::nullopt;
  }
  const auto format = FormatOfPath(name);
  if (!format) error = "unknown extension: use .csv, .txt, .npy, .raw, .bin, .dat, .h5 or .hdf5";
  return format;
}

// mkdir failures are not checked here: a failed open leaves fd_ at -1, which Ok() reports.
DataDirectory::DataDirectory(const std::string &path) : path_(path) {
  MakeDirectories(path);
  fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

DataDirectory::~DataDirectory() {
  if (fd_ >= 0) close(fd_);
}

// One file of a recording while OpenRecording works: its descriptor, owned here until a stream
// takes it, and its name for messages and for undo.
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
  // O_NOFOLLOW makes the open of a symbolic link fail, and O_NOCTTY keeps a terminal device from
  // becoming the controlling terminal.
  const int flags = O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  // O_CREAT with O_EXCL either makes a new file or fails with EEXIST, so it never opens an
  // existing entry, and a file made here needs no further look.
  int file = openat(fd_, name.c_str(), flags | O_CREAT | O_EXCL, 0644);
  if (file >= 0) return Opened{file, true, name};
  if (errno != EEXIST) {
    error = "cannot create '" + name + "': " + std::strerror(errno);
    return std::nullopt;
  }
  // Set before the overwrite test, so the caller learns that the name was taken even when a later
  // step refuses.
  exists = true;
  if (!overwrite) {
    error = "'" + name + "' exists: ask for overwrite to replace it";
    return std::nullopt;
  }
  // The first look does not follow a link, so a symbolic link, FIFO, device or socket is refused
  // before any open of it.
  struct stat before {};
  if (fstatat(fd_, name.c_str(), &before, AT_SYMLINK_NOFOLLOW) != 0) {
    error = "cannot look at '" + name + "': " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISREG(before.st_mode)) {
    error = NotRegular(name, before.st_mode);
    return std::nullopt;
  }
  // Neither O_CREAT nor O_TRUNC: nothing is emptied here, so a later failure in OpenRecording
  // leaves an existing file's contents as they were.
  file = openat(fd_, name.c_str(), flags);
  if (file < 0) {
    error = "cannot open '" + name + "': " + std::strerror(errno);
    return std::nullopt;
  }
  // A second look at the opened descriptor catches an entry swapped between the fstatat and the
  // openat.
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
  // Cleared first, because OpenOne only ever sets it to true.
  exists = false;
  if (!RecordingFormat(name, error)) return std::nullopt;
  std::vector<Opened> opened;
  // Closes each descriptor still owned here (fd not yet -1) and unlinks only the files this call
  // created, so an existing file that was reopened stays. It returns nullopt, so a failing step
  // can end with `return undo()`.
  const auto undo = [&] {
    for (const Opened &one : opened) {
      if (one.fd >= 0) close(one.fd);
      if (one.created) unlinkat(fd_, one.name.c_str(), 0);
    }
    return std::nullopt;
  };
  // The data file comes first and its sidecar NAME.json second, so the first stream made below
  // becomes `data`.
  for (const std::string &one : withSidecar ? std::vector{name, name + ".json"}
                                            : std::vector{name}) {
    auto file = OpenOne(one, overwrite, error, exists);
    // A refusal undoes the earlier files of this recording too: with a sidecar, a data file
    // created a moment before is removed again when NAME.json is refused.
    if (!file) return undo();
    opened.push_back(*file);
  }
  // An existing file is emptied only now that every file of the recording is open.
  for (const Opened &one : opened) {
    // A file created by this call is already empty and is skipped.
    if (!one.created && ftruncate(one.fd, 0) != 0) {
      error = "cannot empty '" + one.name + "': " + std::strerror(errno);
      return undo();
    }
    // Clears O_NONBLOCK so that writes through the stream run without the non-blocking flag; that
    // flag was there only so the open itself could not wait.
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
    // The stream now owns the descriptor, and -1 keeps undo from closing it again; a created file
    // is still unlinked if a later fdopen fails.
    one.fd = -1;
  }
  return files;
}

// Errors are ignored, and the name is not checked by RecordingFormat here.
void DataDirectory::Remove(const std::string &name) const { unlinkat(fd_, name.c_str(), 0); }

namespace {

constexpr std::size_t kLargestDescription = 1 << 20;  // a sidecar or a CSV's first line
constexpr std::size_t kTailBytes = 4096;              // where a CSV's last row is looked for

// Up to `most` bytes of an open file from `offset`.
std::string ReadSome(int file, off_t offset, std::size_t most) {
  // A single pread, so fewer than `most` bytes can come back; an error or the end of the file
  // gives an empty string.
  std::string text(most, '\0');
  const ssize_t got = pread(file, text.data(), most, offset);
  text.resize(got > 0 ? std::size_t(got) : 0);
  return text;
}

// The scan number of a CSV's last whole row, plus one: the scans it holds.
std::optional<uint64_t> CsvScans(int file, uint64_t bytes) {
  // Only the last 4096 bytes are read, so a last row longer than that has no newline before it and
  // gives no count.
  const off_t from = bytes > kTailBytes ? off_t(bytes - kTailBytes) : 0;
  std::string tail = ReadSome(file, from, kTailBytes);
  while (!tail.empty() && tail.back() == '\n') tail.pop_back();
  const auto lineStart = tail.rfind('\n');
  // With no newline in the tail (a one-line file, or a row longer than the tail) the count stays
  // unknown.
  if (lineStart == std::string::npos) return std::nullopt;
  const std::string last = tail.substr(lineStart + 1);
  char *end = nullptr;
  // Example: a last row "41,0.82,1.5" parses 41, stopped at ',', giving 42 scans; a names line
  // "scan,time_s,..." parses no digits, giving 0.
  const unsigned long long scan = std::strtoull(last.c_str(), &end, 10);
  if (end == last.c_str() || *end != ',') return uint64_t(0);  // only the header: no scans
  return uint64_t(scan) + 1;
}

}  // namespace

// Status 400 for a refused name, and 404 for nothing there or for anything but a regular file; the
// look does not follow links.
bool DataDirectory::IsRecording(const std::string &name, std::string &error, int &status) const {
  if (!RecordingFormat(name, error)) {
    status = 400;
    return false;
  }
  struct stat info {};
  if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    error = "no recording '" + name + "' in the data folder";
    status = 404;
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = NotRegular(name, info.st_mode);
    status = 404;
    return false;
  }
  return true;
}

int DataDirectory::OpenForReading(const std::string &name, std::string &error, int &status) const {
  if (!IsRecording(name, error, status)) return -1;
  // The same guards as OpenOne: O_NONBLOCK keeps a FIFO swapped in after IsRecording from blocking
  // the open, and the fstat below refuses it.
  const int file = openat(fd_, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  struct stat info {};
  if (file < 0 || fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
    if (file >= 0) close(file);
    error = "cannot read '" + name + "'";
    status = 404;
    return -1;
  }
  return file;
}

bool DataDirectory::RemoveRecording(const std::string &name, std::string &error,
                                    int &status) const {
  if (!IsRecording(name, error, status)) return false;
  // The recording is removed first. Its sidecar is removed only afterwards and only when it is a
  // regular file, and a failure to remove it is not reported.
  if (unlinkat(fd_, name.c_str(), 0) != 0) {
    error = "cannot remove '" + name + "': " + std::strerror(errno);
    status = 500;
    return false;
  }
  struct stat info {};
  const std::string sidecar = name + ".json";
  if (fstatat(fd_, sidecar.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
    unlinkat(fd_, sidecar.c_str(), 0);
  return true;
}

std::unique_ptr<ScanSource> DataDirectory::OpenH5(const std::string &name, std::string &description,
                                                  std::string &error, int &status) const {
  const int file = OpenForReading(name, error, status);
  if (file < 0) return nullptr;
  // HDF5 opens files by path: the path of the descriptor opened here (a
  // regular file, opened without following a link or blocking), so what it
  // opens is what was looked at.
  auto source = OpenH5Recording("/proc/self/fd/" + std::to_string(file), description, error);
  // Closed right away: OpenH5Recording was handed the path, not the descriptor.
  close(file);
  if (!source) {
    error = "'" + name + "' cannot be read: " + error;
    status = 422;
  }
  return source;
}

// The sidecar NAME.json when there is one, else the JSON line a CSV starts
// with, or an h5 file's attribute with the rows of its /volts as "scans".
nlohmann::json DataDirectory::Description(const std::string &name) const {
  // Reasons and statuses are discarded, because any failure here just gives a null description.
  std::string ignored;
  int status = 0;
  const auto format = RecordingFormat(name, ignored);
  if (!format) return nullptr;
  // For h5 the description text comes through OpenH5 and is parsed without exceptions. Anything
  // but an object becomes an empty object, so "scans" from the source is set whenever the file
  // opens.
  if (*format == OutputFormat::H5) {
    std::string text;
    const auto source = OpenH5(name, text, ignored, status);
    if (!source) return nullptr;
    nlohmann::json description = nlohmann::json::parse(text, nullptr, false);
    if (!description.is_object()) description = nlohmann::json::object();
    description["scans"] = source->Scans();
    return description;
  }
  nlohmann::json description;
  struct stat info {};
  const std::string sidecar = name + ".json";
  // A sidecar is read only when it is a regular file of at most 1 MiB; text that does not parse
  // gives a discarded value, which is not an object.
  if (fstatat(fd_, sidecar.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
      std::size_t(info.st_size) <= kLargestDescription) {
    const int file = openat(fd_, sidecar.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (file >= 0) {
      description = nlohmann::json::parse(ReadSome(file, 0, kLargestDescription), nullptr, false);
      close(file);
    }
  }
  if (description.is_object()) return description;
  // Without a usable sidecar, only a CSV can still describe itself.
  if (*format != OutputFormat::Csv) return nullptr;
  const int file = OpenForReading(name, ignored, status);
  if (file < 0) return nullptr;
  const std::string head = ReadSome(file, 0, kLargestDescription);
  close(file);
  const auto newline = head.find('\n');
  // The first line must start with "# {" and end within the first 1 MiB; substr(2, newline - 2)
  // drops the "# " and the newline. Example: "# {\"board\":1}\nscan,..." parses {"board":1}.
  if (head.rfind("# {", 0) == 0 && newline != std::string::npos)
    description = nlohmann::json::parse(head.substr(2, newline - 2), nullptr, false);
  return description.is_object() ? description : nullptr;
}

// What a recording's description tells, for the list; a CSV's scans from
// its last row.
nlohmann::json DataDirectory::Describe(const std::string &name, uint64_t bytes) const {
  nlohmann::json description = Description(name);
  std::string ignored;
  int status = 0;
  // A CSV's scans are counted from its last row only when its description has no "scans".
  if (description.is_object() && !description.contains("scans") &&
      RecordingFormat(name, ignored) == OutputFormat::Csv) {
    if (const int file = OpenForReading(name, ignored, status); file >= 0) {
      if (const auto scans = CsvScans(file, bytes)) description["scans"] = *scans;
      close(file);
    }
  }
  nlohmann::json facts = nlohmann::json::object();
  if (!description.is_object()) return facts;
  // Only these keys are passed on to the list.
  for (const char *key : {"scans", "scan_rate_hz", "channels", "start_time", "software", "board",
                          "values"})
    if (description.contains(key)) facts[key] = description[key];
  // seconds = scans × scan_period_s, when both are numbers; for example, 1000 scans at 0.001 s
  // give 1.
  if (description.contains("scans") && description["scans"].is_number() &&
      description.contains("scan_period_s") && description["scan_period_s"].is_number())
    facts["seconds"] = description["scans"].get<double>() * description["scan_period_s"].get<double>();
  return facts;
}

nlohmann::json DataDirectory::List(const std::function<bool(const std::string &)> &busy) const {
  nlohmann::json list = nlohmann::json::array();
  // A duplicate, because closedir closes the descriptor that fdopendir took; fd_ stays open for
  // the fstatat calls and the cache below.
  const int copy = dup(fd_);
  DIR *folder = copy >= 0 ? fdopendir(copy) : nullptr;
  if (!folder) {
    if (copy >= 0) close(copy);
    return list;
  }
  // The duplicate shares fd_'s directory offset, so each call starts reading from the beginning.
  rewinddir(folder);
  std::vector<std::string> names;
  while (const dirent *entry = readdir(folder)) {
    std::string error;
    // Entries whose names RecordingFormat refuses, "." and ".." among them, are skipped.
    if (RecordingFormat(entry->d_name, error)) names.emplace_back(entry->d_name);
  }
  closedir(folder);
  // Sorting orders the list by name and lets the cache pruning below use binary_search.
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    struct stat info {};
    // Links and anything but regular files are left out, and the look does not follow links.
    if (fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
      continue;
    nlohmann::json item{{"file", name},
                        {"bytes", uint64_t(info.st_size)},
                        {"modified_unix_s", double(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9}};
    std::string ignored;
    const bool h5 = RecordingFormat(name, ignored) == OutputFormat::H5;
    // An h5 file that `busy` reports is not opened at all: it gets "recording": true instead of
    // its facts.
    if (h5 && busy && busy(name))
      item["recording"] = true;
    else if (h5)
      item.update(DescribeH5(name, info));
    else
      item.update(Describe(name, uint64_t(info.st_size)));
    list.push_back(item);
  }
  // Files gone from the folder leave the cache.
  const std::lock_guard lock(listedMutex_);
  // Under the lock, this drops cache entries for names no longer in the folder.
  std::erase_if(listedH5_, [&](const auto &listed) {
    return !std::binary_search(names.begin(), names.end(), listed.first);
  });
  return list;
}

nlohmann::json DataDirectory::DescribeH5(const std::string &name, const struct stat &info) const {
  // Device, inode, size, and modification and change times: a rewrite or replacement of the file
  // changes this vector, so cached facts are returned only while the file matches them.
  const std::vector<int64_t> identity{int64_t(info.st_dev),        int64_t(info.st_ino),
                                      int64_t(info.st_size),       int64_t(info.st_mtim.tv_sec),
                                      int64_t(info.st_mtim.tv_nsec), int64_t(info.st_ctim.tv_sec),
                                      int64_t(info.st_ctim.tv_nsec)};
  {
    // The lock is released before Describe, so opening the h5 file does not hold up other callers;
    // two callers may then both describe the same file and store their facts, and the last store
    // stays.
    const std::lock_guard lock(listedMutex_);
    if (const auto found = listedH5_.find(name);
        found != listedH5_.end() && found->second.identity == identity)
      return found->second.facts;
  }
  nlohmann::json facts = Describe(name, uint64_t(info.st_size));
  const std::lock_guard lock(listedMutex_);
  listedH5_[name] = {identity, facts};
  return facts;
}

}  // namespace mirbax::tool::serve
