/*
 * Serves the page's files by name from one folder, refusing any name that could reach outside it,
 * and picks that folder at startup.
 */
#include "static_files.h"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "library_api.h"

namespace mirbax::tool::serve {

namespace {

constexpr std::size_t kLongestName = 64;

bool ValidName(const std::string &name) {
  // A leading '.' is refused, which rules out "." and "..". Since '/' is not among the allowed
  // characters, a name is always one path component.
  if (name.empty() || name.size() > kLongestName || name[0] == '.') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          c == '.' || c == '_' || c == '-'))
      return false;
  return true;
}

std::string ContentType(const std::string &name) {
  const auto dot = name.rfind('.');
  // Only the text after the last dot counts, so "app.min.js" is served as JavaScript; an unknown
  // or missing extension falls back to plain text.
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
  if (extension == "html") return "text/html; charset=utf-8";
  if (extension == "js") return "text/javascript; charset=utf-8";
  if (extension == "css") return "text/css; charset=utf-8";
  if (extension == "svg") return "image/svg+xml";
  if (extension == "png") return "image/png";
  return "text/plain; charset=utf-8";
}

}  // namespace

HttpResponse ServeStatic(const std::string &directory, const std::string &path) {
  // path is expected to start with '/', which is dropped here.
  const std::string name = path == "/" ? "index.html" : path.substr(1);
  if (!ValidName(name)) return ErrorResponse(404, "no such file");
  std::ifstream file(directory + "/" + name, std::ios::binary);
  if (!file) return ErrorResponse(404, "no such file");
  std::ostringstream content;
  content << file.rdbuf();
  // no-cache makes browsers revalidate each time, so an edited page is picked up.
  return {200, ContentType(name), content.str(), {{"Cache-Control", "no-cache"}}, nullptr};
}

std::string FindStaticDirectory() {
  const std::string installed = ExecutableDirectory() + "/" MIRBAX_INSTALLED_WWW_DIR;
  // The installed folder is used only when its index.html is readable; otherwise the source tree's
  // folder, fixed at build time, is used.
  if (access((installed + "/index.html").c_str(), R_OK) == 0) return installed;
  return MIRBAX_SOURCE_WWW_DIR;
}

}  // namespace mirbax::tool::serve
