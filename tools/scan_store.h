// A store of whole scans that is not a byte stream: the HDF5 recording
// (h5_recording.h).  SampleSink hands it each scan's values and samples,
// then commits them a buffer at a time; the store decides when they become
// durable for readers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace mirbax::tool {

// What a store is asked to keep.  `valueNames`: one per value of a scan
// (volts, and the DIO-stream board's digital value); `sampleNames`: one per
// raw sample, kept when `keepSamples` (acquire --counts).  `channels` and
// `units` say what each value is.
struct StoreColumns {
  std::vector<std::string> valueNames;
  std::vector<std::string> valueUnits;
  std::vector<uint32_t> valueChannels;
  std::vector<std::string> sampleNames;
  std::vector<uint32_t> sampleChannels;
  bool keepSamples = false;
};

class ScanStore {
 public:
  virtual ~ScanStore() = default;

  // Lays out the store for `columns` and describes the run with
  // `description` (a JSON object); false when it could not be written.
  virtual bool Start(const std::string &description, const StoreColumns &columns) = 0;
  // Takes one whole scan: its values and its raw samples.
  virtual void Add(std::span<const double> values, std::span<const uint16_t> samples) = 0;
  // Writes the scans added; false once a write failed (nothing more is
  // written after that).
  virtual bool Commit() = 0;
  // Makes what was committed durable for readers when it has waited long
  // enough; called often while the run waits.
  virtual bool FlushIfDue() = 0;
  // Flushes and closes; false when that failed.
  virtual bool Close() = 0;
  // The scans a reader finds: every scan committed, or after a failed
  // write the scans of the last flush that succeeded.
  virtual uint64_t ScansKept() const = 0;
  // The errno of the write that failed, 0 when none did.
  virtual int Error() const = 0;
};

}  // namespace mirbax::tool
