/*
 * Parses a stream's options, either from the upgrade's query or from a JSON text message applied
 * over the current options. It also encodes envelopes and blocks into little-endian binary frames.
 * Both parsers go through SetField, which range-checks one named option, so a query and a message
 * accept the same values. Names other than the four are refused only in messages, because the
 * query is read for those four names alone.
 */
#include "stream_frames.h"

#include <bit>
#include <cstring>

#include "cli.h"
#include "http_message.h"

namespace mirbax::tool::serve {

namespace {

constexpr uint32_t kEnvelopeKind = 1;
constexpr uint32_t kBlockKind = 2;

// Shifting the value writes the least significant byte first whatever the host's byte order.
void Put32(std::string &bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes += char(uint8_t(value >> (8 * i)));
}

void Put64(std::string &bytes, double value) {
  // bit_cast keeps the double's bit pattern, which is sent as eight little-endian bytes.
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes += char(uint8_t(bits >> (8 * i)));
}

bool SetField(StreamOptions &options, const std::string &name, uint64_t value, std::string &error) {
  // The error text lists all four ranges, whichever field failed or was unknown.
  if (name == "width" && value >= 1 && value <= kMostColumns) options.width = uint32_t(value);
  else if (name == "fps" && value >= 1 && value <= kMostFramesPerSecond) options.fps = uint32_t(value);
  else if (name == "blocks" && value <= 1) options.blocks = value == 1;
  else if (name == "span" && value <= kLongestSpanSeconds) options.span = uint32_t(value);
  else {
    error = "width: 1-4096 columns, fps: 1-60 frames per second, blocks: 0 or 1, "
            "span: 0-604800 seconds";
    return false;
  }
  return true;
}

}  // namespace

std::optional<StreamOptions> StreamOptionsFromQuery(const std::string &query, std::string &error) {
  StreamOptions options;
  for (const char *name : {"width", "fps", "blocks", "span"}) {
    const std::string text = QueryValue(query, name);
    if (text.empty()) continue;
    // The loose 2^20 bound separates "not a number" from out of range: a width of 4097 parses here
    // and then fails in SetField.
    const auto value = ParseNumber(text, 0, 1u << 20);
    if (!value) {
      error = std::string(name) + ": not a number";
      return std::nullopt;
    }
    if (!SetField(options, name, *value, error)) return std::nullopt;
  }
  return options;
}

std::optional<StreamOptions> StreamOptionsFromMessage(const std::string &message,
                                                      StreamOptions current, std::string &error) {
  const auto json = nlohmann::json::parse(message, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    error = "a stream message is a JSON object";
    return std::nullopt;
  }
  for (const auto &[name, value] : json.items()) {
    uint64_t number = 0;
    // true and false count as 1 and 0, so "blocks": true works. Negative and fractional numbers
    // are refused, since only unsigned integers are accepted.
    if (value.is_boolean()) number = value.get<bool>() ? 1 : 0;
    else if (value.is_number_unsigned()) number = value.get<uint64_t>();
    else {
      error = name + ": want a number";
      return std::nullopt;
    }
    // Fields are applied in turn to a copy of current. A failure on a later field returns nullopt,
    // so the caller keeps its old options whole.
    if (!SetField(current, name, number, error)) return std::nullopt;
  }
  return current;
}

std::string EncodeEnvelope(const Envelope &envelope, uint32_t droppedFrames) {
  std::string bytes;
  // The head is 4 u32 plus 3 f64, which is 40 bytes; each min or max then takes 4 bytes as an f32.
  bytes.reserve(40 + envelope.minMax.size() * 4);
  Put32(bytes, kEnvelopeKind);
  Put32(bytes, envelope.channels);
  Put32(bytes, envelope.columns);
  Put32(bytes, droppedFrames);
  Put64(bytes, envelope.startSeconds);
  Put64(bytes, envelope.endSeconds);
  Put64(bytes, double(envelope.scans));
  for (float value : envelope.minMax) Put32(bytes, std::bit_cast<uint32_t>(value));
  return bytes;
}

std::string EncodeBlock(const Block &block, uint32_t droppedBlocks) {
  std::string bytes;
  // Scans per block are derived from the values: 12 volts over 3 channels gives 4, and with no
  // channels the count is 0.
  const uint32_t scans = block.channels ? uint32_t(block.volts.size() / block.channels) : 0;
  bytes.reserve(40 + block.volts.size() * 8);
  Put32(bytes, kBlockKind);
  Put32(bytes, block.channels);
  Put32(bytes, scans);
  Put32(bytes, droppedBlocks);
  Put64(bytes, double(block.firstScan));
  Put64(bytes, block.scanRate);
  // The third f64 of a block's head is always 0, which brings the head to 40 bytes.
  Put64(bytes, 0);
  for (double value : block.volts) Put64(bytes, value);
  return bytes;
}

}  // namespace mirbax::tool::serve
