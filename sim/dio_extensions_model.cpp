// The digital extensions of the simulated boards: latches, debounce,
// automap and PWM tables, SPI and synchronization (see dio_model.h).
#include <algorithm>

#include "sim/board.h"
#include "sim/control_request.h"
#include "sim/dio_model.h"

namespace mirbax::sim {
namespace {

// The vendor request codes answered here; all general-register writes arrive under kGenRegister
// and are told apart by the setup index.
constexpr uint8_t kLatchRead = 0x14, kDebounceRead = 0x15, kAdvanced = 0x18,
                  kGenRegister = 0x3C, kSpiWrite = 0xC0, kSpiRead = 0xC1, kCustomClocks = 0xC4;
// Setup index values that select the debounce operation under kAdvanced.
constexpr uint16_t kDebounceSet = 0x0100, kDebounceReadAll = 0x0101;
constexpr uint16_t kRegDebounceTable = 0x51, kRegLatchDivisor = 0x63, kRegPwm = 0x71,
                   kRegAutomapTable = 0x81, kRegAutomapClear = 0x82, kRegAutomapEntry = 0x84;

// Stores a table as sent, zero after it; false when it does not fit.
template <std::size_t N>
bool StoreTable(std::array<uint8_t, N> &table, std::span<const uint8_t> sent) {
  // An oversize table stalls and leaves the stored table untouched; a shorter table replaces the
  // whole stored table, with the tail zeroed.
  if (sent.size() > N) return false;
  table.fill(0);
  std::copy(sent.begin(), sent.end(), table.begin());
  return true;
}

// Answers all three latch groups, then resets them to the nothing-latched state: no-latch bytes
// 0xFF, low and high bytes 0.
Reply ReadLatches(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  const uint32_t count = Answer(dio.latches, request.reply);
  std::fill(dio.latches.begin(), dio.latches.end(), 0);
  std::fill_n(dio.latches.begin(), dio.bytes, 0xFF);
  return count;
}

// No debounce is modelled, so the debounced inputs are simply the raw input levels.
Reply ReadDebounced(Board &board, const ControlRequest &request) {
  return Answer(board.dio.inputs, request.reply);
}

Reply Advanced(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  // The debounce count travels in the setup value, not in a data stage.
  if (!request.setup.IsRead() && request.setup.index == kDebounceSet) {
    dio.debounceCounts = request.setup.value;
    return 0;
  }
  if (request.setup.IsRead() && request.setup.index == kDebounceReadAll) {
    std::vector<uint8_t> pairs;
    // Each input byte appears twice, debounced then raw, and both copies hold the same level:
    // inputs {0x0F, 0xA0} reply 0F 0F A0 A0.
    for (const uint8_t level : dio.inputs) pairs.insert(pairs.end(), {level, level});
    return Answer(pairs, request.reply);
  }
  return kStall;
}

Reply RegisterWrite(Board &board, const ControlRequest &request) {
  DioState &dio = board.dio;
  const std::span<const uint8_t> sent = request.sent;
  // Every register here is write-only; a read stalls.
  if (request.setup.IsRead()) return kStall;
  switch (request.setup.index) {
    case kRegDebounceTable:
      return StoreTable(dio.debounceTable, sent) ? Reply(0) : kStall;
    case kRegLatchDivisor:
      if (sent.size() != 1) return kStall;
      dio.latchDivisor = sent[0];
      return 0;
    case kRegPwm:
      // The PWM record must be exactly kPwmRecordBytes (18) long, although StoreTable alone would
      // accept a shorter one.
      return sent.size() == kPwmRecordBytes && StoreTable(dio.pwmRecord, sent) ? Reply(0) : kStall;
    case kRegAutomapTable:
      // The table is made of 2-byte entries, so an odd length stalls; automapBytes records how
      // much is filled, so that 0x84 entries are appended after it.
      if (sent.size() % 2 != 0 || !StoreTable(dio.automapTable, sent)) return kStall;
      dio.automapBytes = uint32_t(sent.size());
      return 0;
    case kRegAutomapClear:
      dio.automapTable.fill(0);
      dio.automapBytes = 0;
      return 0;
    case kRegAutomapEntry:
      // Appends one entry at automapBytes; once the 64-byte table is full, another entry stalls.
      if (sent.size() != 2 || dio.automapBytes + 2 > kAutomapTableBytes) return kStall;
      std::copy(sent.begin(), sent.end(), dio.automapTable.begin() + dio.automapBytes);
      dio.automapBytes += 2;
      return 0;
  }
  return kStall;
}

Reply SpiWrite(Board &board, const ControlRequest &request) {
  // The setup index selects one of the 65536 SPI bytes (address * 256 + register); only the low
  // byte of value is stored.
  board.dio.spi[request.setup.index] = uint8_t(request.setup.value);
  return 0;
}

Reply SpiRead(Board &board, const ControlRequest &request) {
  const uint8_t value = board.dio.spi[request.setup.index];
  return Answer(std::span(&value, 1), request.reply);
}

// The synchronization set-up is the board's; the transfer log keeps it.
Reply CustomClocks(Board &, const ControlRequest &) { return 0; }

}  // namespace

// Exposes the fixed-size tables as named regions, then hooks each request code. The
// general-register handler is registered once for each register index it serves, so an unlisted
// index never reaches it.
void RegisterDioExtensionRequests(Board &board) {
  DioState &dio = board.dio;
  board.RegisterRegion("debounce_table", dio.debounceTable);
  board.RegisterRegion("automap_table", dio.automapTable);
  board.RegisterRegion("pwm_record", dio.pwmRecord);
  board.RegisterRegion("spi", dio.spi);

  board.RegisterRequest(kLatchRead, ReadLatches);
  board.RegisterRequest(kDebounceRead, ReadDebounced);
  board.RegisterRequest(kAdvanced, Advanced);
  for (const uint16_t reg : {kRegDebounceTable, kRegLatchDivisor, kRegPwm, kRegAutomapTable,
                             kRegAutomapClear, kRegAutomapEntry})
    board.RegisterRequest(kGenRegister, reg, RegisterWrite);
  board.RegisterRequest(kSpiWrite, SpiWrite);
  board.RegisterRequest(kSpiRead, SpiRead);
  board.RegisterRequest(kCustomClocks, CustomClocks);
}

}  // namespace mirbax::sim
