// mirbax dac: the analog outputs, set at once, or a waveform played from a
// CSV file.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "acquire_plan.h"
#include "board_description.h"
#include "board_facts.h"
#include "cli.h"
#include "library_api.h"
#include "output_plan.h"
#include "stop_signals.h"
#include "waveform_play.h"

namespace mirbax::tool {

namespace {

constexpr const char *kDacCommand = "dac";

// This is a printf format: %s takes kDeviceHelp and each %% prints one percent sign. The option
// lines after it are appended as they stand.
constexpr const char *kDacHelp =
    "usage: mirbax dac [-d N] set CHANNEL COUNTS [CHANNEL COUNTS]...\n"
    "       mirbax dac [-d N] range CODE\n"
    "       mirbax dac [-d N] play FILE.csv [--rate HZ] [--repeat]\n\n"
    "Sets analog outputs at once.  COUNTS is the 16-bit output code 0-65535\n"
    "(what it means in volts depends on the board's range); several pairs are\n"
    "sent together in one request.  'range' sets the board-wide output range\n"
    "code of boards that have one.  'play' outputs a waveform on a board with\n"
    "waveform output: one point per line of the CSV file, one count per column\n"
    "(the column count is the channel count), at HZ points per second\n"
    "(default 1000, or the slowest the board makes when that is faster; the\n"
    "rate the board makes is printed, with a warning when it is more than\n"
    "0.1 %% from HZ).  Boards with a waveform FIFO (4001, 4002)\n"
    "take counts 0-4095 (12-bit DACs), up to 8 channels, at 183.108 to\n"
    "6000000 points/s; those fed through the digital stream at 1039 to\n"
    "40000000, the others (8060, 8070-807F) at 183.108 to 12000000.\n"
    "Anything beyond is refused with the range.  With --repeat the file is\n"
    "one cycle, played again and again without a gap until Ctrl-C (SIGINT),\n"
    "SIGTERM or SIGHUP: the output then stops, the points fed are printed,\n"
    "and the exit code is 0.\n\n"
    "options:\n"
    "%s"
    "  --rate HZ         'play': points per second\n"
    "  --repeat          'play': repeat the file's points until stopped\n";

// The value in at most six significant digits, for the warning that names the asked rate.
std::string Real(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Channels the board's DAC outputs are numbered 0 to outputs - 1.
std::optional<std::string> RefuseChannel(uint32_t channel, uint32_t outputs) {
  // With two outputs, channel 2 is refused with "0 to 1". A board reporting 0 outputs is not
  // checked here, and the library gives its answer.
  if (outputs == 0 || channel < outputs) return std::nullopt;
  return "channel " + std::to_string(channel) + " is beyond this board's analog outputs: 0 to " +
         std::to_string(outputs - 1);
}

int Set(const std::vector<std::string> &words, uint32_t entry, uint32_t outputs) {
  // Accepts a word count of 3, 5, 7 and so on: "set" followed by whole CHANNEL COUNTS pairs.
  if (words.size() < 3 || words.size() % 2 == 0)
    return UsageFailure(kDacCommand, "want: set CHANNEL COUNTS [CHANNEL COUNTS]...");
  std::vector<TDACEntry> entries;
  for (std::size_t i = 1; i + 1 < words.size(); i += 2) {
    // Both numbers are limited to 0-65535, so they fit the 16-bit fields of TDACEntry.
    const auto channel = ParseNumber(words[i], 0, 0xFFFF);
    const auto counts = ParseNumber(words[i + 1], 0, 0xFFFF);
    if (!channel || !counts)
      return UsageFailure(kDacCommand, "bad pair '" + words[i] + " " + words[i + 1] +
                                        "': channel and counts 0-65535");
    if (const auto refusal = RefuseChannel(uint32_t(*channel), outputs))
      return UsageFailure(kDacCommand, *refusal);
    entries.push_back({uint16_t(*channel), uint16_t(*counts)});
  }
  // One pair goes through DACDirect; several are sent in one DACMultiDirect request, in the order
  // given.
  if (entries.size() == 1) {
    if (const uint32_t result = DACDirect(entry, entries[0].Channel, entries[0].Value))
      return LibraryFailure(kDacCommand, "DACDirect", result);
    return kExitOk;
  }
  if (const uint32_t result = DACMultiDirect(entry, entries.data(), uint32_t(entries.size())))
    return LibraryFailure(kDacCommand, "DACMultiDirect", result);
  return kExitOk;
}

int Range(const std::vector<std::string> &words, uint32_t entry) {
  // Any 32-bit code is passed on; whether the board has that range is for DACSetBoardRange to
  // answer.
  const auto code = words.size() == 2 ? ParseNumber(words[1], 0, 0xFFFFFFFF) : std::nullopt;
  if (!code) return UsageFailure(kDacCommand, "want: range CODE");
  if (const uint32_t result = DACSetBoardRange(entry, uint32_t(*code)))
    return LibraryFailure(kDacCommand, "DACSetBoardRange", result);
  return kExitOk;
}

// The CSV file as points of `channels` counts (each below `countLimit`),
// all in one array.
std::optional<std::string> ReadWaveform(const std::string &path, uint32_t countLimit,
                                        std::vector<uint16_t> &samples, uint32_t &channels) {
  std::ifstream file(path);
  if (!file) return "cannot read " + path;
  channels = 0;
  std::string line;
  // number counts every line, blank ones included, so error messages give the file's own line
  // numbers.
  for (uint32_t number = 1; std::getline(file, line); ++number) {
    // A trailing carriage return is removed so that files with CRLF line ends parse like LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::istringstream cells(line);
    uint32_t columns = 0;
    for (std::string cell; std::getline(cells, cell, ',');) {
      // A cell with spaces, such as " 5", or an empty cell from ",," is not a count.
      const auto count = ParseNumber(cell, 0, 0xFFFF);
      if (!count) return path + ":" + std::to_string(number) + ": '" + cell + "' is not a count";
      // With countLimit 4096, the largest accepted count is 4095.
      if (*count >= countLimit)
        return path + ":" + std::to_string(number) + ": count " + std::to_string(*count) +
               " is beyond the DAC's 12 bits: counts are 0 to " + std::to_string(countLimit - 1);
      samples.push_back(uint16_t(*count));
      ++columns;
    }
    // The first non-blank line sets the channel count; every later line must have the same number
    // of columns.
    if (channels == 0) channels = columns;
    if (columns != channels)
      return path + ":" + std::to_string(number) + ": " + std::to_string(columns) +
             " columns, the first line has " + std::to_string(channels);
  }
  // A file with only blank lines is refused here, so the caller can divide by channels.
  if (samples.empty()) return path + " holds no points";
  return std::nullopt;
}

int Play(const std::vector<std::string> &words, const Arguments &arguments,
         const BoardFacts &board) {
  if (words.size() != 2) return UsageFailure(kDacCommand, "want: play FILE.csv");
  // Without --rate: 1000 points/s, or the slowest the clock makes when
  // that is faster.
  double hz = DefaultWaveformRate(board.pid);
  if (const auto rate = arguments.Value("rate")) {
    const auto parsed = ParseReal(*rate);
    // Zero and negative rates are refused. Non-finite text has already been refused by ParseReal.
    if (!parsed || !(*parsed > 0)) return UsageFailure(kDacCommand, "bad rate '" + *rate + "'");
    hz = *parsed;
  }
  // Rates outside the board's range are refused before the file is read. The refusal gets "--" in
  // front of it.
  if (const auto refusal = RefuseWaveformRate(hz, board.pid))
    return UsageFailure(kDacCommand, "--" + *refusal);
  // The asked rate is kept for the warning, because hz is replaced by the rate the board makes.
  const double asked = hz;
  std::vector<uint16_t> samples;
  uint32_t channels = 0;
  const uint32_t countLimit = DacCountLimit(board.pid);
  if (const auto error = ReadWaveform(words[1], countLimit, samples, channels))
    return UsageFailure(kDacCommand, *error);
  // A limit of 0 means MaxWaveformChannels gives no limit, and any column count is passed on.
  if (const uint32_t most = MaxWaveformChannels(board.pid); most != 0 && channels > most)
    return UsageFailure(kDacCommand, words[1] + " has " + std::to_string(channels) +
                                      " channels; a point on this board holds 1 to " +
                                      std::to_string(most));
  // Always a whole number: every line has the same number of columns. For example, 6 samples on 2
  // channels make 3 points.
  const auto points = uint32_t(samples.size() / channels);
  const bool repeat = arguments.Has("repeat");
  // Repeated, the waveform plays until a stop signal; the output then ends
  // as a stopped one does.
  std::optional<StopSignals> signals;
  // A StopSignals object is created only with --repeat; the stop hook polls StopSignals::Received
  // either way.
  if (repeat) signals.emplace();
  // The first hook warns when the made rate differs from the asked one. The second tells
  // PlayWaveform that a stop signal has arrived.
  const WaveformPlayHooks hooks{[&](double made) {
    if (RateDiffers(asked, made))
      std::fprintf(stderr,
                   "mirbax dac: warning: the output clock makes %.3f points/s, not the %s asked "
                   "(%+.3f %%)\n",
                   made, Real(asked).c_str(), 100 * (made / asked - 1));
  }, [] { return StopSignals::Received() != 0; }};
  const WaveformPlayOutcome outcome =
      PlayWaveform(board.entry, samples, channels, hz, hooks,
                   repeat ? WaveformRepeat::UntilStopped : WaveformRepeat::Once);
  // A failed call is reported by the name and code PlayWaveform returns.
  if (outcome.code != 0) return LibraryFailure(kDacCommand, outcome.function, outcome.code);
  hz = outcome.hz;
  if (repeat) {
    // The cycle count is points fed divided by the file's points: 2500 fed from a 1000-point file
    // prints 2.500.
    std::printf("fed %llu points (%.3f cycles of %u) on %u channel%s at %.3f Hz until %s\n",
                static_cast<unsigned long long>(outcome.points), double(outcome.points) / points,
                points, channels, channels == 1 ? "" : "s", hz,
                SignalName(StopSignals::Received()));
    return kExitOk;
  }
  std::printf("played %u points on %u channel%s at %.3f Hz\n", points, channels,
              channels == 1 ? "" : "s", hz);
  return kExitOk;
}

}  // namespace

int DacCommand(const std::vector<std::string> &args) {
  // Adds the dac options to the shared ones: --rate takes a value and --repeat is a flag.
  const Arguments arguments(args, {"rate"}, {"repeat"});
  char help[4096];
  std::snprintf(help, sizeof help, kDacHelp, kDeviceHelp);
  uint32_t device = 0;
  if (const auto exit = Prologue(kDacCommand, arguments, help, device)) return *exit;
  const auto &words = arguments.Words();
  // As in counter, an empty command is refused before the board query and an unknown word after
  // it.
  if (words.empty()) return UsageFailure(kDacCommand, "want set, range or play");
  BoardFacts board;
  std::string function;
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure(kDacCommand, device, function, result);
  // set is given the output count from the product facts, so that channels beyond it get a named
  // refusal.
  if (words[0] == "set") return Set(words, board.entry, ProductFactsOf(board.pid).dacOutputs);
  if (words[0] == "range") return Range(words, board.entry);
  if (words[0] == "play") return Play(words, arguments, board);
  return UsageFailure(kDacCommand, "want set, range or play");
}

}  // namespace mirbax::tool
