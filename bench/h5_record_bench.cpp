// Recording 1 M samples/s (16 channels, 62500 scans/s) in volts to an HDF5
// file against an npy file, through the tool's own writer (SampleSink) and
// its HDF5 recording: the CPU and the bytes each second of data costs, for
// chunk sizes and compression levels.  Each iteration records one second
// of data in buffers of 50 ms, as the board's stream delivers them at that
// rate.  An h5 file is flushed after every buffer (20 flushes a second of
// data, ten times what the tool does: an upper bound).
//
// Counters: bytes_per_data_s, the file's bytes for each second of data;
// cpu_per_data_s (the benchmark's CPU time) is the share of one core a
// live run of this rate needs for its file.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "adc_block.h"
#include "h5_recording.h"
#include "sample_sink.h"

extern "C" bool mirbax_tool_create_h5(const std::string &path,
                                      const mirbax::tool::H5Settings &settings,
                                      std::unique_ptr<mirbax::tool::ScanStore> &store,
                                      std::string &error);

namespace {

using mirbax::tool::OutputFormat;
using mirbax::tool::SampleSink;
using mirbax::tool::ScanLayout;
using mirbax::tool::Values;

constexpr uint32_t kChannels = 16;
constexpr uint32_t kScansPerSecond = 62500;
constexpr uint32_t kBuffersPerSecond = 20;

std::string ScratchFile(const char *name) {
  const char *directory = std::getenv("MIRBAX_BENCH_DIR");
  return std::string(directory && *directory ? directory : "/tmp") + "/mirbax-bench-" +
         std::to_string(getpid()) + "-" + name;
}

uint64_t FileBytes(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? uint64_t(status.st_size) : 0;
}

// One second of a sine of 50 Hz on each channel with noise in its low 4
// bits, as 16-bit counts: compression finds what it would in a real signal.
std::vector<uint16_t> SecondOfCounts() {
  std::vector<uint16_t> counts(std::size_t(kScansPerSecond) * kChannels);
  std::minstd_rand noise(1);
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const double phase = 2 * std::numbers::pi * 50 * double(i / kChannels) / kScansPerSecond;
    counts[i] = uint16_t(32768 + 12000 * std::sin(phase + double(i % kChannels)) + noise() % 16);
  }
  return counts;
}

void Feed(benchmark::State &state, SampleSink &sink, const std::vector<uint16_t> &second) {
  const std::size_t perBuffer = second.size() / kBuffersPerSecond;
  for (auto _ : state)
    for (uint32_t b = 0; b < kBuffersPerSecond; ++b)
      sink.Take(std::span<const uint16_t>(second).subspan(b * perBuffer, perBuffer));
}

void Report(benchmark::State &state, const std::string &path, const SampleSink &sink) {
  if (sink.WriteFailed()) state.SkipWithError("the write failed");
  state.counters["bytes_per_data_s"] = double(FileBytes(path)) / double(state.iterations());
  state.counters["samples_per_s"] =
      benchmark::Counter(double(state.iterations()) * kScansPerSecond * kChannels,
                         benchmark::Counter::kIsRate);
}

void BM_Npy(benchmark::State &state) {
  const std::string path = ScratchFile("run.npy");
  std::FILE *file = std::fopen(path.c_str(), "wb");
  const std::vector<uint16_t> second = SecondOfCounts();
  SampleSink sink(file, OutputFormat::Npy, Values::Volts, ScanLayout::Range(0, kChannels - 1), 0,
                  false, false);
  sink.Begin(std::nullopt);
  Feed(state, sink, second);
  sink.Finish();
  std::fclose(file);
  Report(state, path, sink);
  std::remove(path.c_str());
}
BENCHMARK(BM_Npy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arguments: the chunk's bytes (KiB), the gzip level (0: none).
void BM_H5(benchmark::State &state) {
  const std::string path = ScratchFile("run.h5");
  mirbax::tool::H5Settings settings;
  settings.chunkBytes = uint64_t(state.range(0)) * 1024;
  settings.gzipLevel = uint32_t(state.range(1));
  settings.flushPeriod = std::chrono::milliseconds(0);
  std::unique_ptr<mirbax::tool::ScanStore> store;
  std::string error;
  if (!mirbax_tool_create_h5(path, settings, store, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::vector<uint16_t> second = SecondOfCounts();
  SampleSink sink(nullptr, OutputFormat::H5, Values::Volts, ScanLayout::Range(0, kChannels - 1), 0,
                  false, false);
  sink.StoreScansIn(store.get());
  sink.Begin(std::nullopt, "{\"values\": \"volts\"}");
  Feed(state, sink, second);
  sink.Finish();
  Report(state, path, sink);
  std::remove(path.c_str());
}
BENCHMARK(BM_H5)
    ->ArgNames({"chunk_KiB", "gzip"})
    ->ArgsProduct({{16, 64, 256, 1024}, {0}})
    ->ArgsProduct({{64}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
