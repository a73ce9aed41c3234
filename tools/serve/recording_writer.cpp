/*
 * Opens one recording's files through the data directory, hands them to a SampleSink set to volts,
 * and closes them when the recording ends. Only Open can build a writer, since the constructor is
 * private. Open picks the format from the name; for h5 it drops the regular data file so that HDF5
 * can make its own at that path, and the sink stores its scans into that ScanStore. After Open,
 * Take feeds the stream and Progress reports the counts so far. Finish ends the sink, closes the
 * data file and writes the JSON sidecar, folding every failure into write_failed.
 */
#include "recording_writer.h"

#include <algorithm>

namespace mirbax::tool::serve {

namespace {

constexpr const char *kSoftware = "mirbax serve " MIRBAX_VERSION;

}  // namespace

// sink_ is built from files_.data, so files_ must be declared, and so initialised, before sink_.
// For h5, files_.data is null here and the sink is given store_ just below.
RecordingWriter::RecordingWriter(std::string name, OutputFormat format, DataDirectory::Files files,
                                 std::unique_ptr<ScanStore> store, const RunFacts &facts,
                                 const DataDirectory &directory)
    : directory_(directory),
      name_(std::move(name)),
      format_(format),
      files_(std::move(files)),
      facts_(facts),
      store_(std::move(store)),
      sink_(files_.data.get(), format, Values::Volts, facts.layout, 0, false, false) {
  // store_ is null for every format but h5.
  sink_.StoreScansIn(store_.get());
}

std::unique_ptr<RecordingWriter> RecordingWriter::Open(const DataDirectory &directory,
                                                       const std::string &name, bool overwrite,
                                                       const RunFacts &facts, std::string &error,
                                                       bool &exists) {
  // For a name whose format it does not know, RecordingFormat fills error and yields nothing, so
  // Open fails before touching the directory.
  const auto format = RecordingFormat(name, error);
  if (!format) return nullptr;
  // Every format's description goes beside it, but an h5 file's, which
  // it holds.
  auto files = directory.OpenRecording(name, *format != OutputFormat::H5, overwrite, error, exists);
  if (!files) return nullptr;
  std::unique_ptr<ScanStore> store;
  if (*format == OutputFormat::H5) {
    // The regular file made above, with the refusals of every recording;
    // HDF5 writes it over by its path.
    files->data.reset();
    store = CreateH5Recording(directory.Path() + "/" + name, H5Settings{}, error);
    if (!store) return nullptr;
  }
  std::unique_ptr<RecordingWriter> writer(
      new RecordingWriter(name, *format, std::move(*files), std::move(store), facts, directory));
  std::string description;
  if (*format == OutputFormat::H5) {
    // The h5 description is built from the run's facts and the sink's settings, which is why the
    // writer must exist first. Begin puts it into the file, so no sidecar is needed.
    nlohmann::json described = Metadata(writer->facts_, writer->sink_);
    described["software"] = kSoftware;
    described["format"] = "h5";
    description = described.dump();
  }
  // Begin writes the file's head; every format but h5 passes an empty description here.
  writer->sink_.Begin(SecondsPerScan(writer->facts_), description);
  return writer;
}

void RecordingWriter::Take(std::span<const uint16_t> samples) {
  // Once a write has failed, later buffers are dropped without counting them against skip_.
  if (sink_.WriteFailed()) return;
  // skip_ counts down across buffers. With skip_ = 1500 and buffers of 1024 samples, the first
  // buffer is dropped whole (skip_ becomes 476), and the second passes on from its 477th sample.
  const std::size_t skip = std::min<uint64_t>(skip_, samples.size());
  skip_ -= skip;
  sink_.Take(samples.subspan(skip));
}

nlohmann::json RecordingWriter::Progress() const {
  return {{"file", name_},
          {"scans", sink_.Scans()},
          {"samples", sink_.Samples()},
          {"running", true},
          {"write_failed", sink_.WriteFailed()}};
}

nlohmann::json RecordingWriter::Finish(bool endedEarly) {
  sink_.Finish();
  bool failed = sink_.WriteFailed();
  // files_.data is null for h5, whose file the store holds. release hands the stream to fclose, so
  // the unique_ptr does not close it a second time.
  if (files_.data) {
    if (std::fflush(files_.data.get()) != 0) failed = true;
    if (std::fclose(files_.data.release()) != 0) failed = true;
  }
  if (files_.sidecar) {
    // The sidecar is written only here, at the end, so it carries the final scan and sample
    // counts.
    nlohmann::json sidecar = SidecarOf(facts_, sink_, name_, format_);
    sidecar["software"] = kSoftware;
    const std::string text = sidecar.dump(2) + "\n";
    std::FILE *file = files_.sidecar.release();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (std::fclose(file) != 0 || !written) {
      failed = true;
      directory_.Remove(name_ + ".json");  // a description is whole or absent
    }
  }
  nlohmann::json status{{"file", name_},
                        {"scans", sink_.Scans()},
                        {"samples", sink_.Samples()},
                        {"running", false},
                        {"write_failed", failed}};
  // ended_early appears only when it is true.
  if (endedEarly) status["ended_early"] = true;
  return status;
}

}  // namespace mirbax::tool::serve
