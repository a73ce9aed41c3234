// The samples an ADC board streams on pipe 0x86: a one-block acquisition,
// a continuous one, or the DIO-stream board's records, paced in real time
// by the board's counter clock or option "sample_rate" (adc_model.h tells
// which), or as fast as they are read.
//
// With option "adc_pattern" 1, sample n of a stream carries n mod 65536, so
// that a reader can prove nothing was lost or reordered.  Otherwise a bulk
// board sends its conversions (the scan of its block, each channel converted
// Oversample + 1 times, through the calibration table), and the DIO-stream
// board 8-byte records: analog channel 0, analog channel 1, then the high
// and the low 16 bits of the record's sequence number.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "sim/adc_model.h"
#include "sim/board.h"
#include "sim/pacing.h"

namespace mirbax::sim {

namespace {

// A paced reader waits until this many samples are due (or the whole
// request, when smaller).
constexpr uint64_t kPacedChunkSamples = 256;
constexpr uint32_t kDioRecordWords = 4;

bool Streaming(AdcRun run) {
  return run == AdcRun::Block || run == AdcRun::Continuous || run == AdcRun::DioStream;
}

void FillPattern(AdcState &adc, uint8_t *out, uint64_t count) {
  uint16_t n = uint16_t(adc.streamSample);
  for (uint64_t i = 0; i < count; ++i, ++n) {
    out[2 * i] = uint8_t(n);
    out[2 * i + 1] = uint8_t(n >> 8);
  }
  adc.streamSample += count;
}

// The signal time of the conversion of the current stream sample: the tick
// of the programmed clock that started it, counted from the run's first
// (so a clocked run samples its signals at the same instants, paced or not).
double SampleSeconds(const AdcState &adc, uint64_t perStart) {
  const uint64_t start = adc.streamSample / perStart;
  return double(start * perStart) / adc.samplesPerSecond;
}

uint64_t SamplesPerStart(const AdcState &adc);

void FillConversions(Board &board, uint8_t *out, uint64_t count) {
  AdcState &adc = board.adc;
  const double now = AdcBoardSeconds(board);
  const uint64_t perStart = std::max<uint64_t>(SamplesPerStart(adc), 1);
  for (uint64_t i = 0; i < count; ++i) {
    adc.sampleSeconds = adc.samplesPerSecond > 0 ? SampleSeconds(adc, perStart) : now;
    uint16_t value;
    if (adc.dioStream) {
      const uint64_t word = adc.streamSample % kDioRecordWords;
      const uint64_t record = adc.streamSample / kDioRecordWords;
      value = word < 2 ? AdcConvert(board, uint32_t(word))
                       : uint16_t(word == 2 ? record >> 16 : record);
    } else {
      const uint64_t perScan = adc.scanChannels.size() * uint64_t(adc.conversions);
      value = AdcConvert(board, adc.scanChannels[adc.scanPosition / adc.conversions]);
      adc.scanPosition = (adc.scanPosition + 1) % perScan;
    }
    out[2 * i] = uint8_t(value);
    out[2 * i + 1] = uint8_t(value >> 8);
    ++adc.streamSample;
  }
}

// Produces `count` samples into `out` (board's lock held).
void Produce(Board &board, uint8_t *out, uint64_t count) {
  AdcState &adc = board.adc;
  if (board.options.Value("adc_pattern") == 1)
    FillPattern(adc, out, count);
  else
    FillConversions(board, out, count);
  if (adc.run == AdcRun::Block) {
    adc.blockSamplesLeft -= count;
    if (adc.blockSamplesLeft == 0) {
      adc.run = AdcRun::Idle;
      adc.draining = false;
      adc.stallPending = adc.overrun;
    }
  }
}

// The samples one start converts: one channel Oversample + 1 times, or with
// the scan bit of the start mode the whole scan; a record on the DIO-stream
// board.
uint64_t SamplesPerStart(const AdcState &adc) {
  if (adc.dioStream) return kDioRecordWords;
  const bool scan = (adc.config[17] & 0x04) != 0;
  return uint64_t(adc.conversions) * (scan ? adc.scanChannels.size() : 1);
}

// How the run is paced: samples per second (0: no clock runs, nothing
// comes), or nothing: as fast as read.  `fifo`: the board is paced and its
// FIFO can overflow.
struct AdcPace {
  std::optional<double> samplesPerSecond;
  bool fifo = false;
};

AdcPace PaceOf(Board &board) {
  const AdcState &adc = board.adc;
  const BoardTime time = TimeOf(board);
  const bool counterStarts = adc.counterClocked || (adc.bulk && (adc.config[17] & 0x01) != 0);
  if (time.paced && adc.bulk && counterStarts)
    return {CounterOutputHz(board, 0) * double(SamplesPerStart(adc)), true};
  if (const uint64_t rate = board.options.Value("sample_rate")) return {double(rate), time.paced};
  return {};
}

// The rate the run's samples are converted at, paced or not: the counter
// clock of a counter-clocked run, else "sample_rate"; 0 when none is known.
double ProgrammedRate(Board &board) {
  const AdcState &adc = board.adc;
  const bool counterStarts = adc.counterClocked || (adc.bulk && (adc.config[17] & 0x01) != 0);
  if (adc.bulk && counterStarts) {
    if (const double hz = CounterOutputHz(board, 0); hz > 0) return hz * double(SamplesPerStart(adc));
  }
  return double(board.options.Value("sample_rate"));
}

// Samples due since the run started and not yet produced.
uint64_t SamplesDue(Board &board, double samplesPerSecond) {
  const AdcState &adc = board.adc;
  const double seconds = TimeOf(board).SecondsBetween(adc.pacedSince, Clock::now());
  const uint64_t due = uint64_t(seconds * samplesPerSecond);
  const uint64_t produced = adc.streamSample - adc.pacedBase;
  return due > produced ? due - produced : 0;
}

uint64_t FifoCapacity(Board &board) {
  return std::max<uint64_t>(board.options.Value("adc_fifo_bytes") / 2, 1);
}

// The FIFO overflowed: the board stops converting and sends what it held.
void Overflow(Board &board) {
  AdcState &adc = board.adc;
  const uint64_t held = FifoCapacity(board);
  if (adc.run != AdcRun::Block || adc.blockSamplesLeft > held) adc.blockSamplesLeft = held;
  adc.run = AdcRun::Block;
  adc.draining = true;
  adc.overrun = true;
  ++adc.overruns;
}

// What one read gets, with the board's lock held: the count produced, or
// nothing yet and when to look again (none: wait for a wake-up).
struct Step {
  uint32_t bytes = 0;
  std::optional<Clock::time_point> wakeAt;
};

Step ReadStep(Board &board, std::span<uint8_t> buffer) {
  AdcState &adc = board.adc;
  if (adc.stallPending) {
    adc.stallPending = false;
    board.InPipe(0x86)->Stall();
    return {};
  }
  if (!Streaming(adc.run)) return {};  // wait for a start
  uint64_t want = buffer.size() / 2;
  if (adc.run == AdcRun::Block) want = std::min(want, adc.blockSamplesLeft);
  if (want == 0) return {};
  const AdcPace pace = PaceOf(board);
  adc.samplesPerSecond = ProgrammedRate(board);
  if (adc.draining || !pace.samplesPerSecond) {
    Produce(board, buffer.data(), want);
    return {uint32_t(want * 2), std::nullopt};
  }
  const double rate = *pace.samplesPerSecond;
  if (rate <= 0) return {};  // no clock: wait until one is loaded
  const uint64_t available = SamplesDue(board, rate);
  if (pace.fifo && available > FifoCapacity(board)) {
    Overflow(board);
    return ReadStep(board, buffer);
  }
  const uint64_t needed = std::min(want, kPacedChunkSamples);
  if (available >= needed) {
    const uint64_t count = std::min(want, available);
    Produce(board, buffer.data(), count);
    return {uint32_t(count * 2), std::nullopt};
  }
  const uint64_t produced = adc.streamSample - adc.pacedBase;
  return {0, TimeOf(board).RealTimeAfter(adc.pacedSince, double(produced + needed) / rate)};
}

uint32_t ReadSamples(Board &board, std::span<uint8_t> buffer, BulkWait &wait) {
  for (;;) {
    Step step;
    {
      auto lock = board.Lock();
      step = ReadStep(board, buffer);
    }
    if (step.bytes > 0 || !step.wakeAt) return step.bytes;
    if (!wait.WaitUntil(*step.wakeAt)) return 0;
  }
}

}  // namespace

uint64_t AdcFifoSamples(Board &board) {
  const AdcState &adc = board.adc;
  if (!Streaming(adc.run) || adc.draining) return 0;
  const AdcPace pace = PaceOf(board);
  if (!pace.fifo || !pace.samplesPerSecond || *pace.samplesPerSecond <= 0) return 0;
  return std::min(SamplesDue(board, *pace.samplesPerSecond), FifoCapacity(board));
}

void AdcClockChanged(Board &board) {
  if (!board.adc.bulk) return;
  AdcState &adc = board.adc;
  if (const double hz = CounterOutputHz(board, 0); hz != adc.counterSinceHz) {
    adc.counterSinceHz = hz;
    adc.counterTimelineStarted = false;
  }
  board.InPipe(0x86)->Wake();
}

void AdcFollowCounter(Board &board) {
  AdcState &adc = board.adc;
  const double hz = CounterOutputHz(board, 0);
  if (adc.run != AdcRun::Block || adc.counterClocked || (adc.config[17] & 0x01) == 0 ||
      hz <= 0 || !TimeOf(board).paced)
    return;
  if (!adc.counterTimelineStarted) {  // the counter's phase is the first block's
    adc.counterTimelineStarted = true;
    adc.counterSince = Clock::now();
  }
  const uint64_t ticks = uint64_t(TimeOf(board).SecondsBetween(adc.counterSince, Clock::now()) * hz);
  adc.pacedSince = adc.counterSince;
  adc.pacedBase = 0;
  adc.streamSample = ticks * SamplesPerStart(adc);
}

void InstallAdcSource(Board &board) {
  board.InPipe(0x86)->SetSource(
      [&board](std::span<uint8_t> buffer, BulkWait &wait) { return ReadSamples(board, buffer, wait); });
}

}  // namespace mirbax::sim
