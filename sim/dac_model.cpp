/*
 * Models a board's analog outputs: `RegisterDacRequests` picks the DAC kind from the product table
 * and registers only that kind's requests, regions, options and pipe sink. Every count a channel
 * takes goes through `Record`, which updates the current output and appends to the `played` record
 * that `DacTakePlayed` drains. On waveform-FIFO boards, words written to pipe 0x02 enter `queued`
 * through `TakeFifoWords`, and `PlayDue` turns them into played counts. `PlayDue` runs from the
 * pipe sink, the start request and both readers, so each of them sees every point due by the
 * moment of the call. Everything here expects the board's lock to be held, except `TakeFifoWords`,
 * which takes the lock itself.
 */
#include "sim/dac_model.h"

#include <chrono>

#include "shared/result_codes.h"
#include "sim/board.h"
#include "sim/pacing.h"
#include "sim/product_info.h"

namespace mirbax::sim {

namespace {

constexpr uint8_t kRequestDacControl = 0xB0;
constexpr uint8_t kRequestDacDataPointer = 0xB1;
constexpr uint8_t kRequestDacDivisor = 0xB2;
constexpr uint8_t kRequestDacImmediate = 0xB3;
constexpr uint8_t kRequestDacRange = 0xB7;
constexpr uint8_t kRequestSlowWaveSetup = 0xC7;
constexpr uint8_t kRequestFlashIdentity = 0xF0;

constexpr uint16_t kControlPrepare = 0x80;
constexpr uint16_t kControlStart = 0x01;
constexpr uint16_t kControlInterlock = 0x20;
constexpr uint16_t kLastChannelOfPoint = 0x2000;
constexpr uint32_t kGroupBytes = 17;
constexpr uint32_t kCalibrationTableBytes = 131072;

// How often a paused FIFO checks whether its transfer was aborted.
constexpr auto kPausedCheckInterval = std::chrono::milliseconds(10);
constexpr double kWaveformClockHz = 12'000'000;

// The checks run in order, so a board with channels and a stream flag counts as a stream board
// even if its product ID is a slow-wave one.
DacKind KindOf(uint16_t productId, const ProductInfo &info) {
  if (info.dacChannels == 0) return DacKind::None;
  if (info.dacStream) return DacKind::WaveformFifo;
  if (info.dioStream) return DacKind::DigitalStream;
  if (productId == 0x8060 || (productId >= 0x8070 && productId <= 0x807F))
    return DacKind::SlowWave;
  return DacKind::Immediate;
}

void Record(DacState &dac, uint32_t channel, uint16_t counts, double seconds) {
  dac.outputs[channel] = counts;
  KeepNewest(dac.played, {seconds, channel, counts});
}

// Plays one FIFO word; true when it ends a point.
bool PlayWord(DacState &dac, uint16_t word, double seconds) {
  // The modulo keeps a run of words without bit 13 cycling over the channels: with 2 channels,
  // three such words go to channels 0, 1 and 0.
  const uint32_t channel = dac.playChannel % dac.outputs.size();
  Record(dac, channel, word & 0x0FFF, seconds);
  const bool lastOfPoint = (word & kLastChannelOfPoint) != 0;
  dac.playChannel = lastOfPoint ? 0 : channel + 1;
  return lastOfPoint;
}

// Points per second from the divisor; for example, divisor 120 gives 100000. A divisor of 0 gives
// 0, which leaves the output unpaced.
double PointHz(const DacState &dac) { return dac.divisor ? kWaveformClockHz / dac.divisor : 0; }

bool PacedOutput(const Board &board) {
  return TimeOf(board).paced && PointHz(board.dac) > 0;
}

// Plays the queued words whose points are due: all of them unpaced, else
// one point per tick of the waveform clock since the start.
void PlayDue(Board &board) {
  DacState &dac = board.dac;
  if (!dac.started || dac.queued.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  if (!PacedOutput(board)) {
    const double seconds = DacBoardSeconds(board, now);
    for (const uint16_t word : dac.queued) PlayWord(dac, word, seconds);
    dac.queued.clear();
    return;
  }
  const BoardTime time = TimeOf(board);
  const double hz = PointHz(dac);
  // Points due so far: at 1000 points per second and 2.5 ms after the start, `due` is 2.5, so
  // points 0, 1 and 2 play.
  const double due = time.SecondsBetween(dac.startedAt, now) * hz;
  while (!dac.queued.empty() && double(dac.pointsPlayed) < due) {
    const auto at = time.RealTimeAfter(dac.startedAt, double(dac.pointsPlayed) / hz);
    // `pointsPlayed` advances only on a word that ends a point, so every word of a point gets that
    // point's timestamp.
    if (PlayWord(dac, dac.queued.front(), DacBoardSeconds(board, at))) ++dac.pointsPlayed;
    dac.queued.pop_front();
  }
}

Reply Immediate(Board &board, const ControlRequest &request) {
  DacState &dac = board.dac;
  if (request.setup.IsRead()) return kStall;
  // Without data, `value` is the count and `index` the channel.
  if (request.sent.empty()) {
    if (request.setup.index >= dac.outputs.size()) return kStall;
    Record(dac, request.setup.index, request.setup.value, DacBoardSeconds(board, Clock::now()));
    return 0u;
  }
  // Each 17-byte group covers channels 8g to 8g+7. A short trailing group stalls, but the groups
  // before it are already recorded.
  for (std::size_t g = 0; g * kGroupBytes < request.sent.size(); ++g) {
    const std::span<const uint8_t> group = request.sent.subspan(g * kGroupBytes);
    if (group.size() < kGroupBytes) return kStall;
    for (uint32_t k = 0; k < 8; ++k) {
      const std::size_t channel = 8 * g + k;
      if ((group[0] & (1u << k)) && channel < dac.outputs.size())
        Record(dac, uint32_t(channel), uint16_t(group[1 + 2 * k] | group[2 + 2 * k] << 8),
               DacBoardSeconds(board, Clock::now()));
    }
  }
  return 0u;
}

Reply Range(Board &board, const ControlRequest &request) {
  DacState &dac = board.dac;
  if (!request.setup.IsRead()) {
    dac.rangeCode = request.setup.value;
    return 0u;
  }
  // A read answers at most the two report bytes, and fewer if the host asked for less.
  const std::size_t n = std::min<std::size_t>(request.reply.size(), sizeof dac.rangeReport);
  std::copy_n(dac.rangeReport, n, request.reply.begin());
  return uint32_t(n);
}

Reply Control(Board &board, const ControlRequest &request) {
  DacState &dac = board.dac;
  if (request.setup.IsRead()) return kStall;
  switch (request.setup.value) {
    case kControlPrepare:
      ++dac.prepares;
      dac.started = false;
      dac.playChannel = 0;
      dac.queued.clear();
      return 0u;
    case kControlStart:
      // A repeated start keeps the first `startedAt`, so pacing does not restart in the middle of
      // the output.
      if (!dac.started) {
        dac.started = true;
        dac.startedAt = Clock::now();
        dac.pointsPlayed = 0;
      }
      // Words written before the start play now, or start being paced.
      PlayDue(board);
      return 0u;
    case kControlInterlock: dac.interlock = true; return 0u;
    case 0: dac.interlock = false; return 0u;
    default: return kStall;
  }
}

// Words a paced, started FIFO still has room for; unpaced, or before the
// start, it takes everything.
std::size_t FifoRoomWords(Board &board) {
  const DacState &dac = board.dac;
  if (!dac.started || !PacedOutput(board)) return SIZE_MAX;
  // Capacity in words: the default 65536 bytes holds 32768 words, so with 32760 queued there is
  // room for 8 more.
  const std::size_t capacity = std::size_t(board.options.Value("dac_fifo_bytes") / 2);
  return capacity > dac.queued.size() ? capacity - dac.queued.size() : 0;
}

// Takes a write to pipe 0x02 into the FIFO record, waiting for room on a
// paced board.
uint32_t TakeFifoWords(Board &board, std::span<const uint8_t> data, BulkWait &wait) {
  std::size_t taken = 0;
  const std::size_t words = data.size() / 2;
  for (;;) {
    Clock::time_point retryAt;
    {
      auto lock = board.Lock();
      // While paused, the loop wakes at least every 10 ms to see whether the host ended the
      // transfer, and reports the bytes taken so far.
      while (board.options.Value("dac_fifo_paused") != 0) {
        if (wait.Ended()) return uint32_t(taken * 2);
        board.dac.fifoResumed.wait_for(lock, kPausedCheckInterval);
      }
      DacState &dac = board.dac;
      // Playing the due points first frees room before the free space is measured.
      PlayDue(board);
      const std::size_t now = std::min(words - taken, FifoRoomWords(board));
      for (std::size_t i = taken; i < taken + now; ++i) {
        const uint16_t word = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
        KeepNewest(dac.fifo, {word, dac.divisor, dac.started, dac.interlock});
        dac.queued.push_back(word);
      }
      taken += now;
      PlayDue(board);
      // A trailing odd byte is not a word, but the whole write still counts as taken.
      if (taken == words) return uint32_t(data.size());
      const BoardTime time = TimeOf(board);
      // Only a paced, started, full FIFO gets here, so `PointHz` is nonzero. The retry comes when
      // the next point is due, after the lock is released so the board keeps answering other
      // requests.
      retryAt = time.RealTimeAfter(dac.startedAt, double(dac.pointsPlayed + 1) / PointHz(dac));
    }
    // A false result means the transfer ended, so only the bytes already taken are reported.
    if (!wait.WaitUntil(retryAt)) return uint32_t(taken * 2);
  }
}

void RegisterWaveformFifo(Board &board) {
  board.RegisterRequest(kRequestDacControl, Control);
  board.RegisterRequest(kRequestDacDataPointer, [](Board &b, const ControlRequest &request) {
    if (request.setup.IsRead()) return kStall;
    ++b.dac.dataPointerResets;
    return Reply(0u);
  });
  board.RegisterRequest(kRequestDacDivisor, [](Board &b, const ControlRequest &request) {
    if (request.setup.IsRead()) return kStall;
    b.dac.divisor = request.setup.index;
    return Reply(0u);
  });
  board.RegisterOption("dac_fifo_bytes", 65536);
  // Setting the option back to 0 wakes paused writers at once, without waiting out their 10 ms
  // check.
  board.RegisterOption("dac_fifo_paused", 0, [](Board &b, uint64_t value) {
    if (value == 0) b.dac.fifoResumed.notify_all();
  });
  board.OutPipe(0x02)->SetSink([&board](std::span<const uint8_t> data, BulkWait &wait) {
    return TakeFifoWords(board, data, wait);
  });
}

// The identity table: entry i holds i.
Reply FlashIdentity(Board &board, const ControlRequest &request) {
  if (request.setup.IsRead() || request.setup.index >= board.dac.outputs.size()) return kStall;
  const Region *flash = board.regions().Find("flash");
  // Each channel's table takes 131072 bytes of the flash, so channel 1 fills bytes 131072 to
  // 262143 with the 65536 little-endian words 0, 1, 2, and so on.
  const std::size_t start = std::size_t(request.setup.index) * kCalibrationTableBytes;
  if (flash == nullptr || flash->bytes.size() < start + kCalibrationTableBytes) return kStall;
  for (uint32_t i = 0; i < kCalibrationTableBytes / 2; ++i) {
    flash->bytes[start + 2 * i] = uint8_t(i);
    flash->bytes[start + 2 * i + 1] = uint8_t(i >> 8);
  }
  return 0u;
}

void RegisterSlowWave(Board &board) {
  board.RegisterRequest(kRequestSlowWaveSetup, [](Board &b, const ControlRequest &request) {
    if (request.setup.IsRead()) return kStall;
    b.dac.slowWaveSetup = request.setup.value;
    return Reply(0u);
  });
  board.RegisterRequest(kRequestFlashIdentity, FlashIdentity);
}

}  // namespace

void RegisterDacRequests(Board &board) {
  const ProductInfo info = LookUpProduct(board.productId());
  DacState &dac = board.dac;
  // Set before anything else, so every recorded time counts from the board's construction.
  dac.bornAt = Clock::now();
  dac.kind = KindOf(board.productId(), info);
  // Runs before the check for boards without DACs, so the digital stream is registered on those
  // boards as well.
  RegisterDigitalStream(board);
  if (dac.kind == DacKind::None) return;
  dac.outputs.assign(info.dacChannels, 0);
  board.RegisterRegion("dacrange", dac.rangeReport);
  board.RegisterRequest(kRequestDacRange, Range);
  // DAC-through-stream boards set their outputs only from the stream words.
  if (dac.kind != DacKind::DigitalStream) board.RegisterRequest(kRequestDacImmediate, Immediate);
  if (dac.kind == DacKind::WaveformFifo) RegisterWaveformFifo(board);
  if (dac.kind == DacKind::SlowWave) RegisterSlowWave(board);
}

double DacBoardSeconds(const Board &board, Clock::time_point at) {
  return std::chrono::duration<double>(at - board.dac.bornAt).count();
}

void DacRecordOutput(Board &board, uint32_t channel, uint16_t counts, double seconds) {
  // A channel beyond the board is ignored without any error.
  if (channel < board.dac.outputs.size()) Record(board.dac, channel, counts, seconds);
}

uint32_t DacTakePlayed(Board &board, std::span<DacPlayedPoint> room, std::size_t &taken,
                       std::size_t &waiting) {
  DacState &dac = board.dac;
  if (dac.outputs.empty()) return ERROR_NOT_SUPPORTED;
  // Points due by now are played first, so the caller gets them in this read.
  PlayDue(board);
  // `waiting` counts the recorded points before any are taken, so `waiting` minus `taken` is what
  // remains.
  waiting = dac.played.size();
  taken = std::min(room.size(), waiting);
  std::copy_n(dac.played.begin(), taken, room.begin());
  dac.played.erase(dac.played.begin(), dac.played.begin() + std::ptrdiff_t(taken));
  return ERROR_SUCCESS;
}

uint32_t DacGetOutput(Board &board, uint32_t channel, uint16_t &counts) {
  DacState &dac = board.dac;
  // A board without DACs reports 50 even for a channel beyond the board, because this check comes
  // before the channel check.
  if (dac.outputs.empty()) return ERROR_NOT_SUPPORTED;
  PlayDue(board);
  if (channel >= dac.outputs.size()) return ERROR_INVALID_PARAMETER;
  counts = dac.outputs[channel];
  return ERROR_SUCCESS;
}

}  // namespace mirbax::sim
