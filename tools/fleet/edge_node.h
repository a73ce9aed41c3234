// The host as a Sparkplug B edge node: `mirbax serve --broker URL` publishes
// its boards through an MQTT broker, each board a device named by its
// serial number.
//
// On every session: NBIRTH (bdSeq, the host's facts), then a DBIRTH per
// present board (model, product ID, channels, ranges, units, and every
// metric it will publish).  The broker holds NDEATH as the session's will,
// with the same bdSeq, so a host that dies is declared dead within 1.5
// keep-alives.  A board unplugged gives DDEATH, its return a new DBIRTH.
//
// While an acquisition runs, each channel's mean, min, max and RMS over
// every period, timed by the scans; digital lines on change; counters;
// the acquisition's state and rate; library codes on failure; recordings
// as they end.  Commands (NCMD, DCMD) are carried out only when the host
// allows them, through the same actions as the HTTP API; each is answered
// with its result as metrics.
//
// One thread publishes everything, so the sequence numbers run in the order
// the messages go out; the network thread only hands commands and session
// changes to it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fleet/broker_options.h"

namespace mirbax::tool {
class Arguments;
}

namespace mirbax::tool::serve {
struct ServerContext;
}

namespace mirbax::tool::fleet {

struct EdgeNodeOptions {
  BrokerOptions broker;
  std::string group = "mirbax";
  std::string node;               // default: the host's name
  double periodSeconds = 0.1;     // of the analog statistics and the polls of inputs
  bool allowCommands = false;
  std::string httpUrl;            // where the host's HTTP API answers
};

// The options `serve` takes for publishing, beyond the broker's.
std::vector<std::string> EdgeNodeValuedOptions();
std::vector<std::string> EdgeNodeFlags();
extern const char *const kEdgeNodeHelp;

// The options from serve's command line (which named --broker); the reason
// when one is bad.
std::optional<EdgeNodeOptions> EdgeNodeOptionsFrom(const Arguments &arguments, std::string &error);

class EdgeNode {
 public:
  EdgeNode(serve::ServerContext &context, EdgeNodeOptions options);
  // Ends the session with NDEATH and a goodbye.
  ~EdgeNode();
  EdgeNode(const EdgeNode &) = delete;
  EdgeNode &operator=(const EdgeNode &) = delete;

  // Sets the client up (account, TLS, will); false with the reason.
  bool Prepare(std::string &error);
  // Starts connecting and publishing, telling `httpUrl` as where the host's
  // HTTP API answers; a broker that is not up yet is tried again.
  bool Start(const std::string &httpUrl, std::string &error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace mirbax::tool::fleet
