// The 8254 counters: each counter's count, mode and output read from the
// board (CTR_8254ReadStatus), its mode and load value set, a block's
// frequency output, and the gate the board watches.  The load value, the
// gate and the frequency a block was set to make cannot be read back: they
// are shown as set through this server (board_outputs.h).
#include <string>
#include <vector>

#include "api_actions.h"
#include "body_fields.h"
#include "library_api.h"
#include "output_plan.h"
#include "board_description.h"

namespace mirbax::tool::serve {

namespace {

// Counter i of the board is counter i % 3 of block i / 3.
constexpr uint32_t kCountersPerBlock = 3;
// The mode field is refused above this, so 6 and 7 are never written.
constexpr uint32_t kLastMode = 5;

nlohmann::json Optional(const auto &value) {
  return value ? nlohmann::json(*value) : nlohmann::json();
}

// Reads every count in one call, then each counter's status in turn, and merges in the load
// values, frequencies and gate held for the board; the first library failure becomes the response.
// held.loads and held.frequencies are indexed unchecked: BoardOutputs sizes them from the same
// board's counterBlocks.
HttpResponse CountersJson(const BoardRecord &board, const HeldOutputs &held) {
  const ProductFacts product = ProductFactsOf(board.pid);
  const uint32_t count = board.counterBlocks * kCountersPerBlock;
  std::vector<uint16_t> counts(count, 0);
  if (const uint32_t result = CTR_8254ReadAll(board.entry, counts.data()))
    return LibraryErrorResponse("CTR_8254ReadAll", result);
  nlohmann::json counters = nlohmann::json::array();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t block = i / kCountersPerBlock, counter = i % kCountersPerBlock;
    uint16_t value = 0;
    uint8_t status = 0;
    if (const uint32_t result = CTR_8254ReadStatus(board.entry, block, counter, &value, &status))
      return LibraryErrorResponse("CTR_8254ReadStatus", result);
    // The 8254's status byte: bits 3-1 the mode (6 and 7 are 2 and 3
    // again), bit 7 the output pin.
    uint32_t mode = (status >> 1) & 7;
    // Example: status 0x0C gives (0x0C >> 1) & 7 = 6, reported as mode 2.
    if (mode >= 6) mode -= 4;
    counters.push_back({{"block", block}, {"counter", counter}, {"count", counts[i]},
                        {"mode", mode}, {"output", (status >> 7) & 1},
                        {"load", Optional(held.loads[i])}});
  }
  nlohmann::json frequencies = nlohmann::json::array();
  for (uint32_t block = 0; block < board.counterBlocks; ++block) {
    const auto &frequency = held.frequencies[block];
    frequencies.push_back(frequency ? nlohmann::json{{"block", block},
                                                     {"asked_hz", frequency->askedHz},
                                                     {"made_hz", frequency->madeHz}}
                                    : nlohmann::json());
  }
  return JsonResponse({{"counts", counts},
                       {"counters", counters},
                       {"frequency_outputs", frequencies},
                       {"clock_hz", product.counterClockHz},
                       {"gate_selectable", product.gateSelectable},
                       {"gate", Optional(held.gate)}});
}

// Example: Highest("block", 1) gives "block: want 0 to 1".
std::string Highest(const char *field, uint64_t highest) {
  return std::string(field) + ": want 0 to " + std::to_string(highest);
}

// {"gate": G}
HttpResponse SelectGate(ServerContext &context, const BoardRecord &board,
                        const nlohmann::json &body) {
  if (!ProductFactsOf(board.pid).gateSelectable)
    return ErrorResponse(400, "gate: this board cannot select the gate it watches");
  // CountersWrite has refused a board without counters, so this cannot wrap; one block allows
  // gates 0 to 2.
  const uint64_t highest = board.counterBlocks * kCountersPerBlock - 1;
  const auto gate = UnsignedField(body, "gate", highest);
  if (!gate) return ErrorResponse(400, Highest("gate", highest));
  if (const uint32_t result = CTR_8254SelectGate(board.entry, uint32_t(*gate)))
    return LibraryErrorResponse("CTR_8254SelectGate", result);
  // The gate is held only after the library took it, and the response is built from the copy that
  // same locked update returns.
  return CountersJson(board, context.outputs.Update(
                                 board, [&](HeldOutputs &held) { held.gate = uint32_t(*gate); }));
}

// {"block": B, "frequency_hz": F}; 0 stops the output.
HttpResponse OutputFrequency(ServerContext &context, const BoardRecord &board,
                             const nlohmann::json &body) {
  // counterBlocks is at least 1 here, so the bound cannot wrap below zero.
  const auto block = UnsignedField(body, "block", board.counterBlocks - 1);
  if (!block) return ErrorResponse(400, Highest("block", board.counterBlocks - 1));
  const auto asked = RealField(body, "frequency_hz");
  // RealField has already refused NaN and infinities; only negatives are left to refuse.
  if (!asked || *asked < 0)
    return ErrorResponse(400, "frequency_hz: want 0 (to stop) or a frequency in Hz");
  if (const auto refusal =
          RefuseCounterFrequency(*asked, uint32_t(*block), ProductFactsOf(board.pid).counterClockHz))
    return ErrorResponse(400, "frequency_hz: " + *refusal);
  // hz goes to the library by pointer and is held afterwards as made_hz, while asked_hz keeps the
  // client's value.
  double hz = *asked;
  if (const uint32_t result = CTR_StartOutputFreq(board.entry, uint32_t(*block), &hz))
    return LibraryErrorResponse("CTR_StartOutputFreq", result);
  return CountersJson(board, context.outputs.Update(board, [&](HeldOutputs &held) {
    // Counters 1 and 2 of the block now divide for the output.
    held.loads[*block * kCountersPerBlock + 1].reset();
    held.loads[*block * kCountersPerBlock + 2].reset();
    // Asking 0 leaves no frequency held rather than holding a stopped one.
    held.frequencies[*block] =
        *asked > 0 ? std::optional(CounterFrequency{*asked, hz}) : std::nullopt;
  }));
}

// {"block": B, "counter": C} with "mode": M and/or "count": N (the load value).
HttpResponse ModeAndLoad(ServerContext &context, const BoardRecord &board,
                         const nlohmann::json &body) {
  const auto block = UnsignedField(body, "block", board.counterBlocks - 1);
  if (!block) return ErrorResponse(400, Highest("block", board.counterBlocks - 1));
  const auto counter = UnsignedField(body, "counter", kCountersPerBlock - 1);
  if (!counter) return ErrorResponse(400, Highest("counter", kCountersPerBlock - 1));
  const auto mode = UnsignedField(body, "mode", kLastMode);
  // UnsignedField gives nothing for a missing field and a bad one alike; contains tells them
  // apart, so a missing mode passes and a bad one is a 400.
  if (body.contains("mode") && !mode)
    return ErrorResponse(400, "mode: want an 8254 mode, 0 to " + std::to_string(kLastMode));
  const auto count = UnsignedField(body, "count", 0xFFFF);
  if (body.contains("count") && !count) return ErrorResponse(400, Highest("count", 0xFFFF));
  // At least one of mode and count must be given.
  if (!mode && !count)
    return ErrorResponse(400, "mode: want \"mode\" and/or \"count\" (or \"frequency_hz\", \"gate\")");
  const auto b = uint32_t(*block), c = uint32_t(*counter);
  // Both fields take one ModeLoad call; one alone takes Mode or Load.
  if (mode && count) {
    if (const uint32_t result = CTR_8254ModeLoad(board.entry, b, c, uint32_t(*mode), uint16_t(*count)))
      return LibraryErrorResponse("CTR_8254ModeLoad", result);
  } else if (mode) {
    if (const uint32_t result = CTR_8254Mode(board.entry, b, c, uint32_t(*mode)))
      return LibraryErrorResponse("CTR_8254Mode", result);
  } else if (const uint32_t result = CTR_8254Load(board.entry, b, c, uint16_t(*count))) {
    return LibraryErrorResponse("CTR_8254Load", result);
  }
  return CountersJson(board, context.outputs.Update(board, [&](HeldOutputs &held) {
    // A control word alone stops the counter until it is loaded again.
    held.loads[b * kCountersPerBlock + c] = count ? std::optional(uint16_t(*count)) : std::nullopt;
    // Counters 1 and 2 divide for the block's frequency output, so writing either forgets the
    // frequency held; counter 0 leaves it.
    if (c > 0) held.frequencies[b].reset();  // the block's frequency output is no more
  }));
}

}  // namespace

// Held copies the outputs under the lock, first emptying them when this is a newer coming of the
// board.
HttpResponse CountersRead(ServerContext &context, const BoardRecord &board) {
  if (board.counterBlocks == 0) return ErrorResponse(404, "this board has no counters");
  return CountersJson(board, context.outputs.Held(board));
}

HttpResponse CountersWrite(ServerContext &context, const BoardRecord &board,
                           const nlohmann::json &body) {
  if (board.counterBlocks == 0) return ErrorResponse(404, "this board has no counters");
  if (!body.is_object()) return ErrorResponse(400, "the body: want a JSON object");
  // A body with gate selects the gate whatever else it holds; frequency_hz comes next, then mode
  // and load.
  if (body.contains("gate")) return SelectGate(context, board, body);
  if (body.contains("frequency_hz")) return OutputFrequency(context, board, body);
  return ModeAndLoad(context, board, body);
}

}  // namespace mirbax::tool::serve
