/*
 * Checks a plot's path before a run. CheckPlotFormat goes by the lowercased extension, and
 * CheckPlotPath then opens the file for writing as a test.
 */
#include "picture_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace mirbax::tool {

namespace {

std::string LowerExtension(const std::string &path) {
  // Searching for the last dot or slash keeps a dot in a directory from being read as an
  // extension: "run.d/plot" ends at '/' and gives "".
  const auto dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return "";
  std::string extension = path.substr(dot + 1);
  for (char &c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

bool CheckPlotFormat(const std::string &path, std::string &error) {
  const std::string extension = LowerExtension(path);
  if (extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "pdf")
    return true;
  error = "cannot tell the picture format of '" + path +
          "' from its extension: use .png, .jpg or .pdf";
  return false;
}

bool CheckPlotPath(const std::string &path, std::string &error) {
  if (!CheckPlotFormat(path, error)) return false;
  // Recorded before the open, so the check removes only a file it created itself.
  const bool existed = access(path.c_str(), F_OK) == 0;
  // Opened without truncating: an existing file keeps its content until the
  // plot replaces it.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write the plot '" + path + "': " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (!existed) unlink(path.c_str());
  return true;
}

}  // namespace mirbax::tool
