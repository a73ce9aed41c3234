// A continuous acquisition the server runs on one board, shared by every
// client that watches it and by a recording.
//
// The library's callback (its buffer thread) converts each buffer into
// volts and adds it to what the clients read: a ring of min/max buckets
// covering the display window, and, while a client asks for them, a ring of
// the last whole blocks.  Clients read at their own pace from the io
// threads; nothing they do reaches the callback, so a slow or stalled
// client never slows the acquisition or a recording, and the rings bound
// the memory whatever the clients do.  A recording takes the samples in the
// callback through the tool's own writer (SampleSink), as `mirbax acquire`.
//
// Two locks: `mutex_` guards what clients read (the rings, the counts, the
// recording's progress) and is never held across file I/O, so a status or
// a frame never waits for a disk; `recordingMutex_` guards the recording,
// held by the callback while it writes and by a start or stop only to put
// the recording in or take it out.  Opening and finishing the files happen
// outside both.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "acquire_metadata.h"
#include "acquire_plan.h"
#include "adc_block.h"
#include "board_registry.h"
#include "recording_files.h"
#include "recording_writer.h"

namespace mirbax::tool::serve {

struct AcquisitionSettings {
  uint32_t firstChannel = 0;
  uint32_t lastChannel = 0;
  std::optional<uint8_t> range;  // every channel's range code, when asked
  double scanRate = 1000;        // scans per second (each channel's rate)
  double windowSeconds = 2;      // what the display envelope covers
  // What a client will count (the plan gives the scans of a duration at
  // the rate made); the acquisition itself runs until stopped.
  std::optional<double> seconds;
  std::optional<uint64_t> scans;
};

// Parses {"channels": [A, B], "range": CODE, "scan_rate": HZ, "window_s": S,
// "seconds": S or "scans": N}; the reason when it is not acceptable.
std::optional<AcquisitionSettings> ParseAcquisitionSettings(const nlohmann::json &body,
                                                            std::string &error);

// The display envelope: per channel `columns` pairs of (min, max) volts,
// the channels one after the other, oldest column first.
struct Envelope {
  uint32_t channels = 0;
  uint32_t columns = 0;
  double startSeconds = 0;  // time of the first column's first scan, from the start
  double endSeconds = 0;    // time after the last scan taken
  uint64_t scans = 0;       // scans taken so far
  std::vector<float> minMax;
};

// The strip chart's history: the whole run in at most kHistoryBuckets
// min/max buckets per channel.  It starts with the display's buckets; when
// it is full, neighbours are merged and each bucket holds twice the scans,
// so hours of a run cost the same memory as seconds, at a coarser grain.
struct History {
  std::vector<float> min, max;  // [bucket * channels + channel]
  uint64_t buckets = 0;         // closed buckets held
  uint64_t bucketScans = 1;     // scans in each
  uint64_t inOpen = 0;          // scans in the bucket being filled
  std::vector<float> openMin, openMax;
};

// Whole scans in volts: `channels` values per scan, scan after scan; the
// time of scan i is (firstScan + i) / scanRate.
struct Block {
  uint64_t sequence = 0;
  uint64_t firstScan = 0;
  uint32_t channels = 0;
  double scanRate = 0;
  std::vector<double> volts;
};

class LiveAcquisition {
 public:
  // Sets the board's channels and ranges, plans the run (acquire_plan.h),
  // sets the block for it and starts the stream; the failing call's name
  // and library code when it cannot, or code 0 and the plan's refusal in
  // `failedFunction` when the board cannot make what was asked.
  static std::shared_ptr<LiveAcquisition> Start(const BoardRecord &board,
                                                const AcquisitionSettings &settings,
                                                std::string &failedFunction, uint32_t &code);
  ~LiveAcquisition();

  // Ends the stream and a recording; the stream's I/O status.  Idempotent.
  uint32_t Stop();
  bool Running() const;
  // True when the stream ended by itself (a transfer failed, the board
  // went away) rather than by Stop().
  bool EndedByItself() const;
  uint32_t Entry() const { return board_.entry; }
  const AcquisitionSettings &Settings() const { return settings_; }

