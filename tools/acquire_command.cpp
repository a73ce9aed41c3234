// mirbax acquire: a continuous acquisition to CSV, .npy or raw binary, with a
// progress line, a final report, and optionally a plot.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "acquire_metadata.h"
#include "adc_block.h"
#include "board_facts.h"
#include "cli.h"
#include "library_api.h"
#include "picture_file.h"
#include "plot.h"
#include "result_text.h"
#include "sample_sink.h"
#include "sim_boards.h"

namespace mirbax::tool {

namespace {

constexpr const char *kCommand = "acquire";
constexpr uint32_t kDefaultBufferBytes = 8192;
constexpr uint32_t kPoolBuffers = 16;
// Simulated boards deliver as fast as they are read unless paced; the tool
// paces them like a real board at this rate when --rate is not given.
constexpr double kSimulatedSamplesPerSecond = 100000;

constexpr const char *kHelp =
    "usage: mirbax acquire [-d N] [--channels A-B] [--range CODE] [--rate HZ]\n"
    "                      [--duration S | --samples N] [--output FILE]\n"
    "                      [--format csv|npy|raw] [--counts] [--plot FILE.png]\n"
    "                      [--plot-one-axis]\n"
    "                      [--buffer BYTES] [--progress] [--check-pattern]\n\n"
    "Streams analog samples from the board until the duration or sample count\n"
    "is reached, or until Ctrl-C, and writes one row per scan: the volts of\n"
    "each channel (the mean of its conversions, by the range of the channel),\n"
    "or with --counts the board's 16-bit counts, one column per conversion.\n"
    "CSV starts with a '#' line holding the run's description as JSON (board,\n"
    "serial number, start time, clock, channels, ranges), then the column\n"
    "names; with --rate a time_s column gives each scan's time from the first\n"
    "at the programmed clock.  npy is a numpy array (float64 volts, or uint16\n"
    "counts), raw the same values as little-endian binary alone; both get the\n"
    "description in FILE.json beside them.  At the end a report on standard\n"
    "error gives the samples taken, the rate achieved and the samples lost.\n\n"
    "options:\n"
    "  --channels A-B    set the scan limits to channels A to B first (as scan)\n"
    "  --range CODE      set the range of every channel first: 0 0-10 V, 1 +-10 V,\n"
    "                    2 0-5 V, 3 +-5 V, 4 0-2 V, 5 +-2 V, 6 0-1 V, 7 +-1 V\n"
    "  --rate HZ         pace the conversions by the on-board counters at HZ\n"
    "                    (the rate set is reported); default: the board's own pace\n"
    "  --duration S      stop after S seconds\n"
    "  --samples N       stop after N samples\n"
    "  --output FILE     write the scans to FILE ('-' or none: standard output);\n"
    "                    its extension gives the format: .csv/.txt, .npy,\n"
    "                    .raw/.bin/.dat (none: csv); other extensions are refused\n"
    "  --format F        csv, npy or raw (binary): overrides the extension\n"
    "  --counts          write counts instead of volts\n"
    "  --plot FILE.png   draw the channels, one panel each over a shared time axis\n"
    "                    (a long run whole: the lowest and highest value of each\n"
    "                    pixel column); .png, .jpg or .pdf, checked before the run\n"
    "  --plot-one-axis   draw every channel on one axis, with a legend\n"
    "  --buffer BYTES    bytes per transfer, a multiple of 512 (default 8192)\n"
    "  --progress        show the progress line even when stderr is no terminal\n"
    "                    (it shows by itself when stderr is a terminal)\n"
    "  --check-pattern   the samples are a running count (simulated boards are\n"
    "                    set to send one): count the samples lost in its gaps\n"
    "%s\n"
    "exit code 3: samples were lost, or the stream ended with an error.\n";

volatile std::sig_atomic_t interrupted = 0;
void OnInterrupt(int) { interrupted = 1; }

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
  std::optional<double> rate;
  std::optional<double> duration;
  uint64_t samples = 0;
  std::string output = "-";
  OutputFormat format = OutputFormat::Csv;
  std::optional<std::string> plot;
  bool plotOneAxis = false;
  uint32_t bufferBytes = kDefaultBufferBytes;
  std::optional<std::pair<uint32_t, uint32_t>> channels;
  std::optional<uint8_t> range;
  Values values = Values::Volts;
  bool progress = false;
  bool checkPattern = false;
};

std::optional<std::string> ParseSettings(const Arguments &arguments, Settings &settings) {
  if (const auto rate = arguments.Value("rate")) {
    settings.rate = ParseReal(*rate);
    if (!settings.rate || *settings.rate <= 0) return "bad --rate '" + *rate + "': want Hz > 0";
  }
  if (const auto duration = arguments.Value("duration")) {
    settings.duration = ParseReal(*duration);
    if (!settings.duration || *settings.duration <= 0)
      return "bad --duration '" + *duration + "': want seconds > 0";
  }
  if (const auto samples = arguments.Value("samples")) {
    const auto count = ParseNumber(*samples, 1, uint64_t(1) << 48);
    if (!count) return "bad --samples '" + *samples + "'";
    settings.samples = *count;
  }
  if (const auto buffer = arguments.Value("buffer")) {
    // The library refuses other sizes (1784); a size of 0 would spin.
    const auto bytes = ParseNumber(*buffer, 512, 1u << 24);
    if (!bytes) return "bad --buffer '" + *buffer + "': want 512 to 16777216 bytes";
    settings.bufferBytes = uint32_t(*bytes);
  }
  if (const auto channels = arguments.Value("channels")) {
    settings.channels = ParseChannelRange(*channels);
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
    if (!named) return "bad --format '" + *format + "': want csv, npy or raw";
    settings.format = *named;
  } else if (const auto inferred = FormatOfPath(settings.output)) {
    settings.format = *inferred;
  } else {
    return "cannot tell the format of '" + settings.output +
           "' from its extension: use .csv, .npy, .raw or --format";
  }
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
  if (!arguments.Words().empty()) return "unexpected argument '" + arguments.Words()[0] + "'";
  return std::nullopt;
}

// Simulated boards are paced in real time and, for --check-pattern, send a
// running count.
void PrepareSimulatedBoards(const Settings &settings) {
  if (!Simulated()) return;
  for (uint32_t board : SimulatedBoards()) {
    Api().MIRBAXSIM_SetOption(board, "sample_rate",
                              uint64_t(settings.rate.value_or(kSimulatedSamplesPerSecond)));
    if (settings.checkPattern) Api().MIRBAXSIM_SetOption(board, "adc_pattern", 1);
  }
}

uint32_t Start(uint32_t entry, const Settings &settings, double &clockHz) {
  if (!settings.rate)
    return ADC_BulkContinuousCallbackStart(entry, settings.bufferBytes, kPoolBuffers, 0, OnBuffer);
  clockHz = *settings.rate;
  return ADC_BulkContinuousCallbackStartClocked(entry, settings.bufferBytes, kPoolBuffers, 0,
                                                OnBuffer, &clockHz);
}

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The progress line: samples, elapsed time, rate, and the time left when
// the end is known (a duration, or a sample count at the rate so far).
void ShowProgress(const Settings &settings, uint64_t samples, double elapsed) {
  const double rate = elapsed > 0 ? samples / elapsed : 0.0;
  std::optional<double> left;
  if (settings.duration) left = std::max(0.0, *settings.duration - elapsed);
  else if (settings.samples && rate > 0) left = double(settings.samples - samples) / rate;
  std::fprintf(stderr, "\r%12llu samples  %7.1f s elapsed  %10.0f samples/s",
               (unsigned long long)samples, elapsed, rate);
  if (left) std::fprintf(stderr, "  %7.1f s left ", *left);
  else std::fputs("  (Ctrl-C ends) ", stderr);
}

// Waits until the duration or sample count is reached, the stream ends or
// the user interrupts, showing the progress line meanwhile.  Every buffer
// wakes the wait; the line is redrawn a few times a second only.
void WaitForTheEnd(Acquisition &acquisition, const Settings &settings, Clock::time_point start) {
  constexpr auto kProgressPeriod = std::chrono::milliseconds(200);
  std::unique_lock lock(acquisition.mutex);
  std::optional<Clock::time_point> shown;
  for (;;) {
    const Clock::time_point now = Clock::now();
    const double elapsed = Seconds(now - start);
    const bool done = acquisition.streamEnded || acquisition.sink.Full() || interrupted ||
                      (settings.duration && elapsed >= *settings.duration);
    if (settings.progress && (done || !shown || now - *shown >= kProgressPeriod)) {
      ShowProgress(settings, acquisition.sink.Samples(), elapsed);
      shown = now;
    }
    if (done) break;
    acquisition.changed.wait_for(lock, kProgressPeriod);
  }
  if (settings.progress) std::fputc('\n', stderr);
}

int Report(Acquisition &acquisition, const Settings &settings, double seconds,
           std::optional<double> clockHz, uint32_t ioStatus) {
  const uint64_t samples = acquisition.sink.Samples();
  std::fprintf(stderr, "acquired %llu samples in %.3f s: %.1f samples/s achieved",
               (unsigned long long)samples, seconds, seconds > 0 ? samples / seconds : 0.0);
  if (clockHz) std::fprintf(stderr, " (clock set to %.6g Hz)", *clockHz);
  std::fputc('\n', stderr);
  bool lost = false;
  if (settings.checkPattern) {
    std::fprintf(stderr, "samples lost: %llu (gaps in the running count)\n",
                 (unsigned long long)acquisition.sink.Lost());
    lost = acquisition.sink.Lost() != 0;
  } else {
    std::fprintf(stderr, "samples lost: none on the host (the pool grew by %llu buffers); "
                         "--check-pattern counts the board's\n",
                 (unsigned long long)acquisition.insertedBuffers);
  }
  if (ioStatus != 0) {
    std::fprintf(stderr, "the stream ended early: %s\n", ResultText(ioStatus).c_str());
    lost = true;
  }
  if (acquisition.sink.WriteFailed()) {
    std::fprintf(stderr, "mirbax acquire: writing the samples failed\n");
    return kExitLibraryError;
  }
  return lost ? kExitDataLost : kExitOk;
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
  if (settings.channels)
    if (const uint32_t result =
            ADC_SetScanLimits(board.entry, settings.channels->first, settings.channels->second))
      return LibraryFailure(kCommand, "ADC_SetScanLimits", result);
  if (settings.range) {
    uint8_t codes[16];
    std::fill(std::begin(codes), std::end(codes), *settings.range);
    if (const uint32_t result = ADC_RangeAll(board.entry, codes, 0))
      return LibraryFailure(kCommand, "ADC_RangeAll", result);
  }
  if (const uint32_t result = ReadScanLayout(board.entry, board.pid, layout))
    return LibraryFailure(kCommand, "ADC_GetConfig", result);
  return kExitOk;
}

bool WriteSidecar(const RunFacts &facts, const SampleSink &sink, const Settings &settings) {
  const std::string path = settings.output + ".json";
  std::FILE *file = std::fopen(path.c_str(), "w");
  if (!file) return false;
  const std::string text = SidecarOf(facts, sink, settings.output, settings.format).dump(2) + "\n";
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace

int AcquireCommand(const std::vector<std::string> &args) {
  const Arguments arguments(args, {"rate", "duration", "samples", "output", "format", "plot",
                                   "buffer", "channels", "range"},
                            {"progress", "check-pattern", "counts", "plot-one-axis"});
  char help[4096];
  std::snprintf(help, sizeof help, kHelp, kDeviceHelp);
  uint32_t device = 0;
  if (const auto exit = Prologue(kCommand, arguments, help, device)) return *exit;
  Settings settings;
  if (const auto error = ParseSettings(arguments, settings)) return UsageFailure(kCommand, *error);
  BoardFacts board;
  std::string function;
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure(kCommand, device, function, result);
  RunFacts facts;
  if (const int exit = SetUpInputs(board, settings, facts.layout)) return exit;
  DescribeBoard(board, facts);

  std::FILE *out = stdout;
  std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(nullptr, std::fclose);
  if (settings.output != "-") {
    file.reset(std::fopen(settings.output.c_str(), settings.format == OutputFormat::Csv ? "w" : "wb"));
    if (!file) return UsageFailure(kCommand, "cannot write '" + settings.output + "'");
    out = file.get();
  } else if (settings.format != OutputFormat::Csv && isatty(STDOUT_FILENO)) {
    return UsageFailure(kCommand, "binary samples to a terminal: give --output FILE");
  }
  Acquisition acquisition(SampleSink(out, settings.format, settings.values, facts.layout,
                                     settings.samples, settings.checkPattern,
                                     settings.plot.has_value()));
  current = &acquisition;
  PrepareSimulatedBoards(settings);
  std::signal(SIGINT, OnInterrupt);

  double clockHz = 0;
  facts.start = std::chrono::system_clock::now();
  const Clock::time_point start = Clock::now();
  if (const uint32_t result = Start(board.entry, settings, clockHz))
    return LibraryFailure(kCommand, settings.rate ? "ADC_BulkContinuousCallbackStartClocked"
                                                  : "ADC_BulkContinuousCallbackStart",
                          result);
  if (settings.rate) facts.clockHz = clockHz;
  {
    // The clock the library set is known now: the file can begin.  The
    // sink has held what came meanwhile.
    std::lock_guard lock(acquisition.mutex);
    acquisition.sink.Begin(settings.format == OutputFormat::Csv
                               ? Metadata(facts, acquisition.sink).dump()
                               : std::string(),
                           SecondsPerScan(facts));
  }
  WaitForTheEnd(acquisition, settings, start);
  uint32_t ioStatus = 0;
  const uint32_t ended = ADC_BulkContinuousEnd(board.entry, &ioStatus);
  const double seconds = Seconds(Clock::now() - start);
  std::signal(SIGINT, SIG_DFL);
  acquisition.sink.Finish();
  std::fflush(out);
  // The workers have ended: nothing touches the acquisition any more.
  if (ended != 0) return LibraryFailure(kCommand, "ADC_BulkContinuousEnd", ended);
  int exit = Report(acquisition, settings, seconds, facts.clockHz, ioStatus);
  if (settings.format != OutputFormat::Csv && settings.output != "-" &&
      !WriteSidecar(facts, acquisition.sink, settings)) {
    std::fprintf(stderr, "mirbax acquire: cannot write '%s.json'\n", settings.output.c_str());
    exit = kExitLibraryError;
  }
  if (settings.plot) {
    std::string error;
    const std::optional<double> period = SecondsPerScan(facts);
    const double scansPerSecond =
        period ? 1 / *period : seconds > 0 ? acquisition.sink.Scans() / seconds : 0;
    if (!WritePlot(*settings.plot, acquisition.sink.PlotData(),
                   settings.values == Values::Volts ? "V" : "counts", scansPerSecond,
                   settings.plotOneAxis, error)) {
      std::fprintf(stderr, "mirbax acquire: %s\n", error.c_str());
      exit = kExitLibraryError;
    } else {
      std::fprintf(stderr, "plot written to %s\n", settings.plot->c_str());
    }
  }
  return exit;
}

}  // namespace mirbax::tool
