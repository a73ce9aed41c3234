/*
 * Decides, before any handler runs, whether a request or WebSocket upgrade may go on, and builds
 * the Host values the server answers to. HostsFor turns the listening address, MachineAddresses
 * and --allow-host names into lower-case host:port strings. CheckAccess matches the request's Host
 * and Origin against them, then applies the read-only and token rules to /api paths only. The
 * token comes from the Authorization header or, for a WebSocket without one, the query, and
 * SameToken compares it.
 */
#include "access.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <cctype>

namespace mirbax::tool::serve {

namespace {

// Lower-cases byte by byte; the cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool Contains(const std::vector<std::string> &list, const std::string &value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// "http://host:port" or "https://host:port" (behind a TLS proxy) of one of
// the server's names; "null" and anything else is foreign.
bool SameOrigin(const AccessPolicy &policy, const std::string &origin) {
  const std::string lower = Lower(origin);
  for (const char *scheme : {"http://", "https://"}) {
    const std::string prefix = scheme;
    if (lower.compare(0, prefix.size(), prefix) == 0 &&
        Contains(policy.hosts, lower.substr(prefix.size())))
      return true;
  }
  return false;
}

std::string GivenToken(const HttpRequest &request, bool webSocket) {
  // A browser's WebSocket carries the token in the query; another client
  // may send the header instead.
  if (webSocket && request.Header("authorization").empty())
    return QueryValue(SplitTarget(request.target).second, "token");
  // A header that is present always wins, even on a WebSocket; "Bearer " is matched
  // case-sensitively, and anything else gives an empty token, which SameToken never accepts.
  const std::string authorization = request.Header("authorization");
  const std::string bearer = "Bearer ";
  if (authorization.compare(0, bearer.size(), bearer) != 0) return {};
  return authorization.substr(bearer.size());
}

}  // namespace

bool IsLoopbackAddress(const std::string &address) {
  if (address == "localhost" || address == "::1" || address == "[::1]") return true;
  in_addr v4{};
  return inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool IsWildcardAddress(const std::string &address) {
  return address == "0.0.0.0" || address == "::" || address == "[::]";
}

std::vector<std::string> MachineAddresses() {
  std::vector<std::string> addresses;
  ifaddrs *list = nullptr;
  // When getifaddrs fails, no address is listed, so a wildcard server answers only to its own name
  // and the loopback names.
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs *one = list; one; one = one->ifa_next) {
    // Interfaces that are down or have no address are skipped, as are families other than IPv4 and
    // IPv6.
    if (!one->ifa_addr || !(one->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const int family = one->ifa_addr->sa_family;
    if (family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(one->ifa_addr)->sin_addr, text,
                sizeof text);
    } else if (family == AF_INET6) {
      const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(one->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&v6->sin6_addr)) continue;  // needs a zone: not a Host value
      inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    } else {
      continue;
    }
    if (!Contains(addresses, text)) addresses.push_back(text);
  }
  freeifaddrs(list);
  return addresses;
}

std::vector<std::string> HostsFor(const std::string &address, unsigned port,
                                  const std::vector<std::string> &extraNames,
                                  const std::vector<std::string> &machineAddresses) {
  const std::string suffix = ":" + std::to_string(port);
  const auto bracketed = [](const std::string &one) {
    // Host carries an IPv6 address in brackets, so "::1" becomes "[::1]"; an address already in
    // brackets is kept as it is.
    const bool v6 = one.find(':') != std::string::npos && one.front() != '[';
    return Lower(v6 ? "[" + one + "]" : one);
  };
  std::vector<std::string> hosts{bracketed(address) + suffix};
  const bool wildcard = IsWildcardAddress(address);
  if (IsLoopbackAddress(address) || wildcard)
    for (const char *name : {"127.0.0.1", "localhost", "[::1]"}) hosts.push_back(name + suffix);
  if (wildcard)
    for (const std::string &one : machineAddresses)
      if (!Contains(hosts, bracketed(one) + suffix)) hosts.push_back(bracketed(one) + suffix);
  // A name given alone is also accepted without a port: behind a reverse
  // proxy the browser names the proxy's default port (443) by leaving it out.
  for (const std::string &name : extraNames) {
    hosts.push_back(Lower(name));
    // A name with a colon, such as "NAME:9000", is kept only as given.
    if (name.find(':') == std::string::npos) hosts.push_back(Lower(name) + suffix);
  }
  return hosts;
}

bool CarriesToken(const AccessPolicy &policy, const HttpRequest &request, bool webSocket) {
  return SameToken(GivenToken(request, webSocket), policy.token);
}

bool IsChange(const std::string &method) { return method != "GET" && method != "HEAD"; }

bool SameToken(const std::string &given, const std::string &token) {
  // A length mismatch already sets the difference, yet the loop still runs over every byte of the
  // token, reading 0 past the end of `given`; an empty token matches nothing.
  unsigned char difference = given.size() == token.size() ? 0 : 1;
  for (std::size_t i = 0; i < token.size(); ++i)
    difference |= (i < given.size() ? given[i] : 0) ^ token[i];
  return difference == 0 && !token.empty();
}

std::optional<HttpResponse> CheckAccess(const AccessPolicy &policy, const HttpRequest &request,
                                        bool webSocket) {
  // Host is checked first, and for every path, page files included.
  if (!Contains(policy.hosts, Lower(request.Header("host"))))
    return ErrorResponse(421, "the Host header does not name this server");
  const std::string origin = request.Header("origin");
  if (!origin.empty() && !SameOrigin(policy, origin))
    return ErrorResponse(403, "requests from another site are refused (Origin " + origin + ")");
  const std::string path = SplitTarget(request.target).first;
  // "/api" and anything under "/api/" count as API; "/apix" does not.
  const bool api = path.compare(0, 5, "/api/") == 0 || path == "/api";
  if (!api) return std::nullopt;  // the page itself and its files
  const bool change = IsChange(request.method);
  if (change && policy.readOnly)
    return ErrorResponse(403, "the server is read-only (--read-only): no change is allowed");
  // Reads skip the token only when openReads and loopbackOnly both hold; every change needs it.
  const bool needsToken = change || !(policy.openReads && policy.loopbackOnly);
  if (needsToken && !CarriesToken(policy, request, webSocket)) {
    HttpResponse refusal = ErrorResponse(401, "this request needs the server's token");
    refusal.headers.emplace_back("WWW-Authenticate", "Bearer");
    return refusal;
  }
  return std::nullopt;
}

}  // namespace mirbax::tool::serve
