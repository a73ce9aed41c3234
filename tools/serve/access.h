// Who may do what: the server's access rules, checked before any handler
// runs.
//
// - Host must name this server (one of `hosts`): a page on another name
//   that resolves to this address (DNS rebinding) is refused.
// - Origin, when a browser sends one, must be this server too: no page of
//   another site may call the API or open the stream.
// - The token: every request that may change a board or write a file
//   (anything but GET/HEAD) carries it as "Authorization: Bearer TOKEN".
//   On an address other than loopback every API and stream request needs
//   it, reads too.  A WebSocket, which a browser cannot give headers,
//   carries it as the query value "token".
// - Read-only: every change is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http_message.h"

namespace mirbax::tool::serve {

struct AccessPolicy {
  std::string token;               // never empty
  std::vector<std::string> hosts;  // the Host values that name this server, lower case
  bool loopbackOnly = true;        // listening on a loopback address
  bool readOnly = false;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string &address);

// The Host values that name a server listening on `address`:`port`:
// the address itself, and for loopback 127.0.0.1, localhost and [::1];
// `extraNames` (--allow-host) add names the server is reached by ("NAME"
// with and without the port, "NAME:PORT" as given).
std::vector<std::string> HostsFor(const std::string &address, unsigned port,
                                  const std::vector<std::string> &extraNames);

// True when `method` may change something (anything but GET and HEAD).
bool IsChange(const std::string &method);

// The refusal of a request, or nullopt when it may go on.  `webSocket`: an
// upgrade to the stream (token from the query).
std::optional<HttpResponse> CheckAccess(const AccessPolicy &policy, const HttpRequest &request,
                                        bool webSocket);

// Compares without an early exit, so the time taken tells nothing of the token.
bool SameToken(const std::string &given, const std::string &token);

}  // namespace mirbax::tool::serve
