/*
 * Models the digital lines of a simulated board. It sizes DioState from the product table,
 * registers the requests that write, read and configure the lines, and exposes the state as named
 * regions. DioLineLevels computes the line levels on demand, choosing for each line between its
 * output latch and its input level according to the direction and tristate bytes. Inputs change
 * through DioSetDigitalInputs, which also updates the latches; DioSetPattern and DioFollowPatterns
 * drive input ports from time-based patterns. RegisterDioRequests must run first, since every
 * handler indexes vectors that it sizes.
 */
#include "sim/dio_model.h"

#include <algorithm>
#include <cmath>

#include "shared/result_codes.h"
#include "sim/board.h"
#include "sim/pacing.h"
#include "sim/product_info.h"

namespace mirbax::sim {
namespace {

constexpr uint8_t kDioWrite = 0x10, kDioRead = 0x11, kDioConfig = 0x12, kDioConfigQuery = 0x13,
                  kDioConfigMasked = 0x1F, kDacDioWriteAll = 0x8C;
constexpr uint32_t kPnpHasDioWrite1 = 14;

// Bytes needed for configBits direction bits, rounded up: 9 bits take 2 bytes.
uint32_t DirectionBytes(const DioState &dio) { return (dio.configBits + 7) / 8; }

bool IsOutput(const DioState &dio, uint32_t line) {
  const uint32_t bit = dio.configBits >= 8 * dio.bytes ? line : line / 8;
  // A line whose bit lies beyond the direction bytes counts as an input.
  return bit / 8 < dio.directions.size() && (dio.directions[bit / 8] >> (bit % 8) & 1);
}

bool Floating(const DioState &dio) {
  return std::any_of(dio.tristates.begin(), dio.tristates.end(), [](uint8_t b) { return b != 0; });
}

// Copies up to `to.size()` bytes of `from`, starting at `offset`.
void CopyPart(std::span<const uint8_t> from, std::size_t offset, std::span<uint8_t> to) {
  // An offset past the end copies nothing; a short source fills only the front of `to`, leaving
  // the rest as it was.
  if (offset >= from.size()) return;
  const std::size_t count = std::min(to.size(), from.size() - offset);
  std::copy_n(from.begin() + offset, count, to.begin());
}

// Reads a mask block and then a value block, each target.size() bytes long, and changes only the
// masked bits: target 0xF0, mask 0x0F and value 0x05 give 0xF5. It then advances offset to the
// next pair of blocks. If too few bytes remain, it changes nothing and leaves offset where it was.
void ApplyMasked(std::span<const uint8_t> from, std::size_t &offset, std::span<uint8_t> target) {
  const std::size_t length = target.size();
  if (offset + 2 * length > from.size()) return;
  for (std::size_t i = 0; i < length; ++i) {
    const uint8_t mask = from[offset + i], value = from[offset + length + i];
    target[i] = uint8_t((target[i] & ~mask) | (value & mask));
  }
  offset += 2 * length;
}

Reply Write(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  // A data stage means a whole-latch write; one shorter than D bytes updates only the leading
  // bytes.
  if (!request.sent.empty()) {
    CopyPart(request.sent, 0, dio.outputs);
    return 0;
  }
  // The single-bit write of boards that report it.
  const auto &pnp = board.core.pnp;
  // The single-bit form needs a capability record whose first byte reports all kPnpSize bytes and
  // whose byte 14 is non-zero.
  if (pnp[0] < kPnpSize || pnp[kPnpHasDioWrite1] == 0) return kStall;
  const uint32_t line = request.setup.index;
  if (line / 8 >= dio.bytes) return kStall;
  const uint8_t bit = uint8_t(1u << (line % 8));
  uint8_t &byte = dio.outputs[line / 8];
  byte = request.setup.value ? uint8_t(byte | bit) : uint8_t(byte & ~bit);
  return 0;
}

Reply Read(Board &board, const ControlRequest &request) {
  const std::vector<uint8_t> levels = DioLineLevels(board.dio);
  CopyPart(levels, 0, request.reply);
  // Reply length is the smaller of D and the host's buffer.
  return uint32_t(std::min(levels.size(), request.reply.size()));
}

Reply Configure(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  // The data stage holds D output bytes, then M direction bytes, then either change-of-state bytes
  // or tristate bytes.
  const uint32_t D = dio.bytes, M = DirectionBytes(dio);
  CopyPart(request.sent, 0, dio.outputs);
  CopyPart(request.sent, D, dio.directions);
  // index == D selects the form that carries a tristate mask; otherwise the setup value sets or
  // clears the float-all bit in tristate byte 0. A board with D = 0 always takes the second form.
  if (request.setup.index == D && D != 0) {
    dio.tristates.fill(0);
    CopyPart(request.sent, D + M, dio.tristates);
  } else {
    CopyPart(request.sent, D + M, dio.changeOfState);
    dio.tristates.fill(0);
    dio.tristates[0] = request.setup.value != 0 ? 0x01 : 0x00;
  }
  return 0;
}

Reply QueryConfiguration(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  // Reply is the M direction bytes followed by all kMaxTristateBytes tristate bytes, cut to the
  // host's buffer.
  std::vector<uint8_t> reply(dio.directions);
  reply.insert(reply.end(), dio.tristates.begin(), dio.tristates.end());
  CopyPart(reply, 0, request.reply);
  return uint32_t(std::min(reply.size(), request.reply.size()));
}

Reply ConfigureMasked(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  const std::size_t M = DirectionBytes(dio), D = dio.bytes;
  // The data must hold at least the mask/value pairs for directions and outputs: 6 bytes for M = 1
  // and D = 2.
  if (request.sent.size() < 2 * M + 2 * D) return kStall;
  // Leftover bytes are tristate pairs, at most kMaxTristateBytes of them: with 10 bytes sent, M =
  // 1 and D = 2, T = (10 - 6) / 2 = 2, and an odd last byte is ignored.
  const std::size_t T = std::min<std::size_t>((request.sent.size() - 2 * M - 2 * D) / 2,
                                              kMaxTristateBytes);
  std::size_t offset = 0;
  // The order is directions, then outputs, then tristates, each taking its mask and value blocks
  // from offset.
  ApplyMasked(request.sent, offset, dio.directions);
  ApplyMasked(request.sent, offset, dio.outputs);
  ApplyMasked(request.sent, offset, std::span(dio.tristates).first(T));
  return 0;
}

// The combined write: D, the digital bytes, the DAC byte count, the counts.
Reply WriteDacsAndDigital(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  const std::span<const uint8_t> sent = request.sent;
  // Byte 0 must equal D, and the data must cover that byte, the D digital bytes and the DAC byte
  // count; a mismatch stalls.
  if (sent.empty() || sent[0] != dio.bytes || sent.size() < 2u + dio.bytes) return kStall;
  CopyPart(sent, 1, dio.outputs);
  dio.dacdioCounts.fill(0);
  // The DAC counts begin at 2 + D; only the first 32 bytes are kept.
  CopyPart(sent, 2 + dio.bytes, dio.dacdioCounts);
  return 0;
}

}  // namespace

std::vector<uint8_t> DioLineLevels(const DioState &dio) {
  // Starts from zero and ORs in one bit per line, so each bit comes from exactly one source.
  std::vector<uint8_t> levels(dio.bytes);
  const bool floating = Floating(dio);
  for (uint32_t line = 0; line < 8 * dio.bytes; ++line) {
    // While anything is tristated, every line reads its input level, output lines included.
    const uint8_t *source = !floating && IsOutput(dio, line) ? dio.outputs.data() : dio.inputs.data();
    levels[line / 8] |= uint8_t(source[line / 8] & (1u << (line % 8)));
  }
  return levels;
}

void RegisterDioRequests(Board &board) {
  // Sizes every vector once from the product table; the regions registered below point into these
  // vectors.
  const ProductInfo product = LookUpProduct(board.productId());
  DioState &dio = board.dio;
  dio.bytes = product.dioBytes;
  // A product with no separate count of direction bits gets one direction bit per digital byte.
  dio.configBits = product.dioConfigBits ? product.dioConfigBits : product.dioBytes;
  dio.outputs.assign(dio.bytes, 0);
  dio.inputs.assign(dio.bytes, 0);
  dio.directions.assign(DirectionBytes(dio), 0);
  dio.changeOfState.assign(DirectionBytes(dio), 0);
  dio.latches.assign(3 * dio.bytes, 0);
  std::fill_n(dio.latches.begin(), dio.bytes, 0xFF);  // nothing latched yet

  board.RegisterRegion("dio_outputs", dio.outputs);
  board.RegisterRegion("dio_inputs", dio.inputs);
  board.RegisterRegion("dio_directions", dio.directions);
  board.RegisterRegion("dio_tristates", dio.tristates);
  board.RegisterRegion("dio_latches", dio.latches);
  board.RegisterRegion("dacdio_counts", dio.dacdioCounts);

  board.RegisterRequest(kDioWrite, Write);
  board.RegisterRequest(kDioRead, Read);
  board.RegisterRequest(kDioConfig, Configure);
  board.RegisterRequest(kDioConfigQuery, QueryConfiguration);
  board.RegisterRequest(kDioConfigMasked, ConfigureMasked);
  board.RegisterRequest(kDacDioWriteAll, WriteDacsAndDigital);
  // The extension and watchdog requests register onto the same state, already sized.
  RegisterDioExtensionRequests(board);
  RegisterWatchdogRequests(board);
}

uint32_t DioSetPattern(Board &board, uint32_t port, const DigitalPattern &pattern) {
  DioState &dio = board.dio;
  if (dio.bytes == 0) return ERROR_NOT_SUPPORTED;
  if (port >= dio.bytes || !std::isfinite(pattern.hz) || pattern.hz < 0)
    return ERROR_INVALID_PARAMETER;
  // The pattern list is sized on first use, with one slot per port; a slot with hz 0 holds its
  // port's level.
  if (dio.patterns.empty()) dio.patterns.resize(dio.bytes);
  dio.patterns[port] = pattern;
  // Setting any one port restarts the clock for every pattern.
  dio.patternsSince = std::chrono::steady_clock::now();
  // Applies the new pattern at once, rather than waiting for the next request.
  DioFollowPatterns(board);
  return ERROR_SUCCESS;
}

void DioFollowPatterns(Board &board) {
  DioState &dio = board.dio;
  if (dio.patterns.empty()) return;
  const double seconds = TimeOf(board).SecondsBetween(dio.patternsSince, std::chrono::steady_clock::now());
  // Ports without a pattern keep their current input level.
  std::vector<uint8_t> levels = dio.inputs;
  bool any = false;
  for (uint32_t port = 0; port < dio.patterns.size(); ++port) {
    const DigitalPattern &pattern = dio.patterns[port];
    if (pattern.hz <= 0) continue;
    // The period index truncates: at 2.5 s and 4 Hz, step is 10, so values {1,2,3} show values[10
    // % 3] = 2, while an empty list shows 10.
    const uint64_t step = uint64_t(seconds * pattern.hz);
    levels[port] = pattern.values.empty() ? uint8_t(step)
                                          : pattern.values[step % pattern.values.size()];
    any = true;
  }
  // Going through DioSetDigitalInputs means that pattern changes update the latches as well.
  if (any) DioSetDigitalInputs(board, levels);
}

uint32_t DioSetDigitalInputs(Board &board, std::span<const uint8_t> levels) {
  DioState &dio = board.dio;
  // Fewer than D levels update only the leading input bytes.
  if (levels.size() > dio.bytes) return ERROR_INVALID_PARAMETER;
  std::copy(levels.begin(), levels.end(), dio.inputs.begin());
  // The latches remember every level a line has shown since their last read.
  const uint32_t D = dio.bytes;
  for (uint32_t i = 0; i < D; ++i) {
    // Low and high latches accumulate: a bit once seen low (or high) stays set until ReadLatches
    // resets it.
    dio.latches[D + i] |= uint8_t(~dio.inputs[i]);     // low
    dio.latches[2 * D + i] |= dio.inputs[i];          // high
    // No-latch bits are the bits seen neither low nor high; after any input write, every bit has
    // been seen one way or the other, so this becomes 0.
    dio.latches[i] = uint8_t(~(dio.latches[D + i] | dio.latches[2 * D + i]));
  }
  return ERROR_SUCCESS;
}

}  // namespace mirbax::sim
