// The Sparkplug B conventions the fleet follows: the spBv1.0 topic
// namespace, the payload's metrics, and the sequence numbers.
//
//   spBv1.0/GROUP/NBIRTH/NODE          a host's birth (bdSeq, its metrics)
//   spBv1.0/GROUP/NDEATH/NODE          its death (the MQTT will; bdSeq)
//   spBv1.0/GROUP/DBIRTH/NODE/DEVICE   a board's birth (its description)
//   spBv1.0/GROUP/DDATA/NODE/DEVICE    a board's metrics
//   spBv1.0/GROUP/DDEATH/NODE/DEVICE   a board gone
//   spBv1.0/GROUP/NCMD/NODE, spBv1.0/GROUP/DCMD/NODE/DEVICE   commands
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sparkplug_b.pb.h"

namespace mirbax::tool::fleet {

namespace pb = org::eclipse::tahu::protobuf;

inline constexpr const char *kNamespace = "spBv1.0";

// A topic of the namespace, split.
struct Topic {
  std::string group;
  std::string type;  // NBIRTH, DDATA, ...
  std::string node;
  std::string device;  // empty for node messages
};

std::string NodeTopic(const std::string &group, const std::string &type, const std::string &node);
std::string DeviceTopic(const std::string &group, const std::string &type, const std::string &node,
                        const std::string &device);
std::optional<Topic> ParseTopic(const std::string &topic);

// Host applications tell whether they are online on spBv1.0/STATE/HOST_ID
// ({"online": true|false, "timestamp": MS}).
inline std::string StateTopicPrefix() { return std::string(kNamespace) + "/STATE/"; }
std::string HostStatePayload(bool online);

// True when `id` may be a group, node or device ID: not empty, none of the
// characters MQTT gives a meaning in topics (/ + #).
bool ValidId(const std::string &id);

// Milliseconds since 1970 by the host's clock.
uint64_t NowMilliseconds();

// Sparkplug's message sequence: 0 on a birth, one more on every later
// message of the session, 255 followed by 0.
class Sequence {
 public:
  uint64_t Birth() {
    next_ = 1;
    return 0;
  }
  uint64_t Next() {
    const uint64_t value = next_;
    next_ = (next_ + 1) % 256;
    return value;
  }

 private:
  uint64_t next_ = 0;
};

// Metrics by type; `timestamp` 0 leaves the metric's own time out (the
// payload's then holds).
pb::Payload::Metric &AddDouble(pb::Payload &payload, const std::string &name, double value,
                               uint64_t timestamp = 0);
pb::Payload::Metric &AddUInt64(pb::Payload &payload, const std::string &name, uint64_t value,
                               uint64_t timestamp = 0);
pb::Payload::Metric &AddUInt32(pb::Payload &payload, const std::string &name, uint32_t value,
                               uint64_t timestamp = 0);
pb::Payload::Metric &AddBoolean(pb::Payload &payload, const std::string &name, bool value,
                                uint64_t timestamp = 0);
pb::Payload::Metric &AddString(pb::Payload &payload, const std::string &name,
                               const std::string &value, uint64_t timestamp = 0);
// A property of a metric (Sparkplug's "engUnit", "engLow", ...).
void AddProperty(pb::Payload::Metric &metric, const std::string &key, const std::string &value);
void AddProperty(pb::Payload::Metric &metric, const std::string &key, double value);

// The metric's value as text (for the tools), whatever its type.
std::string MetricText(const pb::Payload::Metric &metric);
// The metric's value as a number, when it has one.
std::optional<double> MetricNumber(const pb::Payload::Metric &metric);

}  // namespace mirbax::tool::fleet