  // Starts writing every scan from the next whole one into `name` in the
  // data directory; the reason when it cannot (already recording, bad or
  // existing name).  `exists` tells a refusal for an existing file.
  std::optional<std::string> StartRecording(const DataDirectory &directory, const std::string &name,
                                            bool overwrite, bool &exists);
  // Ends the recording: its final status (scans written, error if any).
  nlohmann::json StopRecording();

  nlohmann::json Status() const;
  // The status of the recording an earlier run on this board ended with.
  void SetLastRecording(nlohmann::json status);
  // Why the run ended, once it has: {"function", "code", "name", "text",
  // "message"}; null while it runs or when it was stopped.
  nlohmann::json EndReason() const;
  // The envelope in at most `columns` columns: of the display window when
  // `spanSeconds` is 0, else of the newest `spanSeconds` of the run's
  // history (the whole run when it is shorter).
  Envelope EnvelopeOf(uint32_t columns, uint32_t spanSeconds = 0) const;

  // The next block from `sequence` on; `dropped` counts the blocks that
  // were overwritten before this reader came to them.  False when none is
  // ready.  Blocks are kept only while some reader wants them.
  bool NextBlock(uint64_t &sequence, Block &block, uint64_t &dropped) const;
  void AddBlockReader() { ++blockReaders_; }
  void RemoveBlockReader() { --blockReaders_; }

  // The library's callback, reached through the entry number it carries.
  void OnBuffer(std::span<const uint16_t> samples, bool streamEnded);

 private:
  LiveAcquisition(const BoardRecord &board, const AcquisitionSettings &settings);
  bool PlanAndSetBlock(std::string &failedFunction, uint32_t &code);
  void RestoreBlock();
  void AddScan(std::span<const uint16_t> scan);
  void CloseBucket();
  void AddToHistory(std::span<const float> low, std::span<const float> high, uint64_t scans);
  // Takes the recording out and finishes its files (no lock held while
  // they are written); null when none runs.
  nlohmann::json EndRecording();
  void NoteEnd(const std::string &function, uint32_t code);  // mutex_ held

  BoardRecord board_;
  AcquisitionSettings settings_;
  ScanLayout layout_;
  uint64_t BufferScans() const;
  uint32_t bufferBytes_ = 0;  // of each of the library's buffers
  RunPlan plan_;
  std::vector<uint8_t> savedBlock_;  // the board's block, given back at the end
  double clockHz_ = 0;
  double scanRate_ = 0;  // as set by the library
  double startedUnixSeconds_ = 0;  // wall clock just before the stream started
  uint64_t bucketScans_ = 1;
  std::atomic<bool> streaming_{false};
  std::atomic<int> blockReaders_{0};

  mutable std::mutex mutex_;
  bool ended_ = false;  // the stream ended by itself (a failed transfer, the board went away)
  uint32_t ioStatus_ = 0;
  nlohmann::json endReason_;
  uint64_t samples_ = 0;
  uint64_t scans_ = 0;
  std::vector<uint16_t> scan_;  // the scan being filled
  std::vector<double> volts_;
  // Display envelope: a ring of buckets, each channel's min and max over
  // bucketScans_ scans.
  std::vector<float> ringMin_, ringMax_;  // [bucket * channels + channel]
  uint64_t bucketsClosed_ = 0;
  uint64_t inBucket_ = 0;
  std::vector<float> bucketMin_, bucketMax_;
  History history_;
  // Whole blocks for readers that want them.
  std::vector<Block> blocks_;
  uint64_t blocksMade_ = 0;
  Block blockBeingFilled_;
  nlohmann::json recordingProgress_;  // of the running recording
  nlohmann::json lastRecording_;

  // Serializes starting and ending a recording (the files are opened and
  // finished under it); never taken by the callback or a status.
  std::mutex recordingControlMutex_;
  std::mutex recordingMutex_;  // taken before mutex_ when both are
  std::unique_ptr<RecordingWriter> recording_;
  uint64_t samplesSeen_ = 0;  // by the recording's side of the callback
};

}  // namespace mirbax::tool::serve
