/*
 * Parses the path of an API target into an ApiRoute. The path is split at slashes into segments,
 * and only the accepted shapes under /api for server, boards, recordings and sim give a route.
 * Each shape fills in the kind, serial, action or file it needs. Any other path gives no route,
 * which the caller answers with 404.
 */
#include "api_route.h"

#include <array>
#include <vector>

namespace mirbax::tool::serve {

namespace {

constexpr std::size_t kLongestSerial = 32;

// Skips the leading slash and keeps empty segments. "/api/boards/" gives api, boards and an empty
// third segment, which ValidSerial then refuses, while "/api" gives just api.
std::vector<std::string> Segments(const std::string &path) {
  std::vector<std::string> segments;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    segments.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return segments;
}

// A serial is 1 to 32 ASCII letters, digits or hyphens.
bool ValidSerial(const std::string &serial) {
  if (serial.empty() || serial.size() > kLongestSerial) return false;
  for (char c : serial)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-'))
      return false;
  return true;
}

bool OneOf(const std::string &word, std::initializer_list<const char *> words) {
  for (const char *candidate : words)
    if (word == candidate) return true;
  return false;
}

}  // namespace

std::optional<ApiRoute> ParseApiRoute(const std::string &path) {
  if (path.empty() || path[0] != '/') return std::nullopt;
  const std::vector<std::string> segments = Segments(path);
  if (segments.size() < 2 || segments[0] != "api") return std::nullopt;
  ApiRoute route;
  if (segments[1] == "server" && segments.size() == 2) {
    route.kind = ApiRoute::Kind::Server;
    return route;
  }
  if (segments[1] == "boards") {
    // /api/boards alone returns the route with its kind as constructed.
    if (segments.size() == 2) return route;
    if (!ValidSerial(segments[2])) return std::nullopt;
    route.kind = ApiRoute::Kind::Board;
    route.serial = segments[2];
    if (segments.size() == 3) return route;
    route.action = segments[3];
    // digital/direction is the only five-segment board route.
    if (segments.size() == 5 && route.action == "digital" && segments[4] == "direction") {
      route.action = "digital/direction";
      return route;
    }
    if (segments.size() == 4 && OneOf(route.action, {"digital", "counters", "analog-outputs",
                                                     "scan", "acquisition", "recording", "stream"}))
      return route;
    return std::nullopt;
  }
  // Up to two segments may follow recordings: a file name, which must not be empty, then info,
  // envelope or scans.
  if (segments[1] == "recordings" && segments.size() <= 4) {
    route.kind = ApiRoute::Kind::Recordings;
    if (segments.size() >= 3) {
      if (segments[2].empty()) return std::nullopt;
      route.file = segments[2];
    }
    if (segments.size() == 4) {
      if (!OneOf(segments[3], {"info", "envelope", "scans"})) return std::nullopt;
      route.action = segments[3];
    }
    return route;
  }
  // Sim routes need exactly a valid serial and one of four actions.
  if (segments[1] == "sim" && segments.size() == 4 && ValidSerial(segments[2]) &&
      OneOf(segments[3], {"unplug", "replug", "log", "outputs"})) {
    route.kind = ApiRoute::Kind::Sim;
    route.serial = segments[2];
    route.action = segments[3];
    return route;
  }
  return std::nullopt;
}

}  // namespace mirbax::tool::serve
