// Digital lines and one scan of a board.  A line's direction is its port's
// (or, on boards with a control bit per line, its own): read from the board
// where the library can ask it (boards with tristate control), else as set
// through this server (board_outputs.h).
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "api_actions.h"
#include "board_description.h"
#include "body_fields.h"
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

// The direction control bits: as the library takes them, the board's
// number, or one per port when the product table names none.
uint32_t DirectionBits(const BoardRecord &board) {
  const uint32_t bits = ProductFactsOf(board.pid).dioConfigBits;
  return bits ? bits : board.dioBytes;
}

bool BitPerLine(const BoardRecord &board) { return DirectionBits(board) >= board.dioBytes * 8; }

// The direction mask: read from the board, or as set here; `from` says which.
std::optional<std::vector<uint8_t>> DirectionMask(ServerContext &context, const BoardRecord &board,
                                                  std::string &from, uint32_t &failed) {
  const ProductFacts product = ProductFactsOf(board.pid);
  if (product.tristateGroups > 0) {
    std::vector<uint8_t> mask(kMaskRoom, 0), tristates(kMaskRoom, 0);
    if ((failed = DIO_ConfigurationQuery(board.entry, mask.data(), tristates.data())) != 0)
      return std::nullopt;
    mask.resize((DirectionBits(board) + 7) / 8);
    from = "board";
    return mask;
  }
  from = "this server";
  return context.outputs.Held(board).directions;
}

}  // namespace

HttpResponse JsonResponse(const nlohmann::json &body, int status) {
  return {status, "application/json", Dump(body), {}, nullptr};
}

HttpResponse DigitalRead(ServerContext &context, const BoardRecord &board) {
  if (board.dioBytes == 0) return ErrorResponse(404, "this board has no digital lines");
  std::vector<uint8_t> bytes(board.dioBytes + 1, 0);
  if (const uint32_t result = DIO_ReadAll(board.entry, bytes.data()))
    return LibraryErrorResponse("DIO_ReadAll", result);
  bytes.resize(board.dioBytes);
  std::string from;
  uint32_t failed = 0;
  const auto mask = DirectionMask(context, board, from, failed);
  if (failed) return LibraryErrorResponse("DIO_ConfigurationQuery", failed);
  const bool perLine = BitPerLine(board);
  nlohmann::json outputs = nlohmann::json::array(), lineOutputs = nlohmann::json::array();
  auto output = [&](uint32_t bit) -> nlohmann::json {
    if (!mask) return nullptr;
    return bool(((*mask)[bit / 8] >> (bit % 8)) & 1);
  };
  for (uint32_t bit = 0; bit < DirectionBits(board); ++bit) outputs.push_back(output(bit));
  for (uint32_t line = 0; line < board.dioBytes * 8; ++line)
    lineOutputs.push_back(output(perLine ? line : line / 8));
  return JsonResponse({{"bytes", bytes},
                       {"direction", {{"per", perLine ? "line" : "port"},
                                      {"outputs", mask ? outputs : nlohmann::json()},
                                      {"read_from", mask ? nlohmann::json(from) : nlohmann::json()}}},
                       {"line_outputs", lineOutputs}});
}

// {"bytes": [..]} writes every output byte; {"line": N, "value": 0|1} one line.
HttpResponse DigitalWrite(ServerContext &context, const BoardRecord &board,
                          const nlohmann::json &body) {
  if (board.dioBytes == 0) return ErrorResponse(404, "this board has no digital lines");
  if (body.is_object() && body.contains("bytes")) {
    const auto bytes = BytesOf(body["bytes"], board.dioBytes);
    if (!bytes)
      return ErrorResponse(400, "bytes: want " + std::to_string(board.dioBytes) + " numbers 0-255");
    if (const uint32_t result = DIO_WriteAll(board.entry, bytes->data()))
      return LibraryErrorResponse("DIO_WriteAll", result);
    return DigitalRead(context, board);
  }
  const auto line = UnsignedField(body, "line", board.dioBytes * 8 - 1);
  const auto value = UnsignedField(body, "value", 1);
  if (!line || !value)
    return ErrorResponse(400, "want {\"bytes\": [...]} or {\"line\": 0-" +
                                  std::to_string(board.dioBytes * 8 - 1) + ", \"value\": 0|1}");
  if (const uint32_t result = DIO_Write1(board.entry, uint32_t(*line), uint8_t(*value)))
    return LibraryErrorResponse("DIO_Write1", result);
  return DigitalRead(context, board);
}

// {"outputs": [bool per port], "bytes": [..] (the outputs' values; default
// the levels the lines read now, so a change of direction alone does not
// drive the ports that stay or become outputs to 0), "tristate": false}
HttpResponse DigitalDirection(ServerContext &context, const BoardRecord &board,
                              const nlohmann::json &body) {
  if (board.dioBytes == 0) return ErrorResponse(404, "this board has no digital lines");
  const uint32_t bits = DirectionBits(board);
  const std::string unit = BitPerLine(board) ? "line" : "port";
  if (!body.is_object() || !body.contains("outputs") || !body["outputs"].is_array() ||
      body["outputs"].size() > bits)
    return ErrorResponse(400, "outputs: want up to " + std::to_string(bits) +
                                  " true/false, one per " + unit);
  std::vector<uint8_t> mask(kMaskRoom, 0);
  for (std::size_t i = 0; i < body["outputs"].size(); ++i) {
    const auto &output = body["outputs"][i];
    if (!output.is_boolean()) return ErrorResponse(400, "outputs: want true or false");
    if (output.get<bool>()) mask[i / 8] |= uint8_t(1u << (i % 8));
  }
  std::vector<uint8_t> data(board.dioBytes + 1, 0);  // room for a status byte read after them
  if (body.contains("bytes")) {
    const auto bytes = BytesOf(body["bytes"], board.dioBytes);
    if (!bytes)
      return ErrorResponse(400, "bytes: want " + std::to_string(board.dioBytes) + " numbers 0-255");
    std::copy(bytes->begin(), bytes->end(), data.begin());
  } else if (const uint32_t result = DIO_ReadAll(board.entry, data.data())) {
    return LibraryErrorResponse("DIO_ReadAll", result);
  }
  if (body.contains("tristate") && !body["tristate"].is_boolean())
    return ErrorResponse(400, "tristate: want true or false");
  const bool tristate = body.value("tristate", false);
  if (const uint32_t result = DIO_Configure(board.entry, tristate, mask.data(), data.data()))
    return LibraryErrorResponse("DIO_Configure", result);
  mask.resize((bits + 7) / 8);
  context.outputs.Update(board, [&](HeldOutputs &held) { held.directions = mask; });
  return DigitalRead(context, board);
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
