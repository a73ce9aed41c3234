// Where the fleet's broker is and how to reach it: the URL
// (mqtt://HOST:PORT, mqtts://HOST:PORT for TLS) and the account and TLS
// files, as the commands that talk to a broker take them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirbax::tool {
class Arguments;
}

namespace mirbax::tool::fleet {

struct BrokerOptions {
  std::string host;
  int port = 1883;
  bool tls = false;
  std::string user;      // empty: no account
  std::string password;  // from the URL or the password file
  std::string caFile;    // TLS: the authority that signed the broker's certificate
  std::string certFile;  // TLS: this client's certificate and key, when the broker asks
  std::string keyFile;
  int keepAliveSeconds = 10;  // the broker declares a silent client dead after 1.5 times this
};

// The valued options every broker command takes: --broker, --broker-user,
// --broker-password-file, --broker-ca, --broker-cert, --broker-key,
// --broker-keepalive.
std::vector<std::string> BrokerOptionNames();

// Their lines of a command's help.
extern const char *const kBrokerHelp;

// "mqtt://[USER[:PASSWORD]@]HOST[:PORT]" or "mqtts://..."; the reason when
// the URL is not one.
std::optional<BrokerOptions> ParseBrokerUrl(const std::string &url, std::string &error);

// The options from a command line that named --broker; the reason when one
// is bad (an unreadable password file, a certificate without its key, ...).
std::optional<BrokerOptions> BrokerOptionsFrom(const Arguments &arguments, std::string &error);

}  // namespace mirbax::tool::fleet
