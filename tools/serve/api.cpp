/*
 * Turns one HTTP request into one JSON response. The target's path is parsed into a route and the
 * body into JSON, and the route's kind picks the handler; board routes then pick by action and
 * method. Board routes first look the serial up in the board registry. The simulator routes change
 * the simulated rig, then refresh the registry and let the acquisition table follow it. Any
 * std::exception from a handler becomes a 500 for that request alone.
 */
#include "api.h"

#include "api_actions.h"
#include "api_route.h"
#include "library_api.h"

namespace mirbax::tool::serve {

namespace {

// A 405 also carries an Allow header with the same method list as its message.
HttpResponse MethodNotAllowed(const std::string &allowed) {
  HttpResponse response = ErrorResponse(405, "method not allowed here; allowed: " + allowed);
  response.headers.emplace_back("Allow", allowed);
  return response;
}

// An empty registry gives an empty array.
HttpResponse BoardList(ServerContext &context) {
  nlohmann::json boards = nlohmann::json::array();
  for (const BoardRecord &board : context.boards.Boards()) boards.push_back(BoardJson(board));
  return JsonResponse(boards);
}

HttpResponse ServerFacts(const ServerContext &context) {
  return JsonResponse({{"version", MIRBAX_VERSION},
                       {"read_only", context.policy.readOnly},
                       {"loopback_only", context.policy.loopbackOnly},
                       {"simulated", Simulated()}});
}

// An empty action is the board itself. ParseApiRoute lets through only the listed actions, so the
// final fallback is reached only by "stream".
HttpResponse BoardAction(ServerContext &context, const BoardRecord &board,
                         const std::string &action, const std::string &method,
                         const nlohmann::json &body) {
  const bool get = method == "GET", post = method == "POST", del = method == "DELETE";
  if (action.empty()) return get ? JsonResponse(BoardJson(board)) : MethodNotAllowed("GET");
  if (action == "digital")
    return get    ? DigitalRead(context, board)
           : post ? DigitalWrite(context, board, body)
                  : MethodNotAllowed("GET, POST");
  if (action == "digital/direction")
    return post ? DigitalDirection(context, board, body) : MethodNotAllowed("POST");
  if (action == "counters")
    return get    ? CountersRead(context, board)
           : post ? CountersWrite(context, board, body)
                  : MethodNotAllowed("GET, POST");
  if (action == "analog-outputs")
    return get    ? AnalogOutputsRead(context, board)
           : post ? AnalogOutputsWrite(context, board, body)
           : del  ? AnalogOutputsStop(context, board)
                  : MethodNotAllowed("GET, POST, DELETE");
  if (action == "scan") return get ? ScanRead(board) : MethodNotAllowed("GET");
  if (action == "acquisition")
    return get    ? AcquisitionStatus(context, board)
           : post ? AcquisitionStart(context, board, body)
           : del  ? AcquisitionStop(context, board)
                  : MethodNotAllowed("GET, POST, DELETE");
  if (action == "recording")
    return get    ? RecordingStatus(context, board)
           : post ? RecordingStart(context, board, body)
           : del  ? RecordingStop(context, board)
                  : MethodNotAllowed("GET, POST, DELETE");
  // "stream" is a WebSocket, answered by the server before it comes here.
  return ErrorResponse(426, "the stream is a WebSocket: ask for an upgrade");
}

HttpResponse SimAction(ServerContext &context, const ApiRoute &route, const std::string &method) {
  // Every sim route answers 404 unless the server runs simulated boards.
  if (!Simulated()) return ErrorResponse(404, "the server runs on real boards (no --sim)");
  if (route.action == "log") {
    if (method != "GET") return MethodNotAllowed("GET");
    const auto log = SimulatedBoardLog(route.serial);
    if (!log) return ErrorResponse(404, "no simulated board has that serial number");
    return JsonResponse({{"log", *log}});
  }
  if (route.action == "outputs") {  // what the board's DACs output, for tests
    if (method != "GET") return MethodNotAllowed("GET");
    const auto dac = SimulatedDacOutputs(route.serial);
    if (!dac) return ErrorResponse(404, "no simulated board has that serial number");
    return JsonResponse({{"dac", *dac}});
  }
  if (method != "POST") return MethodNotAllowed("POST");
  uint32_t result = 0;
  // Unplugging a board the registry does not know answers code 2 without touching the rig. A
  // replug goes to the rig as asked.
  if (route.action == "unplug") {
    result = context.boards.Find(route.serial) ? context.rig.Unplug(route.serial) : 2;
  } else {
    result = context.rig.Replug(route.serial);
  }
  // The failure is reported under the name MIRBAXSIM_ followed by the action, such as
  // MIRBAXSIM_unplug.
  if (result != 0) return LibraryErrorResponse("MIRBAXSIM_" + route.action, result);
  // The registry is refreshed before Follow reads it. So within this same request an unplugged
  // board's acquisition ends and a replugged board's starts again.
  context.boards.Refresh();
  context.acquisitions.Follow(context.boards);
  return JsonResponse({{"serial", route.serial}, {"done", route.action}});
}

HttpResponse Route(ServerContext &context, const HttpRequest &request) {
  const auto route = ParseApiRoute(SplitTarget(request.target).first);
  if (!route) return ErrorResponse(404, "no such API path");
  nlohmann::json body;
  // Parsing without exceptions marks bad JSON as discarded. An empty POST body becomes an empty
  // object so handlers can look fields up; other empty bodies stay null.
  if (!request.body.empty()) {
    body = nlohmann::json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return ErrorResponse(400, "the body is not valid JSON");
  } else if (request.method == "POST") {
    body = nlohmann::json::object();
  }
  switch (route->kind) {
    case ApiRoute::Kind::Server:
      return request.method == "GET" ? ServerFacts(context) : MethodNotAllowed("GET");
    case ApiRoute::Kind::Boards:
      return request.method == "GET" ? BoardList(context) : MethodNotAllowed("GET");
    case ApiRoute::Kind::Sim:
      return SimAction(context, *route, request.method);
    case ApiRoute::Kind::Recordings:
      return RecordingsRoute(context, *route, SplitTarget(request.target).second, request.method);
    case ApiRoute::Kind::Board: break;
  }
  const auto board = context.boards.Find(route->serial);
  // An acquisition waiting for its board to come back may be stopped while
  // the board is away; otherwise it would start again when the board does.
  if (!board && route->action == "acquisition" && request.method == "DELETE") {
    // When the table holds nothing for the serial, Stop gives null and the request falls through
    // to the board-not-found error.
    const nlohmann::json status = context.acquisitions.Stop(route->serial);
    if (!status.is_null()) return JsonResponse(status);
  }
  // Code 2 is the same code SimAction answers for an unknown board.
  if (!board) return LibraryErrorResponse("find board " + route->serial, 2);
  return BoardAction(context, *board, route->action, request.method, body);
}

}  // namespace

HttpResponse HandleApi(ServerContext &context, const HttpRequest &request) {
  // Whatever goes wrong in a handler ends this request, never the server.
  try {
    return Route(context, request);
  } catch (const std::exception &error) {
    return ErrorResponse(500, std::string("internal error: ") + error.what());
  }
}

}  // namespace mirbax::tool::serve
