/*
 * ParseBrokerUrl turns a URL into BrokerOptions, taking the default port from the scheme, then an
 * optional account, the host and the port. BrokerOptionsFrom starts from that result and lays
 * command-line options over it in order: user, password file, TLS files, then keep-alive. It
 * returns nullopt with the reason in error at the first problem. kBrokerHelp and BrokerOptionNames
 * describe the same set of options.
 */
#include "fleet/broker_options.h"

#include <fstream>

#include "cli.h"

namespace mirbax::tool::fleet {

namespace {

constexpr int kMqttTlsPort = 8883;
// libmosquitto takes no keep-alive shorter than 5 s.
constexpr uint64_t kShortestKeepAlive = 5;
constexpr uint64_t kLongestKeepAlive = 65535;

// The first line of a file, without its line end.
std::optional<std::string> FirstLine(const std::string &path) {
  std::ifstream file(path);
  if (!file) return std::nullopt;
  std::string line;
  std::getline(file, line);
  if (file.bad()) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// This only checks that the file opens now; its contents are not examined.
bool Readable(const std::string &path) { return std::ifstream(path).good(); }

}  // namespace

const char *const kBrokerHelp =
    "  --broker URL          the MQTT broker: mqtt://HOST[:PORT] (1883) or\n"
    "                        mqtts://HOST[:PORT] (TLS, 8883); USER[:PASSWORD]@ may\n"
    "                        come before HOST\n"
    "  --broker-user NAME    the broker account\n"
    "  --broker-password-file FILE  the account's password (first line)\n"
    "  --broker-ca FILE      TLS: the authority that signed the broker's certificate\n"
    "  --broker-cert FILE    TLS: this client's certificate (with --broker-key)\n"
    "  --broker-key FILE     TLS: this client's private key\n"
    "  --broker-keepalive S  seconds between keep-alives, 5-65535 (default 10); the\n"
    "                        broker declares a silent client dead after 1.5 times this\n";

// These must be the names BrokerOptionsFrom reads and kBrokerHelp describes.
std::vector<std::string> BrokerOptionNames() {
  return {"broker",     "broker-user", "broker-password-file", "broker-ca",
          "broker-cert", "broker-key",  "broker-keepalive"};
}

std::optional<BrokerOptions> ParseBrokerUrl(const std::string &url, std::string &error) {
  BrokerOptions options;
  std::string rest;
  if (url.rfind("mqtt://", 0) == 0) {
    rest = url.substr(7);
  } else if (url.rfind("mqtts://", 0) == 0) {
    rest = url.substr(8);
    options.tls = true;
    options.port = kMqttTlsPort;
  } else {
    error = "the broker URL must start with mqtt:// or mqtts://";
    return std::nullopt;
  }
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  if (const auto at = rest.rfind('@'); at != std::string::npos) {
    const std::string account = rest.substr(0, at);
    rest = rest.substr(at + 1);
    // The first ':' splits the account, so the user cannot contain ':' but the password can.
    const auto colon = account.find(':');
    options.user = account.substr(0, colon);
    if (colon != std::string::npos) options.password = account.substr(colon + 1);
    if (options.user.empty()) {
      error = "the broker URL names an empty user";
      return std::nullopt;
    }
  }
  std::string portText;
  // Brackets hold an address that contains colons: "[::1]:1884" gives host "::1" and port text
  // "1884".
  if (!rest.empty() && rest[0] == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) {
      error = "the broker URL has an unclosed [ in its address";
      return std::nullopt;
    }
    options.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') {
        error = "the broker URL has something after its address";
        return std::nullopt;
      }
      portText = rest.substr(close + 2);
    }
  } else {
    // An unbracketed host runs up to the first colon.
    const auto colon = rest.find(':');
    options.host = rest.substr(0, colon);
    if (colon != std::string::npos) portText = rest.substr(colon + 1);
  }
  if (options.host.empty() || options.host.find('/') != std::string::npos) {
    error = "the broker URL names no host";
    return std::nullopt;
  }
  if (!portText.empty() || rest.find(':') != std::string::npos) {
    const auto port = ParseNumber(portText, 1, 65535);
    if (!port) {
      error = "the broker URL's port must be 1-65535";
      return std::nullopt;
    }
    options.port = int(*port);
  }
  return options;
}

std::optional<BrokerOptions> BrokerOptionsFrom(const Arguments &arguments, std::string &error) {
  const auto url = arguments.Value("broker");
  if (!url) {
    error = "--broker URL is needed";
    return std::nullopt;
  }
  auto options = ParseBrokerUrl(*url, error);
  if (!options) return std::nullopt;
  // --broker-user replaces the URL's user, and the password file replaces the URL's password.
  if (const auto user = arguments.Value("broker-user")) options->user = *user;
  if (const auto file = arguments.Value("broker-password-file")) {
    const auto password = FirstLine(*file);
    if (!password) {
      error = "cannot read the password file '" + *file + "'";
      return std::nullopt;
    }
    options->password = *password;
  }
  // This check runs after both sources are merged, so a password from either one needs a user from
  // either one.
  if (!options->password.empty() && options->user.empty()) {
    error = "a broker password needs a user (--broker-user)";
    return std::nullopt;
  }
  // The table ties each option to its field, so one loop checks that each file can be read and
  // stores its path.
  const std::pair<const char *, std::string *> files[] = {
      {"broker-ca", &options->caFile}, {"broker-cert", &options->certFile},
      {"broker-key", &options->keyFile}};
  for (const auto &[name, field] : files) {
    if (const auto path = arguments.Value(name)) {
      if (!Readable(*path)) {
        error = "cannot read --" + std::string(name) + " '" + *path + "'";
        return std::nullopt;
      }
      *field = *path;
    }
  }
  if (options->certFile.empty() != options->keyFile.empty()) {
    error = "--broker-cert and --broker-key go together";
    return std::nullopt;
  }
  if (!options->caFile.empty() || !options->certFile.empty()) options->tls = true;
  if (options->tls && options->caFile.empty()) {
    error = "TLS needs --broker-ca: the authority that signed the broker's certificate";
    return std::nullopt;
  }
  if (const auto keepAlive = arguments.Value("broker-keepalive")) {
    // The bounds come from the constants above; when the option is absent, the struct's default of
    // 10 stays.
    const auto seconds = ParseNumber(*keepAlive, kShortestKeepAlive, kLongestKeepAlive);
    if (!seconds) {
      error = "--broker-keepalive: want seconds, 5-65535";
      return std::nullopt;
    }
    options->keepAliveSeconds = int(*seconds);
  }
  return options;
}

}  // namespace mirbax::tool::fleet
