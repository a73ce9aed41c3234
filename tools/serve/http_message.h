// An HTTP request and response as the server's handlers see them: plain
// values, so the handlers, the access rules and the fuzz target need no
// network library (only http_server.cpp includes Boost.Beast).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace mirbax::tool::serve {

struct HttpRequest {
  std::string method;                          // "GET", "POST", ...
  std::string target;                          // "/api/boards?x=1"
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::string Header(const std::string &lowerName) const {
    const auto found = headers.find(lowerName);
    return found == headers.end() ? std::string() : found->second;
  }
};

// An open file a response sends as its body, read as it is written (a
// recording may be larger than memory); closed with its last holder.
struct OpenFile {
  explicit OpenFile(int descriptor) : fd(descriptor) {}
  ~OpenFile();
  OpenFile(const OpenFile &) = delete;
  OpenFile &operator=(const OpenFile &) = delete;
  int fd;
};

struct HttpResponse {
  int status = 200;
  std::string contentType = "application/json";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::shared_ptr<OpenFile> file;  // when set, the body is this file's bytes
};

// The path of a target without its query ("/api/boards"), and the query
// ("x=1", empty when none).
std::pair<std::string, std::string> SplitTarget(const std::string &target);

// The value of `name` in a query string ("a=1&b=2"), undecoded; empty when absent.
std::string QueryValue(const std::string &query, const std::string &name);

// JSON text; bytes that are not UTF-8 in strings become U+FFFD.
std::string Dump(const nlohmann::json &value);

// {"error": {"status": .., "message": ..}}, and with a library code also
// "code", "name" and "text" from the library's error table.
HttpResponse ErrorResponse(int status, const std::string &message);
HttpResponse LibraryErrorResponse(const std::string &function, uint32_t code);
// The same, with the server's own message: a request the server refuses
// before the library sees it, with the code the library would give
// (a channel beyond the board: 487), so a client keeps the library's class.
HttpResponse LibraryErrorResponse(const std::string &function, uint32_t code,
                                  const std::string &message);

}  // namespace mirbax::tool::serve
