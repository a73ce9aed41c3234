// 8254 counter model of the simulated boards.
//
// Every counter has a count, a mode and a load value.  A test sets a count
// with MIRBAXSIM_SetCounter, holding it stable or making it change by a step
// after every read (to drive the pulse-width monitor); a load sets the count
// to the load value.
//
// On a paced board (option "pacing" 1) a loaded counter counts at its input
// clock in the modes that count by themselves: 0 and 4 count down once and
// wrap, 2 divides (n .. 1, reload), 3 makes a square wave (down by 2).  Modes
// 1 and 5 wait for a gate trigger and hold.  Counters 0 and 1 of a block run
// from the board's root clock, counter 2 from counter 1's output (the chain
// the frequency output and the ADC clock use); writing a control word alone
// stops a counter until it is loaded again, as on an 8254.
//
// A pulse input (MIRBAXSIM_SetCounterPulse) on a counter's gate: the counter
// counts down from its load at its input clock while the pulse is high and
// holds the width's count after it, so the pulse-width monitor sees a stable
// value per pulse.  Unpaced, it shows that held value at once.
//
// Requests answered:
//   0x20 read: one counter (value: counter << 8 | block): count (2 bytes,
//        least significant first), then the 8254 status byte: OUT
//        (bit 7, as the mode drives it), null count (bit 6), 0x30 | mode << 1
//   0x21/0x22/0x23 write: mode, load, mode and load (value: control word or
//        selector << 8 | block; index: the load value); 0x23 read: the same,
//        answering the count held before the load
//   0x24 write: the gate the board watches (value)
//   0x25 read: every count; 0x26 read: every count, then the number of
//        latched reads so far (one byte)
//   0x27 write: arms the gate wait (index: gate B << 8 | gate A); from then
//        on an edge on gate A (MIRBAXSIM_TriggerGate) sends the number of
//        A events since arming (2 bytes) on pipe 0x82, gate B on pipe 0x86
//   0x29 write: ends the gate wait: the board stops reporting and the reads
//        pending on pipes 0x82 and 0x86 end (995)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <vector>

namespace mirbax::sim {

class Board;

struct SimCounter {
  uint16_t count = 0;
  int32_t step = 0;  // added to the count after every read
  uint8_t mode = 0;
  uint16_t load = 0;
  bool loaded = false;                // counting since loadedAt (paced boards)
  std::chrono::steady_clock::time_point loadedAt{};
  double pulseHighSeconds = 0;        // the gate's pulse input; 0 = none
  double pulsePeriodSeconds = 0;
  bool nullCount = false;  // a control word came and no load since
};

// The counter state of one board; the board's lock guards it.
struct CounterState {
  uint32_t blocks = 0;
  double rootClockHz = 0;
  std::vector<SimCounter> counters;  // 3 per block, block * 3 + counter
  uint16_t selectedGate = 0;
  bool armed = false;
  uint8_t gateA = 0, gateB = 0;
  uint16_t eventsA = 0, eventsB = 0;
  uint8_t latchedReads = 0;
  uint64_t readAlls = 0;  // VRQ_CTR_READALL requests answered
  // Host reads found waiting on the gate pipes (0x82, 0x86), and how many of
  // them MIRBAXSIM_WaitForGateReader has reported.
  uint64_t gateReaders[2] = {0, 0};
  uint64_t gateReadersReported[2] = {0, 0};
  std::condition_variable_any changed;  // waits with the board's lock
};

// Registers the counter requests and the gate-event sources of `board`;
// runs while the board is built.
void RegisterCounterRequests(Board &board);

// The square wave counter 2 of `block` outputs: root clock / (load 1 x
// load 2) while counters 1 and 2 are loaded in modes 2 or 3; 0 otherwise.
// The ADC's counter clock (board's lock held).
double CounterOutputHz(const Board &board, uint32_t block);

// MIRBAXSIM_SetCounterPulse (board's lock held): 0, or 87 for a counter
// beyond the board or a width not below the period.
uint32_t CounterSetPulse(Board &board, uint32_t counter, double highSeconds, double periodSeconds);

// MIRBAXSIM_TriggerGate, with the board's lock held: an edge on counter gate
// `gate`; 0, or 87 for a gate beyond the board.
uint32_t CounterTriggerGate(Board &board, uint32_t gate);

}  // namespace mirbax::sim
