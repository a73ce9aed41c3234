// Where acquire puts the samples: whole scans written to a CSV, raw binary
// or .npy file in volts or counts, a check of the running count that
// simulated boards can send, and the min/max envelopes of a plot.  Fed from
// the library's buffer worker, one buffer at a time, in order.
//
// Every write is checked.  The file holds whole rows only: when a write
// fails (a full disk, a size limit) the file is cut back to the last whole
// row, nothing more is written, and RowsWritten() tells what it holds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adc_block.h"
#include "output_format.h"
#include "plot.h"
#include "scan_store.h"

namespace mirbax::tool {

// What the file holds: volts per channel (the mean of its conversions, by
// the library's conversion for the channel's range; the DIO-stream board's
// digital value as a number), or the board's 16-bit counts as they come.
enum class Values { Volts, Counts };

class SampleSink {
 public:
  // `out` may be null (no file); it is written unbuffered, through its
  // descriptor.  `scanLimit`: scans to take at most (0: no limit).
  // `checkPattern`: the samples are a running count n mod 65536.
  SampleSink(std::FILE *out, OutputFormat format, Values values, const ScanLayout &layout,
             uint64_t scanLimit, bool checkPattern, bool keepForPlot);

  // Starts the file: CSV gets its column names as the first line (so that
  // numpy's and pandas' plain readers load it; the run's description goes
  // beside it), npy its header.  `secondsPerScan` gives CSV its time column.
  // Samples taken before are held and written now.
  // A store is started with `storeDescription`, the run's description (a
  // JSON object).
  void Begin(std::optional<double> secondsPerScan, const std::string &storeDescription = {});
  // Hands every scan to `store` (an HDF5 recording) instead of a stdio
  // file; set before Begin, which starts the store.  The store outlives
  // the sink's use of it.
  void StoreScansIn(ScanStore *store) { store_ = store; }
  // Ends the file: a .npy gets the count of the rows it holds.  A scan left
  // incomplete at the end is in no format.  The output must be a seekable
  // file for Npy.
  void Finish();
  // Takes the samples of one buffer; false once the limit is reached.
  bool Take(std::span<const uint16_t> samples);
  // Lets a store flush what waits for it; called while the run waits.
  void Poll();

  uint64_t Samples() const { return samples_; }
  uint64_t Scans() const { return scans_; }
  // Rows the file holds (every scan, unless a write failed; a store's
  // rows as a reader finds them).
  uint64_t RowsWritten() const { return store_ ? store_->ScansKept() : rowsWritten_; }
  uint64_t Lost() const { return lost_; }
  bool Full() const { return limit_ != 0 && samples_ >= limit_; }
  bool WriteFailed() const { return writeError_ != 0; }
  // The errno of the write that failed ("No space left on device").
  int WriteError() const { return writeError_; }

  // The numpy type of the values in npy and raw files ("<f8", "<u2"), and
  // the names of a row's columns ("ch0", or "ch0.1" for counts of an
  // oversampled channel).
  std::string Dtype() const { return values_ == Values::Volts ? "<f8" : "<u2"; }
  std::vector<std::string> Columns() const;

  // One series per channel: its value in each scan (counts: the mean of
  // its conversions), as a bounded min/max envelope.
  const std::vector<PlotSeries> &PlotData() const { return plot_; }

 private:
  void Process(std::span<const uint16_t> samples);
  void EmitScan();
  void ScanValues(Values values, std::vector<double> &out) const;
  void CheckPattern(uint16_t sample);
  // Writes `text_`, whose rows end at rowEnds_, and counts the rows written.
  void WriteRows();
  // Starts the store: its columns, and `description`.
  void StartStore(const std::string &description);
  // Writes the head of the file (no rows); false when it failed, and then
  // the file is cut back to nothing: a head cut short is no file.
  bool WriteHead(const std::string &head);
  // A write failed with `error` after `written` bytes of `text_`: the file
  // is cut back to its last whole row.
  void StopWriting(int error, std::size_t written);

  std::FILE *out_;
  ScanStore *store_ = nullptr;
  OutputFormat format_;
  Values values_;
  ScanLayout layout_;
  uint64_t limit_;
  bool checkPattern_;
  bool keepForPlot_;
  bool begun_ = false;
  std::optional<double> secondsPerScan_;
  uint64_t samples_ = 0;
  uint64_t scans_ = 0;
  uint64_t lost_ = 0;
  std::optional<uint16_t> expected_;
  int writeError_ = 0;
  uint64_t rowsWritten_ = 0;
  uint64_t fileBytes_ = 0;              // bytes in the file, all whole rows
  std::vector<std::size_t> rowEnds_;    // where each row in text_ ends
  std::vector<uint16_t> pending_;  // taken before Begin
  std::vector<uint16_t> scan_;     // the scan being filled
  std::vector<double> volts_;      // the values of the last scan
  std::vector<double> storeVolts_; // its volts for a store, when volts_ holds counts
  std::string text_;               // output being formed
  std::vector<PlotSeries> plot_;
};

}  // namespace mirbax::tool
