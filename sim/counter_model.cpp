#include "sim/counter_model.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "sim/board.h"
#include "sim/control_request.h"
#include "sim/pacing.h"
#include "sim/product_info.h"

namespace mirbax::sim {
namespace {

constexpr uint8_t kRead = 0x20, kMode = 0x21, kLoad = 0x22, kModeLoad = 0x23, kSelectGate = 0x24,
                  kReadAll = 0x25, kReadLatched = 0x26, kArmGates = 0x27, kEndGates = 0x29;
constexpr uint8_t kGatePipes[2] = {0x82, 0x86};

// The counter a request's value names: the block in the low byte, the
// counter in the high byte (shifted as an 8254 selector unless `plain`).
std::optional<uint32_t> AddressedIndex(const CounterState &state, uint16_t value, bool plain) {
  const uint32_t block = value & 0xFF;
  const uint32_t counter = plain ? uint32_t(value >> 8) : uint32_t(value >> 14);
  if (block >= state.blocks || counter >= 3) return std::nullopt;
  return block * 3 + counter;
}

SimCounter *Addressed(CounterState &state, uint16_t value, bool plain) {
  const std::optional<uint32_t> index = AddressedIndex(state, value, plain);
  return index ? &state.counters[*index] : nullptr;
}

// 8254 counts: a load of 0 is 65536.
uint32_t Modulus(uint16_t load) { return load == 0 ? 65536u : load; }

bool CountsByItself(uint8_t mode) { return mode == 0 || mode == 2 || mode == 3 || mode == 4; }

double InputHz(const Board &board, uint32_t index) {
  const CounterState &state = board.counters;
  if (index % 3 != 2) return state.rootClockHz;
  const SimCounter &divider = state.counters[index - 1];
  if (!divider.loaded || (divider.mode != 2 && divider.mode != 3)) return 0;
  return state.rootClockHz / Modulus(divider.load);
}

// The count after `ticks` input clocks since the load.
uint16_t CountAfter(const SimCounter &counter, uint64_t ticks) {
  const uint32_t n = Modulus(counter.load);
  switch (counter.mode) {
    case 2: return uint16_t(n - ticks % n);
    case 3: return n >= 2 ? uint16_t(n - 2 * (ticks % (n / 2))) : uint16_t(n);
    default: return uint16_t(n - ticks % 65536);
  }
}

// The input clocks since the load of a counter that counts by itself (a
// paced board, loaded, clocked, in mode 0, 2, 3 or 4); none otherwise.
std::optional<uint64_t> TicksCounted(Board &board, uint32_t index) {
  const SimCounter &counter = board.counters.counters[index];
  const BoardTime time = TimeOf(board);
  const double inputHz = InputHz(board, index);
  if (!time.paced || !counter.loaded || inputHz <= 0 || !CountsByItself(counter.mode))
    return std::nullopt;
  return uint64_t(time.SecondsBetween(counter.loadedAt, Clock::now()) * inputHz);
}

// The count a pulse input leaves: down from the load while the pulse is
// high, held after it.
uint16_t PulseCount(const SimCounter &counter, double inputHz, double secondsIntoPeriod) {
  const double high = std::min(secondsIntoPeriod, counter.pulseHighSeconds);
  return uint16_t(Modulus(counter.load) - uint64_t(high * inputHz) % 65536);
}

uint16_t TakeCount(Board &board, uint32_t index) {
  SimCounter &counter = board.counters.counters[index];
  const BoardTime time = TimeOf(board);
  const double inputHz = InputHz(board, index);
  if (counter.pulseHighSeconds > 0 && counter.loaded && inputHz > 0) {
    if (!time.paced) return PulseCount(counter, inputHz, counter.pulseHighSeconds);
    const double since = time.SecondsBetween(counter.loadedAt, Clock::now());
    return PulseCount(counter, inputHz, std::fmod(since, counter.pulsePeriodSeconds));
  }
  if (const auto ticks = TicksCounted(board, index)) return CountAfter(counter, *ticks);
  const uint16_t count = counter.count;
  counter.count = uint16_t(counter.count + counter.step);
  return count;
}

void LoadCounter(SimCounter &counter, uint16_t load) {
  counter.load = counter.count = load;
  counter.loaded = true;
  counter.nullCount = false;
  counter.loadedAt = Clock::now();
}

void Put16(std::vector<uint8_t> &bytes, uint16_t value) {
  bytes.push_back(uint8_t(value));
  bytes.push_back(uint8_t(value >> 8));
}

// The OUT pin of a counter.  After a control word OUT is low in mode 0 and
// high in the others.  Counting by itself (paced, loaded, clocked): mode 0
// goes high at terminal count and stays there, mode 2 is low for the clock
// at count 1, mode 3 is high for the first half of each period (the longer
// half of an odd one), mode 4 is low for the one clock at terminal count.
// Modes 1 and 5 wait for a gate trigger no model sends: OUT stays high.
bool OutputHigh(Board &board, uint32_t index) {
  const SimCounter &counter = board.counters.counters[index];
  const std::optional<uint64_t> ticks = TicksCounted(board, index);
  if (!ticks) return counter.mode != 0;
  const uint64_t n = Modulus(counter.load);
  switch (counter.mode) {
    case 0: return *ticks >= n;
    case 2: return *ticks % n != n - 1;
    case 3: return *ticks % n < (n + 1) / 2;
    default: return *ticks != n;  // mode 4
  }
}

// The 8254's status byte: OUT (bit 7), null count (bit 6: a control word
// was written and no count loaded since), LSB-then-MSB access, the mode,
// binary counting.
uint8_t StatusByte(Board &board, uint32_t index) {
  const SimCounter &counter = board.counters.counters[index];
  return uint8_t((OutputHigh(board, index) ? 0x80 : 0) | (counter.nullCount ? 0x40 : 0) | 0x30 |
                 counter.mode << 1);
}

Reply ReadOne(Board &board, const ControlRequest &request) {
  const std::optional<uint32_t> index = AddressedIndex(board.counters, request.setup.value, true);
  if (!index || !request.setup.IsRead()) return kStall;
  std::vector<uint8_t> reply;
  Put16(reply, TakeCount(board, *index));
  reply.push_back(StatusByte(board, *index));
  return Answer(reply, request.reply);
}

Reply SetMode(Board &board, const ControlRequest &request) {
  SimCounter *counter = Addressed(board.counters, request.setup.value, false);
  if (!counter) return kStall;
  counter->mode = uint8_t((request.setup.value >> 9) & 7);
  counter->loaded = false;  // a control word alone stops the counter
  counter->nullCount = true;
  return 0;
}

Reply Load(Board &board, const ControlRequest &request) {
  SimCounter *counter = Addressed(board.counters, request.setup.value, false);
  if (!counter) return kStall;
  LoadCounter(*counter, request.setup.index);
  AdcClockChanged(board);
  return 0;
}

Reply ModeLoad(Board &board, const ControlRequest &request) {
  SimCounter *counter = Addressed(board.counters, request.setup.value, false);
  if (!counter) return kStall;
  std::vector<uint8_t> before;
  Put16(before, counter->count);
  counter->mode = uint8_t((request.setup.value >> 9) & 7);
  LoadCounter(*counter, request.setup.index);
  AdcClockChanged(board);
  return request.setup.IsRead() ? Reply(Answer(before, request.reply)) : Reply(0);
}

std::vector<uint8_t> AllCounts(Board &board) {
  std::vector<uint8_t> counts;
  for (uint32_t i = 0; i < board.counters.counters.size(); ++i) Put16(counts, TakeCount(board, i));
  return counts;
}

Reply ReadAll(Board &board, const ControlRequest &request) {
  CounterState &state = board.counters;
  const uint32_t answered = Answer(AllCounts(board), request.reply);
  ++state.readAlls;
  state.changed.notify_all();
  return answered;
}

Reply ReadLatched(Board &board, const ControlRequest &request) {
  CounterState &state = board.counters;
  std::vector<uint8_t> reply = AllCounts(board);
  reply.push_back(state.latchedReads++);
  return Answer(reply, request.reply);
}

Reply SelectGate(Board &board, const ControlRequest &request) {
  board.counters.selectedGate = request.setup.value;
  return 0;
}

Reply ArmGates(Board &board, const ControlRequest &request) {
  CounterState &state = board.counters;
  state.armed = true;
  state.gateA = uint8_t(request.setup.index);
  state.gateB = uint8_t(request.setup.index >> 8);
  state.eventsA = state.eventsB = 0;
  return 0;
}

Reply EndGates(Board &board, const ControlRequest &) {
  board.counters.armed = false;
  for (const uint8_t pipe : kGatePipes) board.InPipe(pipe)->Abort();
  return 0;
}

// A host read found nothing to take on a gate pipe: note it for
// MIRBAXSIM_WaitForGateReader; the read then waits for an event.
BulkSource GateReaderNotice(Board &board, int gate) {
  return [&board, gate](std::span<uint8_t>, BulkWait &) -> uint32_t {
    auto lock = board.Lock();
    ++board.counters.gateReaders[gate];
    board.counters.changed.notify_all();
    return 0;
  };
}

}  // namespace

void RegisterCounterRequests(Board &board) {
  const ProductInfo product = LookUpProduct(board.productId());
  CounterState &state = board.counters;
  state.blocks = product.counterBlocks;
  state.rootClockHz = product.rootClockHz;
  state.counters.assign(3 * state.blocks, SimCounter{});
  if (state.blocks == 0) return;

  board.RegisterRequest(kRead, ReadOne);
  board.RegisterRequest(kMode, SetMode);
  board.RegisterRequest(kLoad, Load);
  board.RegisterRequest(kModeLoad, ModeLoad);
  board.RegisterRequest(kSelectGate, SelectGate);
  board.RegisterRequest(kReadAll, ReadAll);
  board.RegisterRequest(kReadLatched, ReadLatched);
  board.RegisterRequest(kArmGates, ArmGates);
  board.RegisterRequest(kEndGates, EndGates);
  // The gate pipes are the board's own only where no stream uses them.
  if (product.adcConfigBytes == 0 && !product.dioStream && !product.dacStream)
    for (int gate = 0; gate < 2; ++gate)
      board.InPipe(kGatePipes[gate])->SetSource(GateReaderNotice(board, gate));
}

double CounterOutputHz(const Board &board, uint32_t block) {
  const CounterState &state = board.counters;
  if (block >= state.blocks) return 0;
  const SimCounter &second = state.counters[3 * block + 2];
  if (!second.loaded || (second.mode != 2 && second.mode != 3)) return 0;
  return InputHz(board, 3 * block + 2) / Modulus(second.load);
}

uint32_t CounterSetPulse(Board &board, uint32_t counter, double highSeconds, double periodSeconds) {
  CounterState &state = board.counters;
  if (counter >= state.counters.size()) return 87;
  if (!(highSeconds >= 0) || (highSeconds > 0 && !(periodSeconds > highSeconds))) return 87;
  state.counters[counter].pulseHighSeconds = highSeconds;
  state.counters[counter].pulsePeriodSeconds = periodSeconds;
  return 0;
}

uint32_t CounterTriggerGate(Board &board, uint32_t gate) {
  CounterState &state = board.counters;
  if (gate >= 3 * state.blocks) return 87;
  if (!state.armed) return 0;
  const auto send = [&](uint8_t pipe, uint16_t events) {
    const uint8_t message[2] = {uint8_t(events), uint8_t(events >> 8)};
    board.InPipe(pipe)->Queue(message);
  };
  if (gate == state.gateA) send(kGatePipes[0], ++state.eventsA);
  if (gate == state.gateB) send(kGatePipes[1], ++state.eventsB);
  return 0;
}

}  // namespace mirbax::sim
