// The HTTP and WebSocket server (Boost.Beast, this file's .cpp alone): the
// page, the JSON API and the stream, with the limits below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "connection_table.h"
#include "server_context.h"

namespace mirbax::tool::serve {

struct ServerLimits {
  std::size_t bodyBytes = 64 * 1024;       // a request body
  std::size_t headerBytes = 8 * 1024;      // a request's headers
  ConnectionLimits connections;            // open at once, streams included
  std::size_t messageBytes = 4 * 1024;     // a message from a stream client
  unsigned idleSeconds = 30;               // an HTTP connection without a request
  // A stream client that reads nothing for this long (its pings go
  // unanswered) is dropped.
  unsigned readerSeconds = 6;
};

// Listens on address:port (port 0: any free port), calls `listening` with
// the port, and serves until SIGINT or SIGTERM.  False with a message when
// it cannot listen.  SIGPIPE is ignored from then on: a peer or a file that
// goes away is a failed write, never the end of the server.
bool RunHttpServer(ServerContext &context, const std::string &address, uint16_t port,
                   const ServerLimits &limits, const std::function<void(uint16_t)> &listening,
                   std::string &error);

}  // namespace mirbax::tool::serve
