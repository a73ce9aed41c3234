// mirbax acquire: a continuous acquisition to CSV, .npy, raw binary or HDF5, with a
// progress line, a final report, and optionally a plot.
//
// A finite run is exact: --scans N gives N rows, --duration S gives
// round(S x the scan rate made) rows.  --rate is scans per second; one
// counter tick starts each whole scan.
// Fast runs travel on the board's continuous stream, slow ones as
// board-clocked blocks (acquire_plan.h, acquire_blocks.h).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "acquire_metadata.h"
#include "acquire_plan.h"
#include "adc_block.h"
#include "board_facts.h"
#include "cli.h"
#include "h5_recording.h"
#include "library_api.h"
#include "picture_file.h"
#include "plot.h"
#include "result_text.h"
#include "sample_sink.h"
#include "shared/config_block.h"
#include "sim_boards.h"
#include "stop_signals.h"

namespace mirbax::tool {

namespace {

constexpr const char *kAcquireCommand = "acquire";
constexpr uint32_t kDefaultBufferBytes = 8192;
constexpr uint32_t kPoolBuffers = 16;
// Simulated boards deliver as fast as they are read unless paced; the tool
// paces them like a real board at this rate when --rate is not given.
constexpr double kSimulatedSamplesPerSecond = 100000;

constexpr const char *kAcquireHelp =
    "usage: mirbax acquire [-d N] [--channels A-B] [--range CODE] [--rate HZ]\n"
    "                      [--duration S | --scans N] [--output FILE]\n"
    "                      [--format csv|npy|raw|h5] [--gzip LEVEL] [--counts]\n"
    "                      [--plot FILE.png] [--plot-one-axis]\n"
    "                      [--buffer BYTES] [--progress] [--check-pattern]\n"
    "                      [--overwrite]\n\n"
    "Records scans of the analog inputs until the duration or scan count is\n"
    "reached, or until Ctrl-C (or SIGTERM, SIGHUP), and writes one row per\n"
    "scan: the volts of each channel (the mean of its conversions, by the\n"
    "range of the channel), or with --counts the board's 16-bit counts, one\n"
    "column per conversion.  CSV starts with the column names; with --rate a\n"
    "time_s column gives each scan's time from the first at the scan rate\n"
    "made.  npy is a numpy array (float64 volts, or uint16 counts), raw the\n"
    "same values as little-endian binary alone.  Every file gets the run's\n"
    "description as JSON in FILE.json beside it (board, serial number, start\n"
    "time, scan rate, channels, ranges, each channel's offset within its\n"
    "scan); a device or pipe gets none.  h5 is one HDF5 file instead: the\n"
    "volts in the dataset 'volts' (scans x channels), with --counts the counts\n"
    "too in 'counts', the description as attributes; it is flushed at least\n"
    "every second and can be read while it grows (h5py.File(FILE, 'r',\n"
    "libver='latest', swmr=True)).  At the end a report on standard error gives the scans recorded,\n"
    "the rates and the samples lost.  A finite run records exactly the scans\n"
    "asked for, or says how many it got and why.\n\n"
    "options:\n"
    "  --channels A-B    set the scan limits to channels A to B first (as scan)\n"
    "  --range CODE      set the range of every channel first: 0 0-10 V, 1 +-10 V,\n"
    "                    2 0-5 V, 3 +-5 V, 4 0-2 V, 5 +-2 V, 6 0-1 V, 7 +-1 V\n"
    "  --rate HZ         scans per second (each channel once per scan), paced by\n"
    "                    the on-board counters; a rate they cannot make is\n"
    "                    refused with the range they can, one they make only\n"
    "                    approximately (off by more than 0.1 %%) is warned of;\n"
    "                    default: the board's own pace\n"
    "  --duration S      record round(S x the rate made) scans (needs --rate)\n"
    "  --scans N         record N scans\n"
    "  --output FILE     write the scans to FILE ('-' or none: standard output);\n"
    "                    its extension gives the format: .csv/.txt, .npy,\n"
    "                    .raw/.bin/.dat, .h5/.hdf5 (none: csv); other extensions\n"
    "                    are refused\n"
    "  --format F        csv, npy, raw (binary) or h5: overrides the extension\n"
    "  --gzip LEVEL      h5: compress the datasets (byte shuffle, then gzip at\n"
    "                    LEVEL 1-9); default: none\n"
    "  --counts          write counts instead of volts\n"
    "  --plot FILE.png   draw the channels, one panel each over a shared time axis\n"
    "                    (a long run whole: the lowest and highest value of each\n"
    "                    pixel column); .png, .jpg or .pdf, checked before the run\n"
    "  --plot-one-axis   draw every channel on one axis, with a legend\n"
    "  --buffer BYTES    bytes per transfer of the stream, a multiple of 512\n"
    "                    (default: what the board fills in 50 ms, at least 512)\n"
    "  --progress        show the progress line even when stderr is no terminal\n"
    "                    (it shows by itself when stderr is a terminal)\n"
    "  --check-pattern   the samples are a running count (simulated boards are\n"
    "                    set to send one): count the samples lost in its gaps\n"
    "  --overwrite       replace FILE (and FILE.json) when they exist; without\n"
    "                    it an existing file is refused\n"
    "%s\n"
    "exit code 0: the run is complete, or Ctrl-C (SIGINT) stopped it; 3: it\n"
    "ended short (the board stopped, a failure) or samples were lost; 5:\n"
    "writing the file or its description failed, or the reader of standard\n"
    "output went away (the file keeps every whole row written); 129 or\n"
    "143: SIGHUP or SIGTERM stopped it (the file is complete up to there).\n";

// What the callback and the waiting command share.  The library's callback
// carries a 32-bit context, too small for a pointer: the one acquisition of
// the process is found here instead.
struct Acquisition {
  explicit Acquisition(SampleSink sink) : sink(std::move(sink)) {}
  std::mutex mutex;
  std::condition_variable changed;
  SampleSink sink;
  bool streamEnded = false;
  uint64_t insertedBuffers = 0;
};
Acquisition *current = nullptr;

constexpr uint32_t kFlagEndStream = 2;
constexpr uint32_t kFlagInserted = 4;

void OnBuffer(uint16_t *pBuf, uint32_t BufSize, uint32_t Flags, uint32_t) {
  Acquisition &acquisition = *current;
  std::lock_guard lock(acquisition.mutex);
  if (Flags & kFlagInserted) ++acquisition.insertedBuffers;
  if (pBuf && BufSize >= 2) acquisition.sink.Take(std::span<const uint16_t>(pBuf, BufSize / 2));
  if (Flags & kFlagEndStream) acquisition.streamEnded = true;
  acquisition.changed.notify_all();
}

struct Settings {
  std::optional<double> rate;      // scans per second
  std::optional<double> duration;
  std::optional<uint64_t> scans;
  std::string output = "-";
  OutputFormat format = OutputFormat::Csv;
  std::optional<std::string> plot;
  bool plotOneAxis = false;
  std::optional<uint32_t> bufferBytes;
  std::optional<std::pair<uint32_t, uint32_t>> channels;
  std::string channelsText;  // as given
  std::optional<uint8_t> range;
  Values values = Values::Volts;
  bool progress = false;
  bool checkPattern = false;
  bool overwrite = false;
  H5Settings h5;
};

// The duration or scan count as written; what they mean for the run is the
// plan's to say (acquire_plan.h).
std::optional<std::string> ParseCount(const Arguments &arguments, Settings &settings) {
  if (const auto samples = arguments.Value("samples"))
    return "--samples is gone (it counted conversions): give --scans N for N scans, one row each";
  if (const auto duration = arguments.Value("duration")) {
    settings.duration = ParseReal(*duration);
    if (!settings.duration) return "bad --duration '" + *duration + "': want seconds > 0";
  }
  if (const auto scans = arguments.Value("scans")) {
    const auto count = ParseNumber(*scans, 0, uint64_t(1) << 48);
    if (!count) return "bad --scans '" + *scans + "': want 1 to 281474976710656 scans";
    settings.scans = *count;
  }
  return std::nullopt;
}

std::optional<std::string> ParseH5Settings(const Arguments &arguments, Settings &settings) {
  if (const auto level = arguments.Value("gzip")) {
    const auto parsed = ParseNumber(*level, 1, 9);
    if (!parsed) return "bad --gzip '" + *level + "': want a level 1-9";
    if (settings.format != OutputFormat::H5) return "--gzip is for h5 files";
    settings.h5.gzipLevel = uint32_t(*parsed);
  }
  if (settings.format != OutputFormat::H5) return std::nullopt;
  if (settings.output == "-")
    return "h5 needs a file (HDF5 writes it in place as it grows): give --output FILE.h5";
  if (!H5Available())
    return "h5 is not available: this mirbax has no HDF5 module (it needs libhdf5)";
  return std::nullopt;
}

std::optional<std::string> ParseSettings(const Arguments &arguments, Settings &settings) {
  if (const auto rate = arguments.Value("rate")) {
    settings.rate = ParseReal(*rate);
    if (!settings.rate) return "bad --rate '" + *rate + "': want scans per second > 0";
  }
  if (auto error = ParseCount(arguments, settings)) return error;
  if (const auto buffer = arguments.Value("buffer")) {
    // The library refuses other sizes (1784); a size of 0 would spin.
    const auto bytes = ParseNumber(*buffer, 512, 1u << 24);
    if (!bytes || *bytes % 512 != 0)
      return "bad --buffer '" + *buffer + "': want a multiple of 512, 512 to 16777216 bytes";
    settings.bufferBytes = uint32_t(*bytes);
  }
  if (const auto channels = arguments.Value("channels")) {
    settings.channels = ParseChannelRange(*channels);
    settings.channelsText = *channels;
    if (!settings.channels) return "bad --channels '" + *channels + "': want A-B";
  }
  if (const auto range = arguments.Value("range")) {
    const auto code = ParseNumber(*range, 0, 7);
    if (!code) return "bad --range '" + *range + "': want a range code 0-7";
    settings.range = uint8_t(*code);
  }
  if (arguments.Has("counts")) settings.values = Values::Counts;
  settings.output = arguments.Value("output").value_or("-");
  if (const auto format = arguments.Value("format")) {
    const auto named = FormatNamed(*format);
    if (!named) return "bad --format '" + *format + "': want csv, npy, raw or h5";
    settings.format = *named;
  } else if (const auto inferred = FormatOfPath(settings.output)) {
    settings.format = *inferred;
  } else {
    return "cannot tell the format of '" + settings.output +
           "' from its extension: use .csv, .npy, .raw, .h5 or --format";
  }
  if (auto error = ParseH5Settings(arguments, settings)) return error;
  if (settings.format == OutputFormat::Npy && settings.output == "-")
    return "npy needs a file (it is completed at the end): give --output FILE.npy";
  settings.plot = arguments.Value("plot");
  if (settings.plot && !PlotAvailable())
    return "--plot is not available: this mirbax has no plot module (it needs Qt 6 Gui)";
  settings.plotOneAxis = arguments.Has("plot-one-axis");
  if (settings.plotOneAxis && !settings.plot) return "--plot-one-axis needs --plot FILE";
  if (std::string error; settings.plot && !CheckPlotPath(*settings.plot, error)) return error;
  settings.progress = arguments.Has("progress") || isatty(STDERR_FILENO);
  settings.checkPattern = arguments.Has("check-pattern");
  settings.overwrite = arguments.Has("overwrite");
  if (!arguments.Words().empty()) return "unexpected argument '" + arguments.Words()[0] + "'";
  return std::nullopt;
}

// Simulated boards keep the programmed clocks in real time when a rate is
// asked for, and otherwise send at a fixed pace; for --check-pattern they
// send a running count.
void PrepareSimulatedBoards(const Settings &settings) {
  if (!Simulated()) return;
  for (uint32_t board : SimulatedBoards()) {
    if (settings.rate) Api().MIRBAXSIM_SetOption(board, "pacing", 1);
    else Api().MIRBAXSIM_SetOption(board, "sample_rate", uint64_t(kSimulatedSamplesPerSecond));
    if (settings.checkPattern) Api().MIRBAXSIM_SetOption(board, "adc_pattern", 1);
  }
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// How the run went, for the report and the exit code.
struct Outcome {
  uint32_t ioStatus = 0;          // the stream's failure, or 0
  uint32_t failedCode = 0;        // a library call that failed during the run
  std::string failedFunction;
  int stopSignal = 0;             // the signal that stopped it, or 0
  double seconds = 0;
};

// The progress line: scans, elapsed time, rate, and the time left when
// the end is known.
void ShowProgress(uint64_t scans, uint64_t target, std::optional<double> rate, double elapsed) {
  const double achieved = elapsed > 0 ? scans / elapsed : 0.0;
  std::fprintf(stderr, "\r%12llu scans  %7.1f s elapsed  %10.1f scans/s",
               (unsigned long long)scans, elapsed, achieved);
  if (target && rate) std::fprintf(stderr, "  %7.1f s left ", double(target - std::min(scans, target)) / *rate);
  else std::fputs("  (Ctrl-C ends) ", stderr);
}

bool ShouldStop(const SampleSink &sink) {
  return sink.Full() || sink.WriteFailed() || StopSignals::Received() != 0;
}

// The stream: waits until the count is reached, the stream ends, a write
// fails or a stop signal comes, showing the progress line meanwhile.
void WaitForTheEnd(Acquisition &acquisition, const Settings &settings, uint64_t target,
                   std::optional<double> scanRate, Clock::time_point start) {
  constexpr auto kProgressPeriod = std::chrono::milliseconds(200);
  std::unique_lock lock(acquisition.mutex);
  std::optional<Clock::time_point> shown;
  for (;;) {
    const Clock::time_point now = Clock::now();
    const bool done = acquisition.streamEnded || ShouldStop(acquisition.sink);
    if (settings.progress && (done || !shown || now - *shown >= kProgressPeriod)) {
      ShowProgress(acquisition.sink.Scans(), target, scanRate, Seconds(now - start));
      shown = now;
    }
    if (done) break;
    acquisition.sink.Poll();
    acquisition.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  if (settings.progress) std::fputc('\n', stderr);
}

uint32_t StartStream(uint32_t entry, const Settings &settings, const RunPlan &plan,
                     RunFacts &facts) {
  const uint32_t bytes =
      settings.bufferBytes.value_or(plan.rateMade ? plan.bufferBytes : kDefaultBufferBytes);
  if (!plan.rateMade)
    return ADC_BulkContinuousCallbackStart(entry, bytes, kPoolBuffers, 0, OnBuffer);
  // One tick a scan: the clock runs at the scan rate.
  double clockHz = *plan.rateMade;
  const uint32_t result =
      ADC_BulkContinuousCallbackStartClocked(entry, bytes, kPoolBuffers, 0, OnBuffer, &clockHz);
  if (result == 0) {
    facts.clockHz = clockHz;
    facts.scanRate = clockHz;
  }
  return result;
}

// An h5 file's description, which it holds from its start; the other
// formats have theirs in the sidecar at the end.
std::string H5Description(const RunFacts &facts, const SampleSink &sink, const Settings &settings) {
  if (settings.format != OutputFormat::H5) return std::string();
  nlohmann::json description = Metadata(facts, sink);
  description["format"] = "h5";
  return description.dump();
}

// The run on the continuous stream.
void RunStream(Acquisition &acquisition, const BoardFacts &board, const Settings &settings,
               const RunPlan &plan, RunFacts &facts, Outcome &outcome) {
  const Clock::time_point start = Clock::now();
  if (const uint32_t result = StartStream(board.entry, settings, plan, facts)) {
    outcome.failedCode = result;
    outcome.failedFunction = settings.rate ? "ADC_BulkContinuousCallbackStartClocked"
                                           : "ADC_BulkContinuousCallbackStart";
    return;
  }
  {
    // The rate the library set is known now: the file can begin.  The
    // sink has held what came meanwhile.
    std::lock_guard lock(acquisition.mutex);
    acquisition.sink.Begin(SecondsPerScan(facts), H5Description(facts, acquisition.sink, settings));
  }
  WaitForTheEnd(acquisition, settings, plan.scans, facts.scanRate, start);
  // The end delivers everything acquired before it; the sink keeps the
  // scans asked for.
  const uint32_t ended = ADC_BulkContinuousEnd(board.entry, &outcome.ioStatus);
  outcome.seconds = Seconds(Clock::now() - start);
  if (ended != 0 && outcome.failedCode == 0) {
    outcome.failedCode = ended;
    outcome.failedFunction = "ADC_BulkContinuousEnd";
  }
}

std::string RateText(double hz) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", hz);
  return text;
}

// The report on standard error, and the exit code.
int Report(Acquisition &acquisition, const Settings &settings, const RunFacts &facts,
           uint64_t target, const Outcome &outcome) {
  const SampleSink &sink = acquisition.sink;
  const uint64_t scans = sink.Scans();
  std::fprintf(stderr, "acquired %llu scans", (unsigned long long)scans);
  if (target) std::fprintf(stderr, " of %llu asked", (unsigned long long)target);
  std::fprintf(stderr, " in %.3f s", outcome.seconds);
  if (facts.scanRate)
    std::fprintf(stderr, " at %s scans/s (%s conversions/s)", RateText(*facts.scanRate).c_str(),
                 RateText(*facts.scanRate * facts.layout.SamplesPerScan()).c_str());
  std::fputc('\n', stderr);
  if (facts.paddedFrom)
    std::fprintf(stderr,
                 "each channel was converted %u times a scan (the mean is written) so that "
                 "each scan came promptly; the board's oversample is restored\n",
                 facts.layout.conversionsPerChannel);
  int exit = kExitOk;
  if (settings.checkPattern) {
    std::fprintf(stderr, "samples lost: %llu (gaps in the running count)\n",
                 (unsigned long long)sink.Lost());
    if (sink.Lost() != 0) exit = kExitDataLost;
  } else {
    std::fprintf(stderr, "samples lost: none on the host (the pool grew by %llu buffers); "
                         "--check-pattern counts the board's\n",
                 (unsigned long long)acquisition.insertedBuffers);
  }
  const bool shortRun = target != 0 && scans < target;
  if (sink.WriteFailed()) {
    std::fprintf(stderr,
                 "mirbax acquire: writing '%s' failed: %s; it holds the %llu whole rows "
                 "written before\n",
                 settings.output.c_str(), std::strerror(sink.WriteError()),
                 (unsigned long long)sink.RowsWritten());
    return kExitWriteFailed;
  }
  if (outcome.failedCode != 0) {
    std::fprintf(stderr, "mirbax acquire: %s: %s\n", outcome.failedFunction.c_str(),
                 ResultText(outcome.failedCode).c_str());
    return kExitLibraryError;
  }
  if (outcome.ioStatus != 0) {
    std::fprintf(stderr, "the run ended short after %llu scans: the board's stream failed: %s\n",
                 (unsigned long long)scans, ResultText(outcome.ioStatus).c_str());
    return kExitDataLost;
  }
  if (outcome.stopSignal != 0) {
    std::fprintf(stderr, "stopped by %s after %llu scans\n", SignalName(outcome.stopSignal),
                 (unsigned long long)scans);
    return outcome.stopSignal == SIGINT ? exit : 128 + outcome.stopSignal;
  }
  if (shortRun) {
    std::fprintf(stderr, "the run ended short: %llu of %llu scans: the board stopped sending\n",
                 (unsigned long long)scans, (unsigned long long)target);
    return kExitDataLost;
  }
  return exit;
}

// The board's name and serial number for the file's description.
void DescribeBoard(const BoardFacts &board, RunFacts &facts) {
  char name[64] = {};
  uint32_t nameSize = sizeof name - 1;
  if (QueryDeviceInfo(board.entry, nullptr, &nameSize, name, nullptr, nullptr) == 0)
    facts.model.assign(name, std::min<uint32_t>(nameSize, sizeof name - 1));
  uint64_t serial = 0;
  if (GetDeviceSerialNumber(board.entry, &serial) == 0) facts.serial = serial;
  facts.pid = board.pid;
}

// The scan limits and ranges asked for, then the layout the board has.
int SetUpInputs(const BoardFacts &board, const Settings &settings, ScanLayout &layout) {
  if (const auto none = RefuseAnalogInputs(board)) return UsageFailure(kAcquireCommand, *none);
  if (settings.channels)
    if (const auto refusal =
            RefuseChannels(board, "--channels " + settings.channelsText, settings.channels->first,
                           settings.channels->second))
      return UsageFailure(kAcquireCommand, *refusal);
  if (settings.channels)
    if (const uint32_t result =
            ADC_SetScanLimits(board.entry, settings.channels->first, settings.channels->second))
      return LibraryFailure(kAcquireCommand, "ADC_SetScanLimits", result);
  if (settings.range) {
    uint8_t codes[16];
    std::fill(std::begin(codes), std::end(codes), *settings.range);
    if (const uint32_t result = ADC_RangeAll(board.entry, codes, 0))
      return LibraryFailure(kAcquireCommand, "ADC_RangeAll", result);
  }
  if (const uint32_t result = ReadScanLayout(board.entry, board.pid, layout))
    return LibraryFailure(kAcquireCommand, "ADC_GetConfig", result);
  return kExitOk;
}

// The run the request makes on this board (acquire_plan.h).
RunPlan PlanOf(const Settings &settings, const ScanLayout &layout) {
  RunRequest request;
  request.rate = settings.rate;
  request.seconds = settings.duration;
  request.scans = settings.scans;
  request.channels = layout.Channels();
  request.conversions = layout.conversionsPerChannel;
  request.dioStream = layout.dioStream;
  return PlanRun(request);
}

// A paced run sets the board's block for the plan: the counters start one
// whole scan per tick (whatever start mode another command left), and a
// slow run converts each channel as often as the plan pads it.  The
// board's block is kept to be given back after the run.
int SetUpBlock(const BoardFacts &board, const RunPlan &plan, RunFacts &facts,
               std::vector<uint8_t> &savedBlock) {
  if (!plan.rateMade || facts.layout.dioStream) return kExitOk;
  uint8_t block[32] = {};
  uint32_t size = sizeof block;
  if (const uint32_t result = ADC_GetConfig(board.entry, block, &size))
    return LibraryFailure(kAcquireCommand, "ADC_GetConfig", result);
  size = std::min<uint32_t>(size, sizeof block);
  savedBlock.assign(block, block + size);
  SetPacedScan(block, size, plan.conversions);
  if (const uint32_t result = ADC_SetConfig(board.entry, block, &size)) {
    savedBlock.clear();
    return LibraryFailure(kAcquireCommand, "ADC_SetConfig", result);
  }
  facts.paddedFrom = plan.paddedFrom;
  facts.layout.conversionsPerChannel = plan.conversions;
  facts.layout.wholeScanPerTick = true;
  facts.channelOffsets = plan.channelOffsets;
  return kExitOk;
}

// Gives the board back the block it had before the run.
void RestoreBlock(uint32_t entry, std::vector<uint8_t> &savedBlock) {
  if (savedBlock.empty()) return;
  uint32_t size = uint32_t(savedBlock.size());
  if (const uint32_t result = ADC_SetConfig(entry, savedBlock.data(), &size))
    std::fprintf(stderr, "mirbax acquire: giving the board its configuration block back failed: %s\n",
                 ResultText(result).c_str());
  savedBlock.clear();
}

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE *)>;

bool IsRegularFile(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// Opens --output: a new file, or an existing one only with --overwrite (its
// description beside it too); a device or a pipe (/dev/null, a FIFO) is
// written as it is.  The reason when it cannot.
std::optional<std::string> OpenOutput(const Settings &settings, FilePointer &file) {
  const std::string &path = settings.output;
  const std::string sidecar = path + ".json";
  // A device or a pipe gets no description, so what lies beside it stays.
  struct stat status {};
  const bool device = stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  if (!settings.overwrite) {
    for (const std::string &existing : {path, sidecar})
      if (IsRegularFile(existing) && !(device && existing == sidecar))
        return "'" + existing + "' exists: give --overwrite to replace it";
  }
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST)
    fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | (IsRegularFile(path) ? O_TRUNC : 0));
  if (fd < 0) return "cannot write '" + path + "': " + std::strerror(errno);
  file.reset(fdopen(fd, "wb"));
  if (!file) {
    close(fd);
    return "cannot write '" + path + "': " + std::strerror(errno);
  }
  return std::nullopt;
}

// An h5 file: an existing file is kept unless --overwrite, and only a
// regular file can be one (h5_recording.h).
std::optional<std::string> OpenH5Output(const Settings &settings, std::unique_ptr<ScanStore> &store) {
  if (!settings.overwrite && IsRegularFile(settings.output))
    return "'" + settings.output + "' exists: give --overwrite to replace it";
  std::string error;
  store = CreateH5Recording(settings.output, settings.h5, error);
  if (!store) return error;
  return std::nullopt;
}

// Writes FILE.json beside a regular file, whole or not at all; nothing
// beside a device or a pipe.  False when it could not be written.
bool WriteSidecar(const RunFacts &facts, const SampleSink &sink, const Settings &settings,
                  bool regularFile) {
  if (settings.output == "-") return true;
  if (!regularFile) {
    std::fprintf(stderr, "mirbax acquire: no description written: '%s' is not a regular file\n",
                 settings.output.c_str());
    return true;
  }
  const std::string path = settings.output + ".json";
  const std::string text = SidecarOf(facts, sink, settings.output, settings.format).dump(2) + "\n";
  int error = 0;
  if (WriteWholeFile(path, text, error)) return true;
  std::fprintf(stderr, "mirbax acquire: cannot write '%s': %s; no description is left beside the "
                       "file\n",
               path.c_str(), std::strerror(error));
  return false;
}

int WritePlotOf(const Acquisition &acquisition, const Settings &settings, const RunFacts &facts,
                double seconds) {
  std::string error;
  const std::optional<double> period = SecondsPerScan(facts);
  const double scansPerSecond =
      period ? 1 / *period : seconds > 0 ? acquisition.sink.Scans() / seconds : 0;
  if (!WritePlot(*settings.plot, acquisition.sink.PlotData(),
                 settings.values == Values::Volts ? "V" : "counts", scansPerSecond,
                 settings.plotOneAxis, error)) {
    std::fprintf(stderr, "mirbax acquire: %s\n", error.c_str());
    return kExitLibraryError;
  }
  std::fprintf(stderr, "plot written to %s\n", settings.plot->c_str());
  return kExitOk;
}

}  // namespace

