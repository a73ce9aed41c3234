// Who may do what: the server's access rules, checked before any handler
// runs.
//
// - Host must name this server (one of `hosts`): a page on another name
//   that resolves to this address (DNS rebinding) is refused.
// - Origin, when a browser sends one, must be this server too: no page of
//   another site may call the API or open the stream.
// - The token: every API request and every stream carries it, reads too,
//   on loopback as well (another user of the machine may reach loopback),
//   as "Authorization: Bearer TOKEN"; a WebSocket, which a browser cannot
//   give headers, as the query value "token".  Only on loopback, and only
//   when asked (--open-reads), do reads and streams go without it.  The
//   page itself and its files need no token: it takes the token from the
//   address's "#token=".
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
  bool openReads = false;          // reads and streams without the token (loopback only)
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackAddress(const std::string &address);

// True for 0.0.0.0 and :: (every address of the machine).
bool IsWildcardAddress(const std::string &address);

// The addresses of this machine's interfaces (IPv6 without brackets).
std::vector<std::string> MachineAddresses();

// The Host values that name a server listening on `address`:`port`:
// the address itself, and for loopback 127.0.0.1, localhost and [::1]; for
// a wildcard address every one of `machineAddresses` and the loopback
// names; `extraNames` (--allow-host) add names the server is reached by
// ("NAME" with and without the port, "NAME:PORT" as given).
std::vector<std::string> HostsFor(const std::string &address, unsigned port,
                                  const std::vector<std::string> &extraNames,
                                  const std::vector<std::string> &machineAddresses = {});

// True when `method` may change something (anything but GET and HEAD).
bool IsChange(const std::string &method);

// The refusal of a request, or nullopt when it may go on.  `webSocket`: an
// upgrade to the stream (token from the query).
std::optional<HttpResponse> CheckAccess(const AccessPolicy &policy, const HttpRequest &request,
                                        bool webSocket);

// True when the request carries the server's token (header, or for a
// WebSocket the query).
bool CarriesToken(const AccessPolicy &policy, const HttpRequest &request, bool webSocket);

// Compares without an early exit, so the time taken tells nothing of the token.
bool SameToken(const std::string &given, const std::string &token);

}  // namespace mirbax::tool::serve
