// Digital lines, counters, analog outputs and one scan of a board.
#include <cmath>
#include <limits>
#include <vector>

#include "api_actions.h"
#include "library_api.h"

namespace mirbax::tool::serve {

namespace {

constexpr std::size_t kScanRoom = 256;   // ADC_GetScanV writes up to the board's channels
constexpr std::size_t kMaskRoom = 32;    // direction bits the library may read

bool IsByte(const nlohmann::json &value) {
  return value.is_number_unsigned() && value.get<uint64_t>() <= 255;
}

std::optional<std::vector<uint8_t>> BytesOf(const nlohmann::json &array, std::size_t count) {
  if (!array.is_array() || array.size() != count) return std::nullopt;
  std::vector<uint8_t> bytes;
  for (const auto &value : array) {
    if (!IsByte(value)) return std::nullopt;
    bytes.push_back(value.get<uint8_t>());
  }
  return bytes;
}

std::optional<uint64_t> Unsigned(const nlohmann::json &body, const char *name, uint64_t highest) {
  if (!body.is_object() || !body.contains(name)) return std::nullopt;
  const auto &value = body[name];
  if (!value.is_number_unsigned() || value.get<uint64_t>() > highest) return std::nullopt;
  return value.get<uint64_t>();
}

}  // namespace

HttpResponse JsonResponse(const nlohmann::json &body, int status) {
  return {status, "application/json", Dump(body), {}, nullptr};
}

HttpResponse DigitalRead(const BoardRecord &board) {
  if (board.dioBytes == 0) return ErrorResponse(404, "this board has no digital lines");
  std::vector<uint8_t> bytes(board.dioBytes + 1, 0);
  if (const uint32_t result = DIO_ReadAll(board.entry, bytes.data()))
    return LibraryErrorResponse("DIO_ReadAll", result);
  bytes.resize(board.dioBytes);
  return JsonResponse({{"bytes", bytes}});
}

// {"bytes": [..]} writes every output byte; {"line": N, "value": 0|1} one line.
HttpResponse DigitalWrite(const BoardRecord &board, const nlohmann::json &body) {
  if (board.dioBytes == 0) return ErrorResponse(404, "this board has no digital lines");
  if (body.is_object() && body.contains("bytes")) {
    const auto bytes = BytesOf(body["bytes"], board.dioBytes);
    if (!bytes)
      return ErrorResponse(400, "bytes: want " + std::to_string(board.dioBytes) + " numbers 0-255");
    if (const uint32_t result = DIO_WriteAll(board.entry, bytes->data()))
      return LibraryErrorResponse("DIO_WriteAll", result);
    return DigitalRead(board);
  }
  const auto line = Unsigned(body, "line", board.dioBytes * 8 - 1);
  const auto value = Unsigned(body, "value", 1);
  if (!line || !value)
    return ErrorResponse(400, "want {\"bytes\": [...]} or {\"line\": 0-" +
                                  std::to_string(board.dioBytes * 8 - 1) + ", \"value\": 0|1}");
  if (const uint32_t result = DIO_Write1(board.entry, uint32_t(*line), uint8_t(*value)))
    return LibraryErrorResponse("DIO_Write1", result);
  return DigitalRead(board);
}

// {"outputs": [bool per port], "bytes": [..] (the outputs' values; default
// all 0), "tristate": false}
HttpResponse DigitalDirection(const BoardRecord &board, const nlohmann::json &body) {
  if (board.dioBytes == 0) return ErrorResponse(404, "this board has no digital lines");
  if (!body.is_object() || !body.contains("outputs") || !body["outputs"].is_array() ||
      body["outputs"].size() > kMaskRoom * 8)
    return ErrorResponse(400, "outputs: want an array of true/false, one per port");
  std::vector<uint8_t> mask(kMaskRoom, 0);
  for (std::size_t i = 0; i < body["outputs"].size(); ++i) {
    const auto &output = body["outputs"][i];
    if (!output.is_boolean()) return ErrorResponse(400, "outputs: want true or false");
    if (output.get<bool>()) mask[i / 8] |= uint8_t(1u << (i % 8));
  }
  std::vector<uint8_t> data(board.dioBytes, 0);
  if (body.contains("bytes")) {
    const auto bytes = BytesOf(body["bytes"], board.dioBytes);
    if (!bytes)
      return ErrorResponse(400, "bytes: want " + std::to_string(board.dioBytes) + " numbers 0-255");
    data = *bytes;
  }
  if (body.contains("tristate") && !body["tristate"].is_boolean())
    return ErrorResponse(400, "tristate: want true or false");
  const bool tristate = body.value("tristate", false);
  if (const uint32_t result = DIO_Configure(board.entry, tristate, mask.data(), data.data()))
    return LibraryErrorResponse("DIO_Configure", result);
  return DigitalRead(board);
}

HttpResponse CountersRead(const BoardRecord &board) {
  if (board.counterBlocks == 0) return ErrorResponse(404, "this board has no counters");
  std::vector<uint16_t> counts(board.counterBlocks * 3, 0);
  if (const uint32_t result = CTR_8254ReadAll(board.entry, counts.data()))
    return LibraryErrorResponse("CTR_8254ReadAll", result);
  return JsonResponse({{"counts", counts}});
}

// {"block": B, "counter": C, "mode": M, "count": N}
HttpResponse CounterLoad(const BoardRecord &board, const nlohmann::json &body) {
  if (board.counterBlocks == 0) return ErrorResponse(404, "this board has no counters");
  const auto block = Unsigned(body, "block", board.counterBlocks - 1);
  const auto counter = Unsigned(body, "counter", 2);
  const auto mode = Unsigned(body, "mode", 5);
  const auto count = Unsigned(body, "count", 0xFFFF);
  if (!block || !counter || !mode || !count)
    return ErrorResponse(400, "want {\"block\": 0-" + std::to_string(board.counterBlocks - 1) +
                                  ", \"counter\": 0-2, \"mode\": 0-5, \"count\": 0-65535}");
  if (const uint32_t result = CTR_8254ModeLoad(board.entry, uint32_t(*block), uint32_t(*counter),
                                               uint32_t(*mode), uint16_t(*count)))
    return LibraryErrorResponse("CTR_8254ModeLoad", result);
  return CountersRead(board);
}

// {"channel": C, "counts": N}: the output's 16-bit value.
HttpResponse AnalogOutputWrite(const BoardRecord &board, const nlohmann::json &body) {
  if (board.analogOutputs == 0) return ErrorResponse(404, "this board has no analog outputs");
  const auto channel = Unsigned(body, "channel", 0xFFFF);
  const auto counts = Unsigned(body, "counts", 0xFFFF);
  if (!channel || !counts)
    return ErrorResponse(400, "want {\"channel\": N, \"counts\": 0-65535}");
  if (const uint32_t result = DACDirect(board.entry, uint16_t(*channel), uint16_t(*counts)))
    return LibraryErrorResponse("DACDirect", result);
  return JsonResponse({{"channel", *channel}, {"counts", *counts}});
}

HttpResponse ScanRead(const BoardRecord &board) {
  // Channels outside the scan are left untouched: NaN marks them.
  std::vector<double> volts(kScanRoom, std::numeric_limits<double>::quiet_NaN());
  if (const uint32_t result = ADC_GetScanV(board.entry, volts.data()))
    return LibraryErrorResponse("ADC_GetScanV", result);
  nlohmann::json channels = nlohmann::json::array();
  for (std::size_t channel = 0; channel < volts.size(); ++channel)
    if (!std::isnan(volts[channel]))
      channels.push_back({{"channel", channel}, {"volts", volts[channel]}});
  return JsonResponse({{"channels", channels}});
}

}  // namespace mirbax::tool::serve
