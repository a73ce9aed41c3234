// The control API of the counter model: counts, gate edges, and waits for
// the host's counter reads and gate reads (so tests wait on the board, never
// on the clock).
#include <chrono>

#include "mirbax_sim.h"
#include "sim/control_api_support.h"

using namespace mirbax;
using namespace mirbax::sim;

namespace {

// Waits with the board's lock until `done()`; timeoutMs 0 waits without
// limit.
template <typename Done>
uint32_t WaitOnCounters(Board &board, std::unique_lock<std::mutex> &lock, uint32_t timeoutMs,
                        Done done) {
  // Both waits pass a predicate, so spurious wakeups are absorbed and a condition that already
  // holds returns at once.
  if (timeoutMs == 0) {
    board.counters.changed.wait(lock, done);
    return ERROR_SUCCESS;
  }
  // wait_for with a predicate returns the predicate's final value, so a condition met right at the
  // deadline still counts as success.
  return board.counters.changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), done)
             ? ERROR_SUCCESS
             : ERROR_TIMEOUT;
}

}  // namespace

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetCounter(uint32_t board, uint32_t counter, uint16_t count,
                                               int32_t step) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    auto lock = found.Lock();
    // The index is checked under the lock, against the board's own counter list.
    if (counter >= found.counters.counters.size()) return ERROR_INVALID_PARAMETER;
    SimCounter &set = found.counters.counters[counter];
    set.count = count;
    set.step = step;
    set.loaded = false;  // the count set here holds until the next load
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetCounterPulse(uint32_t board, uint32_t counter,
                                                    double highSeconds, double periodSeconds) {
  return WithBoard(board, [&](Board &found) {
    auto lock = found.Lock();
    // CounterSetPulse gets the raw counter index and the times, and its result is returned
    // unchanged.
    return CounterSetPulse(found, counter, highSeconds, periodSeconds);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_TriggerGate(uint32_t board, uint32_t gate) {
  return WithBoard(board, [&](Board &found) {
    auto lock = found.Lock();
    return CounterTriggerGate(found, gate);
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_WaitForCounterReads(uint32_t board, uint32_t reads,
                                                        uint32_t timeoutMs) {
  return WithBoard(board, [&](Board &found) {
    auto lock = found.Lock();
    // The target is relative to the reads counted now, so earlier reads do not count; for example,
    // with readAlls at 5 and reads 2 it waits for 7, and reads 0 returns at once.
    const uint64_t target = found.counters.readAlls + reads;
    return WaitOnCounters(found, lock, timeoutMs,
                          [&] { return found.counters.readAlls >= target; });
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_WaitForGateReader(uint32_t board, uint32_t gate,
                                                      uint32_t timeoutMs) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    // Only gates 0 and 1 exist in gateReaders and gateReadersReported.
    if (gate > 1) return ERROR_INVALID_PARAMETER;
    auto lock = found.Lock();
    CounterState &state = found.counters;
    const uint32_t result = WaitOnCounters(found, lock, timeoutMs, [&] {
      // Waits for a reader not yet reported; for example, with gateReaders at 3 and reported at 1
      // it succeeds and sets reported to 3, so the next call waits for a fourth read.
      return state.gateReaders[gate] > state.gateReadersReported[gate];
    });
    if (result == ERROR_SUCCESS) state.gateReadersReported[gate] = state.gateReaders[gate];
    return result;
  });
}
