/*
 * Loads the server's access token from a file, or creates that file with a fresh random token when
 * it does not exist. Creation draws 32 bytes from /dev/urandom and writes them as 64 hex digits
 * into a new owner-only file; it removes the file again if the write or the close fails. Loading
 * refuses symbolic links, anything but a regular file, files that group or others may access, and
 * tokens shorter than 32 characters or holding whitespace. The returned Token's second field is
 * true for a created token and false for a loaded one.
 */
#include "token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mirbax::tool::serve {

namespace {

constexpr std::size_t kTokenBytes = 32;
constexpr std::size_t kShortestToken = 32;

std::optional<std::string> RandomHex(std::string &error) {
  unsigned char bytes[kTokenBytes];
  const int random = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  // A short read counts as a failure, so a token never has fewer than 32 random bytes.
  const bool read = random >= 0 && ::read(random, bytes, sizeof bytes) == ssize_t(sizeof bytes);
  if (random >= 0) close(random);
  if (!read) {
    error = "cannot read /dev/urandom";
    return std::nullopt;
  }
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char byte : bytes) {
    // High nibble first: the byte 60 becomes "3c".
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

void MakeParentDirectory(const std::string &path) {
  const auto slash = path.rfind('/');
  // The recursion creates each ancestor from the root down with mode 0700. A failing mkdir, such
  // as for a folder that already exists, is ignored; a real problem shows up when open fails
  // below.
  if (slash == std::string::npos || slash == 0) return;
  const std::string parent = path.substr(0, slash);
  MakeParentDirectory(parent);
  mkdir(parent.c_str(), 0700);
}

std::optional<Token> Create(const std::string &path, std::string &error) {
  const auto value = RandomHex(error);
  if (!value) return std::nullopt;
  MakeParentDirectory(path);
  // O_EXCL makes the call fail, rather than overwrite, if the file appeared meanwhile. O_NOFOLLOW
  // refuses a symbolic link at the path, and 0600 keeps the file owner-only.
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (file < 0) {
    error = "cannot create the token file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  const std::string line = *value + "\n";
  const bool written = write(file, line.data(), line.size()) == ssize_t(line.size());
  const bool closed = close(file) == 0;
  if (!written || !closed) {
    error = "cannot write the token file " + path;
    // A half-written file is removed so that the next start creates a new one instead of refusing
    // a short token.
    unlink(path.c_str());
    return std::nullopt;
  }
  return Token{*value, true};
}

}  // namespace

std::string DefaultTokenFile() {
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    return std::string(config) + "/mirbax/serve-token";
  const char *home = std::getenv("HOME");
  return std::string(home && *home ? home : ".") + "/.config/mirbax/serve-token";
}

std::optional<Token> LoadOrCreateToken(const std::string &path, std::string &error) {
  const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // Only a missing file leads to creation; any other open error, such as a permission error, is
  // reported.
  if (file < 0 && errno == ENOENT) return Create(path, error);
  if (file < 0) {
    error = "cannot open the token file " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat status {};
  char text[256];
  ssize_t size = -1;
  // size stays -1 unless the file is regular and has no group or other permission bits, so one
  // message covers both cases; a read error ends there too. Only the first 256 bytes are read.
  if (fstat(file, &status) == 0 && S_ISREG(status.st_mode) && (status.st_mode & 077) == 0)
    size = read(file, text, sizeof text);
  close(file);
  if (size < 0) {
    error = "the token file " + path +
            " must be a regular file only its owner can read and write (chmod 600)";
    return std::nullopt;
  }
  std::string value(text, std::size_t(size));
  // Trailing newlines, carriage returns and spaces are trimmed; any whitespace left inside then
  // refuses the token.
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' '))
    value.pop_back();
  if (value.size() < kShortestToken || value.find_first_of(" \t\r\n") != std::string::npos) {
    error = "the token in " + path + " is shorter than 32 characters or holds spaces";
    return std::nullopt;
  }
  return Token{value, false};
}

}  // namespace mirbax::tool::serve
