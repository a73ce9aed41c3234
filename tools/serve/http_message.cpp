#include "http_message.h"

#include <mirbax_errors.h>

#include <unistd.h>

#include <cstdint>
#include <nlohmann/json.hpp>

#include "shared/result_codes.h"

namespace mirbax::tool::serve {

OpenFile::~OpenFile() {
  if (fd >= 0) close(fd);
}

std::pair<std::string, std::string> SplitTarget(const std::string &target) {
  const auto question = target.find('?');
  if (question == std::string::npos) return {target, ""};
  return {target.substr(0, question), target.substr(question + 1)};
}

std::string QueryValue(const std::string &query, const std::string &name) {
  std::size_t start = 0;
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    const auto equals = pair.find('=');
    if (pair.substr(0, equals) == name)
      return equals == std::string::npos ? std::string() : pair.substr(equals + 1);
    start = end + 1;
  }
  return {};
}

// Messages may quote what a client sent (an Origin, a name): bytes that are
// not UTF-8 become U+FFFD instead of an exception.
std::string Dump(const nlohmann::json &value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

HttpResponse ErrorResponse(int status, const std::string &message) {
  nlohmann::json error{{"status", status}, {"message", message}};
  return {status, "application/json", Dump(nlohmann::json{{"error", error}}), {}, nullptr};
}

// A board that failed answers 502 (the server is a gateway to it), except
// where the code says the request itself was wrong: a bad parameter (87),
// bad data (13), a size or address outside a limit (24, 25, 1784), a flag
// that must be 0 (186) or an index beyond the board (487, e.g. a digital
// line it does not have).
HttpResponse LibraryErrorResponse(const std::string &function, uint32_t code) {
  const char *text = MIRBAX_ErrorText(code);
  return LibraryErrorResponse(function, code,
                              function + " failed: " + (text ? text : "system error"));
}

HttpResponse LibraryErrorResponse(const std::string &function, uint32_t code,
                                  const std::string &message) {
  const char *text = MIRBAX_ErrorText(code);
  const char *name = MIRBAX_ErrorName(code);
  const bool badRequest = code == ERROR_INVALID_PARAMETER || code == ERROR_INVALID_DATA ||
                          code == ERROR_BAD_LENGTH || code == ERROR_SEEK ||
                          code == ERROR_INVALID_FLAG_NUMBER || code == ERROR_INVALID_ADDRESS ||
                          code == ERROR_INVALID_USER_BUFFER;
  const bool busy = code == ERROR_TOO_MANY_OPEN_FILES || code == ERROR_NOT_READY;
  const int status = badRequest                     ? 400
                     : code == ERROR_FILE_NOT_FOUND ? 404
                     : busy                         ? 409
                                                    : 502;
  nlohmann::json error{{"status", status},
                       {"message", message},
                       {"function", function},
                       {"code", code},
                       {"name", name ? name : "SYSTEM_ERROR"},
                       {"text", text ? text : "system error"}};
  return {status, "application/json", Dump(nlohmann::json{{"error", error}}), {}, nullptr};
}

}  // namespace mirbax::tool::serve
