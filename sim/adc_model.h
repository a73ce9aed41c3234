// Analog-input model of the simulated boards: the bulk-acquisition families
// (16, 64 and multiplexer channels), the DIO-stream ADC board (0x8180) and
// the immediate inputs of the boards that have them.
//
// State: the raw counts of each input (MIRBAXSIM_SetAnalogInput), the
// configuration block (region "adcconfig"), the two calibration tables
// (region "caltable", bipolar then unipolar, 65536 16-bit entries each), the
// acquisition in progress and the bulk IN source that streams its samples on
// pipe 0x86 (adc_stream_model.cpp).
//
// Requests answered: 0xD2/0xBE (get/set the block), 0xBF (immediate inputs;
// a write is the software start), 0xBC (arm a block, start/stop continuous,
// start/stop the DIO stream, bytes left), 0xC5 (clocked start), 0xBA (the
// calibration probe), 0xBB (store the table chunk last received on pipe
// 0x02) and 0xD4 (the fast-scan debug switch).  They are registered on the
// boards with an ADC block only; 0xBC and 0xBB on the DIO-stream ADC board
// belong to this model too.
//
// Pacing.  A board's conversions start at its counter clock (counter 2 of
// block 0, the output the clocked start 0xC5 loads with its two divisors and
// CTR_StartOutputFreq programs) when "pacing" is 1 and the run is
// counter-clocked: started by 0xC5, or with bit 0 of the start mode set.
// Each start converts one channel Oversample + 1 times, or with the scan bit
// (bit 2) the whole scan.  The counter ticks on between runs: a block armed
// while it runs converts at its next tick, and its samples are numbered (and
// their signals timed) by the ticks since the first such block after the
// counter's rate was set, so blocks taken one after the other continue one
// timeline.  Otherwise option "sample_rate" paces, in samples
// per second (whatever "pacing" says), and without it samples come as fast
// as they are read.  A paced board keeps up to "adc_fifo_bytes" in its FIFO:
// when the host falls further behind, the FIFO overflows, the board stops
// converting, delivers what the FIFO held and then stalls pipe 0x86 (reads
// fail with 31) until the next start.  A stop on a paced board leaves what
// its FIFO holds as the bytes left to read.
//
// Options of ADC boards, besides "sample_rate" and "adc_pattern":
//   "adc_trigger"      1 (default): a hardware start (counter output or
//                      external trigger) comes at once when an armed block
//                      needs one; 0: withheld, the block waits for a software
//                      start (or for the option to be set to 1 again).
//   "adc_held_bytes"   bytes the board still holds when continuous
//                      acquisition stops (default 0); they are reported by
//                      the bytes-left read and then delivered on pipe 0x86.
//   "adc_ref_low"      raw unipolar counts of the low calibration reference
//                      (default 0).
//   "adc_ref_high"     raw unipolar counts of the high one; 0 (default): the
//                      EEPROM word at 0x1DF2, or 65103 when that is 0xFFFF.
//   "adc_table_accept" the most bytes pipe 0x02 accepts per transfer while
//                      a calibration table is loaded (0 = all).
//   "adc_fifo_bytes"   the FIFO of a paced board (default 131072).
#pragma once

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "sim/signal_generator.h"

namespace mirbax::sim {

class Board;

enum class AdcRun : uint8_t {
  Idle,
  BlockWaiting,  // armed, waiting for its start
  Block,         // converting a block of a known number of samples
  Continuous,    // converting until stopped
  DioStream,     // the DIO-stream board's record stream
};

// The analog-input state of one board; the board's lock guards it.
struct AdcState {
  // What the board has (fixed when it is built).
  bool bulk = false;                 // bulk acquisition through the block
  bool dioStream = false;            // the DIO-stream ADC board
  uint32_t configBytes = 0;
  uint32_t muxChannels = 0;
  uint8_t rangeShift = 0;
  std::vector<uint8_t> config;       // "adcconfig"
  std::vector<uint8_t> calTables;    // "caltable": bipolar table, then unipolar
  std::vector<uint16_t> inputs;      // raw counts per input channel
  std::vector<AnalogSignal> signals;  // per input channel; a constant uses `inputs`
  std::mt19937 noise;
  std::chrono::steady_clock::time_point bornAt;  // board time 0 of the signals
  double sampleSeconds = 0;          // board time of the conversion being made
  double samplesPerSecond = 0;       // the run's programmed rate (0: none known)
  std::vector<uint8_t> tableChunk;   // the last data received on pipe 0x02
  bool fastScanDebug = false;        // VRQ_DEBUG_DEBUG 30

  // The acquisition in progress.
  AdcRun run = AdcRun::Idle;
  uint64_t blockSamplesLeft = 0;     // in a block
  uint64_t streamSample = 0;         // n: samples produced since the start
  std::vector<uint32_t> scanChannels;  // the scan of the block at the start
  uint32_t conversions = 1;          // per channel and scan
  uint64_t scanPosition = 0;         // sample index within the scan
  std::chrono::steady_clock::time_point pacedSince;
  uint64_t pacedBase = 0;            // streamSample at pacedSince
  bool counterClocked = false;       // started by the clocked start (0xC5)
  // The timeline of the blocks counter 0 starts: its ticks since the first
  // such block armed after its rate was last set (counterSinceHz).
  std::chrono::steady_clock::time_point counterSince;
  double counterSinceHz = 0;
  bool counterTimelineStarted = false;
  bool draining = false;             // the FIFO's content goes out unpaced
  bool overrun = false;              // the FIFO overflowed during this run
  bool stallPending = false;         // drained after an overrun: stall pipe 0x86
  uint64_t overruns = 0;             // FIFO overflows since the board was built
};

// Registers the analog-input requests, regions, options and the bulk source
// of `board`; runs while the board is built.
void RegisterAdcRequests(Board &board);

// MIRBAXSIM_SetAnalogInput, called with the board's lock held.  Returns 0,
// 87 for a channel beyond the board, or 50 for a board without analog inputs.
uint32_t AdcSetAnalogInput(Board &board, uint32_t channel, uint16_t counts);

// MIRBAXSIM_SetAnalogSignal (board's lock held): 0, 87 for a channel beyond
// the board or a signal that cannot be played, 50 without analog inputs.
uint32_t AdcSetSignal(Board &board, uint32_t channel, const AnalogSignal &signal);

// ---- Shared with the stream model (board's lock held) ----------------------

// Starts a run: the scan of the current block, counters back to 0.
void AdcBeginRun(Board &board, AdcRun run, uint64_t blockSamples);
// Installs the source of pipe 0x86.
void InstallAdcSource(Board &board);
// Board seconds since the board was built.
double AdcBoardSeconds(Board &board);
// The count one conversion of `channel` gives under the current block, at
// board time adc.sampleSeconds.
uint16_t AdcConvert(Board &board, uint32_t channel);
// The samples a paced board's FIFO holds now (0 when it is not paced).
uint64_t AdcFifoSamples(Board &board);
// Wakes the stream when a counter clock may have changed.
void AdcClockChanged(Board &board);
// A block just armed whose scans counter 0 starts, on a paced board whose
// counter runs: its first conversion is the counter's next tick, and its
// samples are numbered (and their signals timed) by the counter's ticks
// since the first such block after its rate was set, as a board's counter
// ticks on between blocks.
void AdcFollowCounter(Board &board);

}  // namespace mirbax::sim
