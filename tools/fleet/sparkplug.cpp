/*
 * Builds and splits Sparkplug B topic strings, fills protobuf payloads with typed metrics and
 * properties, and reads a metric's value back as a number or as text. The topic builders join
 * their parts with '/', and ParseTopic undoes that with Split. Every metric adder goes through
 * NewMetric, which appends the metric, names it and types it, and then sets the one value field
 * that matches the type. MetricText uses MetricNumber to format float and double values.
 */
#include "fleet/sparkplug.h"

#include <chrono>
#include <cstdio>
#include <vector>

namespace mirbax::tool::fleet {

namespace {

// Empty parts are kept: "a//b" gives "a", "", "b", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const auto end = text.find(separator, start);
    // On the last part end is npos, so end - start wraps to a huge count and substr takes the rest
    // of the text.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

pb::Payload::Metric &NewMetric(pb::Payload &payload, const std::string &name, pb::DataType type,
                               uint64_t timestamp) {
  pb::Payload::Metric &metric = *payload.add_metrics();
  metric.set_name(name);
  metric.set_datatype(type);
  // A timestamp of 0 leaves the field unset rather than storing 0.
  if (timestamp != 0) metric.set_timestamp(timestamp);
  return metric;
}

}  // namespace

std::string NodeTopic(const std::string &group, const std::string &type, const std::string &node) {
  return std::string(kNamespace) + "/" + group + "/" + type + "/" + node;
}

std::string DeviceTopic(const std::string &group, const std::string &type, const std::string &node,
                        const std::string &device) {
  return NodeTopic(group, type, node) + "/" + device;
}

std::optional<Topic> ParseTopic(const std::string &topic) {
  const auto parts = Split(topic, '/');
  // Node messages have 4 parts and device messages 5, so "spBv1.0/STATE/HOST" (3 parts) is
  // rejected here.
  if (parts.size() < 4 || parts.size() > 5 || parts[0] != kNamespace) return std::nullopt;
  Topic parsed{parts[1], parts[2], parts[3], parts.size() == 5 ? parts[4] : std::string()};
  // A type of two or more characters starting with 'D' marks a device message: "spBv1.0/G/DDATA/N"
  // and "spBv1.0/G/NDATA/N/D" both fail the check below.
  const bool deviceType = parsed.type.size() > 1 && parsed.type[0] == 'D';
  if (deviceType != (parts.size() == 5)) return std::nullopt;
  return parsed;
}

std::string HostStatePayload(bool online) {
  return std::string("{\"online\": ") + (online ? "true" : "false") +
         ", \"timestamp\": " + std::to_string(NowMilliseconds()) + "}";
}

bool ValidId(const std::string &id) {
  // These characters are the topic separator and the MQTT wildcards, so an ID with them would
  // split or widen a topic.
  return !id.empty() && id.find_first_of("/+#") == std::string::npos;
}

uint64_t NowMilliseconds() {
  return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
}

pb::Payload::Metric &AddDouble(pb::Payload &payload, const std::string &name, double value,
                               uint64_t timestamp) {
  auto &metric = NewMetric(payload, name, pb::Double, timestamp);
  metric.set_double_value(value);
  return metric;
}

pb::Payload::Metric &AddUInt64(pb::Payload &payload, const std::string &name, uint64_t value,
                               uint64_t timestamp) {
  auto &metric = NewMetric(payload, name, pb::UInt64, timestamp);
  metric.set_long_value(value);
  return metric;
}

pb::Payload::Metric &AddUInt32(pb::Payload &payload, const std::string &name, uint32_t value,
                               uint64_t timestamp) {
  auto &metric = NewMetric(payload, name, pb::UInt32, timestamp);
  metric.set_int_value(value);
  return metric;
}

pb::Payload::Metric &AddBoolean(pb::Payload &payload, const std::string &name, bool value,
                                uint64_t timestamp) {
  auto &metric = NewMetric(payload, name, pb::Boolean, timestamp);
  metric.set_boolean_value(value);
  return metric;
}

pb::Payload::Metric &AddString(pb::Payload &payload, const std::string &name,
                               const std::string &value, uint64_t timestamp) {
  auto &metric = NewMetric(payload, name, pb::String, timestamp);
  metric.set_string_value(value);
  return metric;
}

void AddProperty(pb::Payload::Metric &metric, const std::string &key, const std::string &value) {
  // Keys and values are parallel lists matched by position; a repeated key is appended again, not
  // replaced.
  auto &properties = *metric.mutable_properties();
  properties.add_keys(key);
  auto &property = *properties.add_values();
  property.set_type(pb::String);
  property.set_string_value(value);
}

void AddProperty(pb::Payload::Metric &metric, const std::string &key, double value) {
  auto &properties = *metric.mutable_properties();
  properties.add_keys(key);
  auto &property = *properties.add_values();
  property.set_type(pb::Double);
  property.set_double_value(value);
}

std::optional<double> MetricNumber(const pb::Payload::Metric &metric) {
  switch (metric.value_case()) {
    case pb::Payload::Metric::kIntValue: return double(metric.int_value());
    // Values above 2^53 lose precision as a double.
    case pb::Payload::Metric::kLongValue: return double(metric.long_value());
    case pb::Payload::Metric::kFloatValue: return double(metric.float_value());
    case pb::Payload::Metric::kDoubleValue: return metric.double_value();
    // Booleans count as numbers, 1.0 or 0.0, so they can be plotted.
    case pb::Payload::Metric::kBooleanValue: return metric.boolean_value() ? 1.0 : 0.0;
    // Strings, bytes and a metric with no value give no number.
    default: return std::nullopt;
  }
}

std::string MetricText(const pb::Payload::Metric &metric) {
  // The null flag is checked before the value case, so a null metric never shows a leftover value.
  if (metric.is_null()) return "null";
  switch (metric.value_case()) {
    case pb::Payload::Metric::kBooleanValue: return metric.boolean_value() ? "true" : "false";
    case pb::Payload::Metric::kStringValue: return metric.string_value();
    // Bytes are shown only by their count, for example "12 bytes".
    case pb::Payload::Metric::kBytesValue: return std::to_string(metric.bytes_value().size()) + " bytes";
    case pb::Payload::Metric::kIntValue: return std::to_string(metric.int_value());
    case pb::Payload::Metric::kLongValue: return std::to_string(metric.long_value());
    case pb::Payload::Metric::kFloatValue:
    case pb::Payload::Metric::kDoubleValue: {
      char text[32];
      // MetricNumber always returns a value for these two cases; %.6g keeps six significant
      // digits, so 3.14159265 prints as "3.14159".
      std::snprintf(text, sizeof text, "%.6g", *MetricNumber(metric));
      return text;
    }
    default: return "?";
  }
}

}  // namespace mirbax::tool::fleet
