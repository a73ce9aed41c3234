// One recording of a running acquisition: its files in the data folder,
// the tool's own writer (SampleSink, as `mirbax acquire`) and the run's
// description.  Opening (with the file's head) and finishing (the npy row
// count, the sidecar, the close) are file I/O: the acquisition does them
// outside the locks its callback and its status need.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "acquire_metadata.h"
#include "h5_recording.h"
#include "recording_files.h"
#include "sample_sink.h"

namespace mirbax::tool::serve {

class RecordingWriter {
 public:
  // Opens `name` and NAME.json (every format's description goes beside it,
  // so that a CSV starts with its column names; an h5 file holds its own,
  // and is made here and written over by HDF5, which opens files by path)
  // and writes the file's head;
  // null with the reason when it cannot (`exists`: the name was taken).
  static std::unique_ptr<RecordingWriter> Open(const DataDirectory &directory,
                                               const std::string &name, bool overwrite,
                                               const RunFacts &facts, std::string &error,
                                               bool &exists);

  const std::string &Name() const { return name_; }
  // Samples to pass over before the first whole scan.
  void Skip(uint64_t samples) { skip_ = samples; }
  // One buffer of the stream, from the callback.
  void Take(std::span<const uint16_t> samples);
  // {"file", "scans", "samples", "running": true, "write_failed"}
  nlohmann::json Progress() const;
  // Ends the files (each write and the close checked): the final status;
  // `endedEarly` when the run ended before the recording was stopped.
  nlohmann::json Finish(bool endedEarly);

 private:
  RecordingWriter(std::string name, OutputFormat format, DataDirectory::Files files,
                  std::unique_ptr<ScanStore> store, const RunFacts &facts,
                  const DataDirectory &directory);

  const DataDirectory &directory_;  // the server's, which outlives its recordings
  std::string name_;
  OutputFormat format_;
  DataDirectory::Files files_;
  RunFacts facts_;
  std::unique_ptr<ScanStore> store_;  // an h5 recording's file
  SampleSink sink_;
  uint64_t skip_ = 0;
};

}  // namespace mirbax::tool::serve
