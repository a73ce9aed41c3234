// The paths of the JSON API, parsed without touching a board:
//   /api/server
//   /api/boards
//   /api/boards/SERIAL[/ACTION]   ACTION: digital, digital/direction, counters,
//                                 analog-outputs, scan, acquisition, recording, stream
//   /api/sim/SERIAL/ACTION        ACTION: unplug, replug, log, outputs (simulated boards)
//   /api/recordings[/NAME[/VIEW]] the data folder's recordings; VIEW: info,
//                                 envelope, scans (the review of one)
#pragma once

#include <optional>
#include <string>

namespace mirbax::tool::serve {

struct ApiRoute {
  enum class Kind { Server, Boards, Board, Sim, Recordings } kind = Kind::Boards;
  std::string serial;  // letters, digits and '-' only
  std::string action;  // empty for the board itself (or a recording's bytes)
  std::string file;    // a recording's name (checked by the data folder's rules)
};

// The route of a path (no query), or nullopt for a path the API does not have.
std::optional<ApiRoute> ParseApiRoute(const std::string &path);

}  // namespace mirbax::tool::serve