int AcquireCommand(const std::vector<std::string> &args) {
  // First of all: a stop signal from now on completes the file.
  const StopSignals signals;
  const Arguments arguments(args, {"rate", "duration", "scans", "samples", "output", "format",
                                   "plot", "buffer", "channels", "range", "gzip"},
                            {"progress", "check-pattern", "counts", "plot-one-axis", "overwrite"});
  char help[8192];
  std::snprintf(help, sizeof help, kAcquireHelp, kDeviceHelp);
  uint32_t device = 0;
  if (const auto exit = Prologue(kAcquireCommand, arguments, help, device)) return *exit;
  Settings settings;
  if (const auto error = ParseSettings(arguments, settings)) return UsageFailure(kAcquireCommand, *error);
  BoardFacts board;
  std::string function;
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure(kAcquireCommand, device, function, result);
  RunFacts facts;
  if (const int exit = SetUpInputs(board, settings, facts.layout)) return exit;
  const RunPlan plan = PlanOf(settings, facts.layout);
  if (plan.refusal) return UsageFailure(kAcquireCommand, *plan.refusal);
  const uint64_t target = plan.scans;
  facts.requestedScanRate = settings.rate;
  DescribeBoard(board, facts);

  std::FILE *out = stdout;
  FilePointer file(nullptr, std::fclose);
  bool regularFile = false;
  std::unique_ptr<ScanStore> store;
  if (settings.format == OutputFormat::H5) {
    if (const auto error = OpenH5Output(settings, store)) return UsageFailure(kAcquireCommand, *error);
    out = nullptr;
  } else if (settings.output != "-") {
    if (const auto error = OpenOutput(settings, file)) return UsageFailure(kAcquireCommand, *error);
    out = file.get();
    struct stat status {};
    regularFile = fstat(fileno(out), &status) == 0 && S_ISREG(status.st_mode);
  } else if (settings.format != OutputFormat::Csv && isatty(STDOUT_FILENO)) {
    return UsageFailure(kAcquireCommand, "binary samples to a terminal: give --output FILE");
  }
  // Told before the run, not with the final report.
  if (plan.warning) std::fprintf(stderr, "mirbax acquire: warning: %s\n", plan.warning->c_str());
  std::vector<uint8_t> savedBlock;
  if (const int exit = SetUpBlock(board, plan, facts, savedBlock)) return exit;
  std::fflush(stdout);  // the sink writes through the descriptor from now on
  Acquisition acquisition(SampleSink(out, settings.format, settings.values, facts.layout, target,
                                     settings.checkPattern, settings.plot.has_value()));
  acquisition.sink.StoreScansIn(store.get());
  current = &acquisition;
  PrepareSimulatedBoards(settings);

  facts.start = std::chrono::system_clock::now();
  Outcome outcome;
  RunStream(acquisition, board, settings, plan, facts, outcome);
  // The workers have ended: nothing touches the acquisition any more.
  RestoreBlock(board.entry, savedBlock);
  outcome.stopSignal = StopSignals::Received();
  acquisition.sink.Finish();
  // The close is checked: a file system may report a failed write there.
  const bool closeFailed = file && std::fclose(file.release()) != 0;
  const int closeError = errno;
  int exit = Report(acquisition, settings, facts, target, outcome);
  if (closeFailed) {
    std::fprintf(stderr, "mirbax acquire: closing '%s' failed: %s\n", settings.output.c_str(),
                 std::strerror(closeError));
    exit = kExitWriteFailed;
  }
  // An h5 file describes itself: no sidecar.
  if (settings.format != OutputFormat::H5 &&
      !WriteSidecar(facts, acquisition.sink, settings, regularFile) && exit == kExitOk)
    exit = kExitWriteFailed;
  if (settings.plot && WritePlotOf(acquisition, settings, facts, outcome.seconds) != kExitOk &&
      exit == kExitOk)
    exit = kExitLibraryError;
  return exit;
}

}  // namespace mirbax::tool
