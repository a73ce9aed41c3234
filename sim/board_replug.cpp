/*
 * Carries a detached board's wiring and stored contents over to a new board of the same product
 * and driver. KeptOf snapshots them under the old board's lock. ReplugBoard hands the snapshot to
 * the bus, whose prepare callback runs Restore on the new board under that board's lock. Whatever
 * is not copied keeps the new board's defaults.
 */
#include "sim/board_replug.h"

#include <string>
#include <utility>
#include <vector>

#include "sim/board.h"
#include "sim/bus.h"

namespace mirbax::sim {

namespace {

// What stays with a board across a replug, taken under its lock.
struct KeptOverReplug {
  std::string productName;
  std::vector<std::pair<std::string, uint64_t>> options;
  std::vector<uint8_t> eeprom, flash;
  std::vector<AnalogSignal> signals;
  std::vector<uint16_t> analogInputs;
  std::vector<uint8_t> digitalInputs;
  std::vector<DigitalPattern> patterns;
  std::vector<std::pair<double, double>> pulses;  // per counter: high, period (s)
};

KeptOverReplug KeptOf(Board &board) {
  auto lock = board.Lock();
  KeptOverReplug kept{board.core.productName, board.options.Values(), board.core.eeprom,
                      board.memory.flash, board.adc.signals, board.adc.inputs,
                      board.dio.inputs, board.dio.patterns, {}};
  for (const SimCounter &counter : board.counters.counters)
    kept.pulses.emplace_back(counter.pulseHighSeconds, counter.pulsePeriodSeconds);
  return kept;
}

// A new board of the same product has the same sizes of everything kept.
void Restore(Board &board, const KeptOverReplug &kept) {
  auto lock = board.Lock();
  // Options are set through the registry so that their hooks run, as they would for a fresh set.
  for (const auto &[name, value] : kept.options) board.options.Set(board, name, value);
  board.core.productName = kept.productName;
  board.core.eeprom = kept.eeprom;
  board.memory.flash = kept.flash;
  board.adc.signals = kept.signals;
  board.adc.inputs = kept.analogInputs;
  board.dio.inputs = kept.digitalInputs;
  board.dio.patterns = kept.patterns;
  // Patterns restart their timeline at the moment of the replug.
  board.dio.patternsSince = std::chrono::steady_clock::now();
  // The loop is bounded by both counter lists, so it stays in range even if their sizes differ.
  for (std::size_t i = 0; i < kept.pulses.size() && i < board.counters.counters.size(); ++i) {
    board.counters.counters[i].pulseHighSeconds = kept.pulses[i].first;
    board.counters.counters[i].pulsePeriodSeconds = kept.pulses[i].second;
  }
}

}  // namespace

std::shared_ptr<Board> ReplugBoard(Bus &bus, Board &unplugged) {
  if (unplugged.IsAttached() || unplugged.isLoader()) return nullptr;
  const KeptOverReplug kept = KeptOf(unplugged);
  // kept lives until Attach returns, so the by-reference capture stays valid while prepare runs.
  const Bus::Prepare prepare = [&](Board &board) { Restore(board, kept); };
  return bus.Attach(unplugged.productId(), unplugged.driver(), prepare);
}

}  // namespace mirbax::sim
