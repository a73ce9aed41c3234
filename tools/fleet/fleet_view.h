// The fleet as a Sparkplug host application sees it: every edge node
// (host) and device (board) from their births and deaths, with each
// metric's latest value, and the messages lost by sequence number.
//
// A node's state follows Sparkplug's rules: its NBIRTH starts a session
// (seq 0, its bdSeq), every later message of the session carries the next
// seq (mod 256), and only an NDEATH with the session's bdSeq ends it (a
// late will of an older session does not kill a newer one).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fleet/sparkplug.h"

namespace mirbax::tool::fleet {

struct DeviceView {
  std::string id;  // the board's serial number
  bool online = false;
  uint64_t births = 0;
  std::map<std::string, pb::Payload::Metric> metrics;  // by name, latest
  uint64_t lastTimestamp = 0;
};

struct NodeView {
  std::string group;
  std::string id;
  bool online = false;
  uint64_t bdSeq = 0;
  uint64_t births = 0;
  uint64_t lastSeq = 0;
  uint64_t lost = 0;  // messages missed, by seq
  std::map<std::string, pb::Payload::Metric> metrics;
  std::map<std::string, DeviceView> devices;
};

// What one message changed, for a live display.
struct FleetEvent {
  std::string type;  // NBIRTH, DDATA, ...
  std::string group, node, device;
  bool needsRebirth = false;  // a node seen without its birth, or a gap in seq
  uint64_t lost = 0;          // messages missed before this one
  const pb::Payload *payload = nullptr;  // the message, during the handler only
};

class FleetView {
 public:
  // Applies one message of the spBv1.0 namespace; null when it is none, or
  // nothing to a view (commands, a late will).  The event points to
  // `payload`.
  std::optional<FleetEvent> Apply(const std::string &topic, const pb::Payload &payload);

  const std::map<std::string, NodeView> &Nodes() const { return nodes_; }  // by "GROUP/NODE"

  // A device by serial number ("NODE/SERIAL" when several hosts have one).
  const DeviceView *FindDevice(const std::string &name, std::string *nodeKey = nullptr) const;

  // {"hosts": [{"group", "node", "online", "bdSeq", "lost", "metrics", "boards": [...]}]}
  nlohmann::json Json() const;

 private:
  std::map<std::string, NodeView> nodes_;
};

// A metric's value as JSON.
nlohmann::json MetricJson(const pb::Payload::Metric &metric);

}  // namespace mirbax::tool::fleet
