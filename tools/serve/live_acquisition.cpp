/*
 * Runs one board's continuous acquisition and keeps what clients read from it. Start refuses a
 * board that already streams, sets scan limits and ranges, plans and sets a paced configuration
 * block on boards other than the DIO-stream one, registers itself in a table by entry, and starts
 * the library's callback stream. Every buffer reaches OnBuffer through OnLibraryBuffer; OnBuffer
 * feeds a running recording, cuts the samples into whole scans, turns each into volts and folds
 * them into min/max display buckets, a history of the whole run and, while block readers exist,
 * whole blocks in a ring. EnvelopeOf, NextBlock and Status read all this under mutex_; Stop ends
 * the stream, restores the saved block and finishes any recording.
 */
#include "live_acquisition.h"

#include <mirbax_errors.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "library_api.h"
#include "shared/config_block.h"
#include "shared/counts_to_volts.h"
#include "sim_control.h"

namespace mirbax::tool::serve {

namespace {

// The number of buffers given to the library's start call.
constexpr uint32_t kPoolBuffers = 16;
// The callback flag bit that marks the end of the stream.
constexpr uint32_t kFlagEndStream = 2;
constexpr std::size_t kRingBuckets = 8192;  // display resolution of the window
// A reader more than 64 blocks behind loses the oldest ones and has them counted as dropped.
constexpr std::size_t kRingBlocks = 64;     // whole blocks kept for readers
constexpr std::size_t kHistoryBuckets = 8192;  // the strip chart's resolution of the run

// The callback's 32-bit context holds the entry number, not a pointer: the
// running acquisition of each entry is found here.
std::array<std::atomic<LiveAcquisition *>, MIRBAX_MAX_DEVICES> running{};

// An entry outside the table is ignored, and a null slot (not started or stopped) drops the
// buffer. Samples are 16-bit, so bytes / 2 of them; a null buffer gives an empty span and only its
// end flag counts.
void OnLibraryBuffer(uint16_t *buffer, uint32_t bytes, uint32_t flags, uint32_t entry) {
  if (entry >= running.size()) return;
  if (LiveAcquisition *acquisition = running[entry].load())
    acquisition->OnBuffer(buffer ? std::span<const uint16_t>(buffer, bytes / 2)
                                 : std::span<const uint16_t>(),
                          (flags & kFlagEndStream) != 0);
}

// About a hundred buffers a second: short enough for a live plot, long
// enough that the callback is not called for every few samples.
uint32_t BufferBytesFor(double conversionsPerSecond) {
  // For 100000 conversions a second: 200000 bytes a second, 2000 bytes per hundredth, ceil(2000 /
  // 512) = 4 blocks, 2048 bytes; always between 512 and 65536 bytes.
  const double bytes = conversionsPerSecond * 2 / 100;
  const uint32_t blocks = uint32_t(std::clamp(std::ceil(bytes / 512), 1.0, 128.0));
  return blocks * 512;
}

}  // namespace

LiveAcquisition::LiveAcquisition(const BoardRecord &board, const AcquisitionSettings &settings)
    : board_(board), settings_(settings) {}

std::shared_ptr<LiveAcquisition> LiveAcquisition::Start(const BoardRecord &board,
                                                        const AcquisitionSettings &settings,
                                                        std::string &failedFunction,
                                                        uint32_t &code) {
  std::shared_ptr<LiveAcquisition> acquisition(new LiveAcquisition(board, settings));
  LiveAcquisition &self = *acquisition;
  const uint32_t entry = board.entry;
  // Records which call failed and its code; Start returns the null this gives.
  auto fail = [&](const char *function, uint32_t result) {
    failedFunction = function;
    code = result;
    return nullptr;
  };
  // A board that streams already keeps its block as its run set it.
  if (running[entry].load() != nullptr) return fail("start", 4);
  if (uint32_t result = ADC_SetScanLimits(entry, settings.firstChannel, settings.lastChannel))
    return fail("ADC_SetScanLimits", result);
  if (settings.range) {
    uint8_t codes[16];
    // The same range code goes to all 16 entries of the table.
    std::fill(std::begin(codes), std::end(codes), *settings.range);
    if (uint32_t result = ADC_RangeAll(entry, codes, 0)) return fail("ADC_RangeAll", result);
  }
  // Fills layout_: channels, conversions per channel, ranges and whether this is the DIO-stream
  // board.
  if (uint32_t result = ReadScanLayout(entry, board.pid, self.layout_))
    return fail("ADC_GetConfig", result);
  if (!self.layout_.dioStream) {
    if (!self.PlanAndSetBlock(failedFunction, code)) return nullptr;
  } else {
    self.clockHz_ = settings.scanRate;  // the DIO-stream board's own clock answers
  }
  const uint32_t channels = self.layout_.Channels();
  // Scans per display bucket so kRingBuckets buckets cover the window: a 1000 Hz clock and a 10 s
  // window give ceil(10000 / 8192) = 2.
  self.bucketScans_ = std::max<uint64_t>(
      1, uint64_t(std::ceil(self.clockHz_ * settings.windowSeconds / kRingBuckets)));
  self.ringMin_.assign(kRingBuckets * channels, 0);
  self.ringMax_.assign(kRingBuckets * channels, 0);
  // Infinite sentinels, so the first scan of a bucket sets both bounds.
  self.bucketMin_.assign(channels, std::numeric_limits<float>::infinity());
  self.bucketMax_.assign(channels, -std::numeric_limits<float>::infinity());
  self.blocks_.resize(kRingBlocks);
  // The history starts at the display bucket's size and doubles it each time it fills.
  self.history_.bucketScans = self.bucketScans_;
  self.history_.min.assign(kHistoryBuckets * channels, 0);
  self.history_.max.assign(kHistoryBuckets * channels, 0);
  self.history_.openMin.assign(channels, std::numeric_limits<float>::infinity());
  self.history_.openMax.assign(channels, -std::numeric_limits<float>::infinity());
  SetSimulatedSampleRate(board.serial, self.clockHz_ * self.layout_.SamplesPerScan());
  LiveAcquisition *expected = nullptr;
  // A second Start racing on the same entry loses here and gives back the block it set.
  if (!running[entry].compare_exchange_strong(expected, &self)) {
    self.RestoreBlock();
    return fail("start", 4);
  }
  // A local copy goes to the start call by address, and the value after the call is taken as the
  // clock made.
  double clockHz = self.clockHz_;
  // Taken before the start, so a client that measures how late a scan
  // reaches it (scan i was taken at start + i / scan rate) never counts
  // the start call's own time in its favour.
  self.startedUnixSeconds_ =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // The sample rate is the clock times the samples per scan.
  self.bufferBytes_ = BufferBytesFor(clockHz * self.layout_.SamplesPerScan());
  const uint32_t result = ADC_BulkContinuousCallbackStartClocked(
      entry, self.bufferBytes_, kPoolBuffers, entry, OnLibraryBuffer, &clockHz);
  if (result != 0) {
    // Cleared before the block is restored, so no buffer reaches an acquisition that failed to
    // start.
    running[entry].store(nullptr);
    self.RestoreBlock();
    return fail("ADC_BulkContinuousCallbackStartClocked", result);
  }
  self.clockHz_ = clockHz;
  // The scan rate is the clock divided by the ticks one scan takes.
  self.scanRate_ = clockHz / self.layout_.TicksPerScan();
  // Set last: Stop ends the stream only when this is true.
  self.streaming_ = true;
  return acquisition;
}

LiveAcquisition::~LiveAcquisition() { Stop(); }

// The run the settings make on this board; the block set for it: one whole
// scan per counter tick, each channel converted as the plan pads it.
bool LiveAcquisition::PlanAndSetBlock(std::string &failedFunction, uint32_t &code) {
  RunRequest request;
  request.rate = settings_.scanRate;
  request.seconds = settings_.seconds;
  request.scans = settings_.scans;
  request.channels = layout_.Channels();
  request.conversions = layout_.conversionsPerChannel;
  plan_ = PlanRun(request);
  // A refused plan leaves the reason in failedFunction and code 0, with the board untouched.
  if (plan_.refusal) {
    failedFunction = *plan_.refusal;
    code = 0;
    return false;
  }
  // size goes in as the buffer's size and comes back as the block's size.
  uint8_t block[32] = {};
  uint32_t size = sizeof block;
  if (const uint32_t result = ADC_GetConfig(board_.entry, block, &size)) {
    failedFunction = "ADC_GetConfig";
    code = result;
    return false;
  }
  // Capped, so a larger reported size never reads past the buffer.
  size = std::min<uint32_t>(size, sizeof block);
  // Kept for RestoreBlock, before SetPacedScan changes the buffer.
  savedBlock_.assign(block, block + size);
  SetPacedScan(block, size, plan_.conversions);
  if (const uint32_t result = ADC_SetConfig(board_.entry, block, &size)) {
    // Cleared so RestoreBlock does not write back a block that was never replaced.
    savedBlock_.clear();
    failedFunction = "ADC_SetConfig";
    code = result;
    return false;
  }
  // From here the layout describes the plan the board now runs: one whole scan per tick at the
  // rate made.
  layout_.conversionsPerChannel = plan_.conversions;
  layout_.wholeScanPerTick = true;
  clockHz_ = *plan_.rateMade;
  return true;
}

// The board gets back the block it had (a board gone meanwhile is left).
void LiveAcquisition::RestoreBlock() {
  // Empty when nothing was set: the DIO-stream board, or a start that failed before ADC_SetConfig.
  if (savedBlock_.empty()) return;
  uint32_t size = uint32_t(savedBlock_.size());
  // The result is not checked, as a board gone meanwhile cannot take the block anyway.
  ADC_SetConfig(board_.entry, savedBlock_.data(), &size);
  savedBlock_.clear();
}

uint32_t LiveAcquisition::Stop() {
  // The exchange lets one caller end the stream; any later call, the destructor's too, returns the
  // status saved then.
  if (!streaming_.exchange(false)) {
    std::lock_guard lock(mutex_);
    return ioStatus_;
  }
  uint32_t ioStatus = 0;
  const uint32_t result = ADC_BulkContinuousEnd(board_.entry, &ioStatus);
  // The library has ended its workers: no callback runs any more.
  running[board_.entry].store(nullptr);
  RestoreBlock();
  {
    std::lock_guard lock(mutex_);
    ioStatus_ = ioStatus;
    // A run that ended by itself says why, in the library's words.
    if (ended_ && endReason_.is_null()) {
      if (ioStatus != 0) NoteEnd("a transfer of the stream", ioStatus);
      else if (result != 0) NoteEnd("ADC_BulkContinuousEnd", result);
      else NoteEnd("the stream", 0);  // ended without a failure the library saw
    }
  }
  // Called after mutex_ is released, since EndRecording takes recordingMutex_ before mutex_, the
  // order used everywhere.
  EndRecording();
  return ioStatus;
}

// Called with mutex_ held; code 0 gives the message "the run ended by itself: the board's stream
// ended without a transfer error".
void LiveAcquisition::NoteEnd(const std::string &function, uint32_t code) {
  const char *text = code ? MIRBAX_ErrorText(code) : nullptr;
  const char *name = code ? MIRBAX_ErrorName(code) : nullptr;
  const std::string words = code ? (text ? text : "system error")
                                 : "the board's stream ended without a transfer error";
  const std::string codeName = code ? (name ? name : "SYSTEM_ERROR") : "NO_ERROR";
  endReason_ = {{"function", function},
                {"code", code},
                {"name", codeName},
                {"text", words},
                {"message", "the run ended by itself: " +
                                (code ? function + " failed with " + std::to_string(code) + " " +
                                            codeName + ": " + words
                                      : words)}};
}

bool LiveAcquisition::Running() const {
  std::lock_guard lock(mutex_);
  return streaming_ && !ended_;
}

// The scans one buffer of the library holds (the last one partly): a
// reader of whole blocks must be able to hold this many at once.
uint64_t LiveAcquisition::BufferScans() const {
  const uint64_t perScan = std::max<uint64_t>(1, layout_.SamplesPerScan());
  // Rounded up: 2048 bytes are 1024 samples, and 3 samples per scan give 342 scans.
  return (bufferBytes_ / 2 + perScan - 1) / perScan;
}

bool LiveAcquisition::EndedByItself() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

nlohmann::json LiveAcquisition::EndReason() const {
  std::lock_guard lock(mutex_);
  return endReason_;
}

// Runs on the library's thread for each buffer.
void LiveAcquisition::OnBuffer(std::span<const uint16_t> samples, bool streamEnded) {
  {
    std::lock_guard recordingLock(recordingMutex_);
    // Counted under recordingMutex_, so StartRecording sees the same count the writer does and can
    // start it at a scan boundary.
    samplesSeen_ += samples.size();
    if (recording_) {
      recording_->Take(samples);
      nlohmann::json progress = recording_->Progress();
      // mutex_ taken inside recordingMutex_, the same order as in StartRecording and EndRecording.
      std::lock_guard lock(mutex_);
      recordingProgress_ = std::move(progress);
    }
  }
  std::lock_guard lock(mutex_);
  samples_ += samples.size();
  const std::size_t perScan = layout_.SamplesPerScan();
  // scan_ carries a partial scan across buffers: with 3 samples per scan and 5 samples, one scan
  // is added and 2 samples wait for the next buffer.
  for (std::size_t i = 0; i < samples.size();) {
    const std::size_t take = std::min(perScan - scan_.size(), samples.size() - i);
    scan_.insert(scan_.end(), samples.begin() + i, samples.begin() + i + take);
    i += take;
    if (scan_.size() == perScan) {
      AddScan(scan_);
      scan_.clear();
    }
  }
  // Each buffer makes at most one block, published at its end into ring slot blocksMade_ %
  // kRingBlocks.
  if (blockReaders_ > 0 && !blockBeingFilled_.volts.empty()) {
    blockBeingFilled_.sequence = blocksMade_;
    blockBeingFilled_.channels = layout_.Channels();
    blockBeingFilled_.scanRate = scanRate_;
    std::swap(blocks_[blocksMade_ % kRingBlocks], blockBeingFilled_);
    ++blocksMade_;
  }
  // The swapped-out old block's memory is reused; the next block starts at the next scan number.
  blockBeingFilled_.volts.clear();
  blockBeingFilled_.firstScan = scans_;
  // From here Running is false, while the stream stays open until Stop.
  if (streamEnded) ended_ = true;
}

// One whole scan: each channel's volts (the mean of its conversions, by its
// range; the DIO-stream board's two inputs), into the envelope and the block.
void LiveAcquisition::AddScan(std::span<const uint16_t> scan) {
  const uint32_t channels = layout_.Channels();
  // The DIO-stream board gives one sample per input.
  const uint32_t conversions = layout_.dioStream ? 1 : layout_.conversionsPerChannel;
  volts_.resize(channels);
  for (uint32_t c = 0; c < channels; ++c) {
    double sum = 0;
    // A channel's conversions lie together in the scan, channel after channel.
    for (uint32_t k = 0; k < conversions; ++k) sum += scan[c * conversions + k];
    volts_[c] = CountsToVolts(sum, conversions, layout_.ranges[c]);
    bucketMin_[c] = std::min(bucketMin_[c], float(volts_[c]));
    bucketMax_[c] = std::max(bucketMax_[c], float(volts_[c]));
  }
  if (blockReaders_ > 0) {
    // A reader may come in the middle of a buffer: the block starts at the
    // first scan it holds, so its scan numbers stay exact.
    if (blockBeingFilled_.volts.empty()) blockBeingFilled_.firstScan = scans_;
    blockBeingFilled_.volts.insert(blockBeingFilled_.volts.end(), volts_.begin(), volts_.end());
  }
  ++scans_;
  // A bucket closes every bucketScans_ scans.
  if (++inBucket_ == bucketScans_) CloseBucket();
}

void LiveAcquisition::CloseBucket() {
  const uint32_t channels = layout_.Channels();
  // Bucket 8195 goes to slot 3, overwriting the oldest.
  const std::size_t slot = (bucketsClosed_ % kRingBuckets) * channels;
  std::copy(bucketMin_.begin(), bucketMin_.end(), ringMin_.begin() + slot);
  std::copy(bucketMax_.begin(), bucketMax_.end(), ringMax_.begin() + slot);
  AddToHistory(bucketMin_, bucketMax_, inBucket_);
  std::fill(bucketMin_.begin(), bucketMin_.end(), std::numeric_limits<float>::infinity());
  std::fill(bucketMax_.begin(), bucketMax_.end(), -std::numeric_limits<float>::infinity());
  ++bucketsClosed_;
  inBucket_ = 0;
}

// A closed display bucket of `scans` scans into the history; a full
// history merges its neighbours and doubles its buckets' scans.
void LiveAcquisition::AddToHistory(std::span<const float> low, std::span<const float> high,
                                   uint64_t scans) {
  // The open history bucket gathers display buckets until it holds bucketScans scans. When all
  // 8192 are full, pairs (0, 1) to (8190, 8191) merge into buckets 0 to 4095 and each bucket holds
  // twice the scans, so the history covers any run length in fixed memory.
  History &h = history_;
  const std::size_t channels = low.size();
  for (std::size_t c = 0; c < channels; ++c) {
    h.openMin[c] = std::min(h.openMin[c], low[c]);
    h.openMax[c] = std::max(h.openMax[c], high[c]);
  }
  h.inOpen += scans;
  if (h.inOpen < h.bucketScans) return;
  std::copy(h.openMin.begin(), h.openMin.end(), h.min.begin() + h.buckets * channels);
  std::copy(h.openMax.begin(), h.openMax.end(), h.max.begin() + h.buckets * channels);
  std::fill(h.openMin.begin(), h.openMin.end(), std::numeric_limits<float>::infinity());
  std::fill(h.openMax.begin(), h.openMax.end(), -std::numeric_limits<float>::infinity());
  h.inOpen = 0;
  if (++h.buckets < kHistoryBuckets) return;
  for (std::size_t b = 0; b < kHistoryBuckets / 2; ++b)
    for (std::size_t c = 0; c < channels; ++c) {
      const std::size_t to = b * channels + c, a = 2 * b * channels + c, z = a + channels;
      h.min[to] = std::min(h.min[a], h.min[z]);
      h.max[to] = std::max(h.max[a], h.max[z]);
    }
  h.buckets = kHistoryBuckets / 2;
  h.bucketScans *= 2;
}

namespace {

// `held` buckets, the oldest at `first`, merged into `columns` columns per
// channel: `slot(bucket)` is where a bucket's first channel lies.
template <typename Slot>
void MergeColumns(Envelope &envelope, uint64_t first, uint64_t held, const std::vector<float> &low,
                  const std::vector<float> &high, Slot slot) {
  // Bucket ranges per column: 10 buckets in 4 columns give 0-2, 2-5, 5-7 and 7-10. Callers keep
  // columns at most held, so no column is empty. The output holds, per channel, a min and max per
  // column.
  envelope.minMax.resize(std::size_t(envelope.channels) * envelope.columns * 2);
  for (uint32_t c = 0; c < envelope.channels; ++c) {
    for (uint32_t column = 0; column < envelope.columns; ++column) {
      const uint64_t from = first + held * column / envelope.columns;
      const uint64_t to = first + held * (column + 1) / envelope.columns;
      float lowest = std::numeric_limits<float>::infinity();
      float highest = -lowest;
      for (uint64_t bucket = from; bucket < to; ++bucket) {
        lowest = std::min(lowest, low[slot(bucket) + c]);
        highest = std::max(highest, high[slot(bucket) + c]);
      }
      const std::size_t at = (std::size_t(c) * envelope.columns + column) * 2;
      envelope.minMax[at] = lowest;
      envelope.minMax[at + 1] = highest;
    }
  }
}

}  // namespace

Envelope LiveAcquisition::EnvelopeOf(uint32_t columns, uint32_t spanSeconds) const {
  std::lock_guard lock(mutex_);
  Envelope envelope;
  envelope.channels = layout_.Channels();
  envelope.scans = scans_;
  // Before the stream starts the scan rate is 0, so the requested one is used.
  const double rate = scanRate_ > 0 ? scanRate_ : settings_.scanRate;
  const uint32_t channels = envelope.channels;
  if (spanSeconds > 0) {
    const History &h = history_;
    // A 10 s span at 1000 scans a second with 2 scans per bucket wants 5000 buckets, capped at
    // those held.
    const double wanted = std::ceil(spanSeconds * rate / double(h.bucketScans));
    const uint64_t held = uint64_t(std::min(wanted, double(h.buckets)));
    envelope.columns = uint32_t(std::min<uint64_t>(columns, held));
    // Times count closed buckets only; the open bucket's scans are not shown yet.
    envelope.endSeconds = double(h.buckets * h.bucketScans) / rate;
    envelope.startSeconds = double((h.buckets - held) * h.bucketScans) / rate;
    MergeColumns(envelope, h.buckets - held, held, h.min, h.max,
                 [channels](uint64_t bucket) { return std::size_t(bucket) * channels; });
    return envelope;
  }
  // Without a span the display ring is used, at most its 8192 buckets of the window.
  const uint64_t held = std::min<uint64_t>(bucketsClosed_, kRingBuckets);
  envelope.columns = uint32_t(std::min<uint64_t>(columns, held));
  envelope.endSeconds = double(bucketsClosed_ * bucketScans_) / rate;
  envelope.startSeconds = double((bucketsClosed_ - held) * bucketScans_) / rate;
  MergeColumns(envelope, bucketsClosed_ - held, held, ringMin_, ringMax_, [channels](uint64_t bucket) {
    return std::size_t(bucket % kRingBuckets) * channels;
  });
  return envelope;
}

bool LiveAcquisition::NextBlock(uint64_t &sequence, Block &block, uint64_t &dropped) const {
  std::lock_guard lock(mutex_);
  // Nothing made yet at this sequence.
  if (sequence >= blocksMade_) return false;
  // With 70 blocks made the oldest kept is 6; a reader at 3 moves to 6 with 3 more dropped.
  const uint64_t oldest = blocksMade_ > kRingBlocks ? blocksMade_ - kRingBlocks : 0;
  if (sequence < oldest) {
    dropped += oldest - sequence;
    sequence = oldest;
  }
  // Copied under the lock, as the callback may overwrite the slot next.
  block = blocks_[sequence % kRingBlocks];
  ++sequence;
  return true;
}

std::optional<std::string> LiveAcquisition::StartRecording(const DataDirectory &directory,
                                                           const std::string &name,
                                                           bool overwrite, bool &exists) {
  exists = false;
  // Start and stop go one at a time, so two requests cannot both open writers.
  std::lock_guard control(recordingControlMutex_);
  {
    std::lock_guard recordingLock(recordingMutex_);
    if (recording_) return "a recording is already running: '" + recording_->Name() + "'";
  }
  {
    std::lock_guard lock(mutex_);
    if (!streaming_ || ended_) return "the acquisition has ended";
  }
  RunFacts facts;
  facts.model = board_.model;
  facts.pid = board_.pid;
  // Serials other than "entry-..." are read as hexadecimal.
  if (board_.serial.rfind("entry-", 0) != 0) facts.serial = std::stoull(board_.serial, nullptr, 16);
  facts.start = std::chrono::system_clock::now();
  facts.requestedScanRate = settings_.scanRate;
  facts.scanRate = scanRate_;
  facts.clockHz = clockHz_;
  facts.layout = layout_;
  facts.paddedFrom = plan_.paddedFrom;
  facts.channelOffsets = plan_.channelOffsets;
  std::string error;
  // Opened with neither recordingMutex_ nor mutex_ held, so buffers keep arriving meanwhile.
  auto writer = RecordingWriter::Open(directory, name, overwrite, facts, error, exists);
  if (!writer) return error;
  std::lock_guard recordingLock(recordingMutex_);
  const uint64_t perScan = layout_.SamplesPerScan();
  // Skips to the next scan boundary: 3 samples per scan and 7 seen skip 2, so the recording starts
  // at sample 9, scan 3; 6 seen skip 0.
  writer->Skip((perScan - samplesSeen_ % perScan) % perScan);
  nlohmann::json progress = writer->Progress();
  recording_ = std::move(writer);
  std::lock_guard lock(mutex_);
  recordingProgress_ = std::move(progress);
  return std::nullopt;
}

nlohmann::json LiveAcquisition::StopRecording() {
  std::lock_guard control(recordingControlMutex_);
  return EndRecording();
}

// The writer is taken out under the lock so the callback stops feeding it, then finished without
// locks; null when none was running.
nlohmann::json LiveAcquisition::EndRecording() {
  std::unique_ptr<RecordingWriter> recording;
  bool endedEarly = false;
  {
    std::lock_guard recordingLock(recordingMutex_);
    recording = std::move(recording_);
    if (!recording) return nullptr;
    std::lock_guard lock(mutex_);
    // Clients see running false while the file is being finished.
    recordingProgress_["running"] = false;  // being finished
    // A run that ended by itself or failed a transfer marks the recording as ended early.
    endedEarly = ended_ || ioStatus_ != 0;
  }
  nlohmann::json status = recording->Finish(endedEarly);
  std::lock_guard lock(mutex_);
  lastRecording_ = status;
  recordingProgress_ = nullptr;
  return status;
}

void LiveAcquisition::SetLastRecording(nlohmann::json status) {
  std::lock_guard lock(mutex_);
  lastRecording_ = std::move(status);
}

nlohmann::json LiveAcquisition::Status() const {
  std::lock_guard lock(mutex_);
  nlohmann::json status{{"running", streaming_ && !ended_},
                        {"ended", ended_ || !streaming_},
                        {"serial", board_.serial},
                        {"channels", layout_.channels},
                        {"scan_rate", scanRate_},
                        {"requested_scan_rate", settings_.scanRate},
                        {"plan", PlanJson(plan_)},
                        {"clock_hz", clockHz_},
                        {"window_s", settings_.windowSeconds},
                        {"started_unix_s", startedUnixSeconds_},
                        {"scans", scans_},
                        {"samples", samples_},
                        {"io_status", ioStatus_},
                        {"buffer_scans", BufferScans()}};
  // The progress while a recording runs, otherwise the last one finished.
  status["recording"] = recordingProgress_.is_null() ? lastRecording_ : recordingProgress_;
  if (!endReason_.is_null()) status["end"] = endReason_;
  return status;
}

}  // namespace mirbax::tool::serve
