/*
 * Folds each Sparkplug message into a map of nodes keyed "GROUP/NODE", each holding its devices by
 * serial number, and reports what the message changed as a FleetEvent. Apply keeps each node's
 * session: a birth resets its metrics and seq, a death counts only with the current bdSeq, and
 * every other message is checked against the next expected seq. FindDevice and Json only read the
 * maps.
 */
#include "fleet/fleet_view.h"

namespace mirbax::tool::fleet {

namespace {

void Merge(std::map<std::string, pb::Payload::Metric> &metrics, const pb::Payload &payload) {
  for (const auto &metric : payload.metrics()) {
    if (!metric.has_name()) continue;  // aliases are not used by this fleet
    metrics[metric.name()] = metric;
  }
}

nlohmann::json MetricsJson(const std::map<std::string, pb::Payload::Metric> &metrics) {
  nlohmann::json values = nlohmann::json::object();
  for (const auto &[name, metric] : metrics) values[name] = MetricJson(metric);
  return values;
}

}  // namespace

nlohmann::json MetricJson(const pb::Payload::Metric &metric) {
  // A metric flagged null gives JSON null whatever its value field holds; any value kind other
  // than these six also gives null.
  if (metric.is_null()) return nullptr;
  switch (metric.value_case()) {
    case pb::Payload::Metric::kBooleanValue: return metric.boolean_value();
    case pb::Payload::Metric::kStringValue: return metric.string_value();
    case pb::Payload::Metric::kIntValue: return metric.int_value();
    case pb::Payload::Metric::kLongValue: return metric.long_value();
    case pb::Payload::Metric::kFloatValue: return metric.float_value();
    case pb::Payload::Metric::kDoubleValue: return metric.double_value();
    default: return nullptr;
  }
}

std::optional<FleetEvent> FleetView::Apply(const std::string &topicText, const pb::Payload &payload) {
  const auto topic = ParseTopic(topicText);
  if (!topic) return std::nullopt;
  if (topic->type == "NCMD" || topic->type == "DCMD") return std::nullopt;
  FleetEvent event{topic->type, topic->group, topic->node, topic->device};
  event.payload = &payload;
  // operator[] creates the node on its first message, so a node first seen through data still gets
  // an entry, left offline.
  NodeView &node = nodes_[topic->group + "/" + topic->node];
  node.group = topic->group;
  node.id = topic->node;

  if (topic->type == "NBIRTH") {
    node.online = true;
    ++node.births;
    // The birth's own seq becomes the base the next message is checked against. Devices go offline
    // because a new session must bring its own DBIRTHs.
    node.lastSeq = payload.seq();
    node.metrics.clear();
    Merge(node.metrics, payload);
    if (const auto found = node.metrics.find("bdSeq"); found != node.metrics.end())
      node.bdSeq = found->second.long_value();
    for (auto &[id, device] : node.devices) device.online = false;
    return event;
  }
  if (topic->type == "NDEATH") {
    // bdSeq stays 0 when the death carries none; it then matches only a node whose recorded bdSeq
    // is 0.
    uint64_t bdSeq = 0;
    for (const auto &metric : payload.metrics())
      if (metric.name() == "bdSeq") bdSeq = metric.long_value();
    if (!node.online || bdSeq != node.bdSeq) return std::nullopt;  // an older session's will
    node.online = false;
    for (auto &[id, device] : node.devices) device.online = false;
    return event;
  }
  // A message from a node that is not online changes nothing, not even lastSeq; the event only
  // asks for a rebirth.
  if (!node.online) {
    event.needsRebirth = true;
    return event;
  }
  // Worked example: with lastSeq 254, expected is 255. An arriving seq 2 gives lost (2 + 256 -
  // 255) % 256 = 3, counting 255, 0 and 1.
  const uint64_t expected = (node.lastSeq + 1) % 256;
  if (payload.seq() != expected) {
    event.lost = (payload.seq() + 256 - expected) % 256;
    node.lost += event.lost;
    event.needsRebirth = true;
  }
  // seq is taken even after a gap, so the next message is checked against this one and each gap is
  // counted once.
  node.lastSeq = payload.seq();
  if (topic->type == "NDATA") {
    Merge(node.metrics, payload);
    return event;
  }
  // A device is also created on first sight. DDATA before its DBIRTH therefore leaves an offline
  // entry holding those metrics, and asks for a rebirth.
  DeviceView &device = node.devices[topic->device];
  device.id = topic->device;
  device.lastTimestamp = payload.timestamp();
  if (topic->type == "DBIRTH") {
    device.online = true;
    ++device.births;
    device.metrics.clear();
  } else if (topic->type == "DDEATH") {
    // Metrics are kept after a DDEATH. The list hides them, and Json marks the board offline.
    device.online = false;
    return event;
  } else if (!device.online) {
    event.needsRebirth = true;
  }
  Merge(device.metrics, payload);
  return event;
}

// A name without '/' is looked up as a serial in every node; "NODE/SERIAL" looks only in nodes
// with that id, in any group. Nodes are visited in key order, and a later match replaces an
// earlier one unless the later one is offline. An online board therefore beats one that is gone,
// and among several online boards the last key wins.
const DeviceView *FleetView::FindDevice(const std::string &name, std::string *nodeKey) const {
  const auto slash = name.find('/');
  const DeviceView *found = nullptr;
  for (const auto &[key, node] : nodes_) {
    if (slash != std::string::npos && node.id != name.substr(0, slash)) continue;
    const auto device = node.devices.find(slash == std::string::npos ? name : name.substr(slash + 1));
    if (device == node.devices.end()) continue;
    if (found != nullptr && !device->second.online) continue;  // prefer the one online
    found = &device->second;
    if (nodeKey) *nodeKey = key;
  }
  return found;
}

nlohmann::json FleetView::Json() const {
  nlohmann::json hosts = nlohmann::json::array();
  for (const auto &[key, node] : nodes_) {
    nlohmann::json boards = nlohmann::json::array();
    for (const auto &[id, device] : node.devices)
      boards.push_back({{"serial", id}, {"online", device.online && node.online},
                        {"births", device.births}, {"metrics", MetricsJson(device.metrics)}});
    hosts.push_back({{"group", node.group}, {"node", node.id}, {"online", node.online},
                     {"bdSeq", node.bdSeq}, {"births", node.births}, {"lost", node.lost},
                     {"metrics", MetricsJson(node.metrics)}, {"boards", boards}});
  }
  return {{"hosts", hosts}};
}

}  // namespace mirbax::tool::fleet
