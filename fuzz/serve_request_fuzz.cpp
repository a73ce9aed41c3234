// The request handling of mirbax serve that sees outside input before any
// board is touched: the access rules (Host, Origin, token, method), the API
// path, query strings, recording names, acquisition bodies and stream
// messages.  The input is split at newlines: method, target, Host, Origin,
// Authorization, then the body (also tried as a stream message and a name).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/serve/access.h"
#include "tools/serve/api_route.h"
#include "tools/serve/live_acquisition.h"
#include "tools/serve/recording_files.h"
#include "tools/serve/stream_frames.h"

using namespace mirbax::tool::serve;

namespace {

std::vector<std::string> Fields(const uint8_t *data, size_t size, size_t count) {
  std::vector<std::string> fields(count);
  size_t field = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n' && field + 1 < count) ++field;
    else fields[field] += char(data[i]);
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::vector<std::string> fields = Fields(data, size, 6);
  AccessPolicy policy;
  policy.token = std::string(64, 'a');
  policy.hosts = HostsFor("127.0.0.1", 8765, {"daq1.lab.example"});
  HttpRequest request;
  request.method = fields[0];
  request.target = fields[1];
  if (!fields[2].empty()) request.headers["host"] = fields[2];
  if (!fields[3].empty()) request.headers["origin"] = fields[3];
  if (!fields[4].empty()) request.headers["authorization"] = fields[4];
  request.body = fields[5];
  const auto [path, query] = SplitTarget(request.target);
  const bool api = path == "/api" || path.rfind("/api/", 0) == 0;
  for (bool webSocket : {false, true}) {
    const auto refusal = CheckAccess(policy, request, webSocket);
    // A change of the API without the exact token is always refused.
    if (!refusal && api && IsChange(request.method) && !webSocket &&
        request.Header("authorization") != "Bearer " + policy.token)
      __builtin_trap();
  }
  if (const auto route = ParseApiRoute(path))
    for (char c : route->serial)
      if (c == '/' || c == '.') __builtin_trap();  // a serial never walks a path
  std::string error;
  StreamOptionsFromQuery(query, error);
  StreamOptionsFromMessage(request.body, StreamOptions{}, error);
  if (RecordingFormat(request.body, error) &&
      (request.body.find('/') != std::string::npos || request.body.rfind('.', 0) == 0))
    __builtin_trap();  // a recording name never leaves its folder
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_discarded()) ParseAcquisitionSettings(body, error);
  return 0;
}
