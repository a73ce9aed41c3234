// mirbax scan: one scan of the analog inputs, in volts or counts.
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "adc_block.h"
#include "board_description.h"
#include "board_facts.h"
#include "cli.h"
#include "library_api.h"

namespace mirbax::tool {

namespace {

// Names the command in every usage and failure message below.
constexpr const char *kScanCommand = "scan";
// Scan results are indexed by channel number, up to 255.
constexpr std::size_t kChannelRoom = 256;

// The final %s takes the shared device help; ScanCommand fills it into a 2048-byte buffer, and
// snprintf cuts off anything longer.
constexpr const char *kScanHelp =
    "usage: mirbax scan [-d N] [--channels A-B] [--counts]\n\n"
    "Reads one scan of the analog inputs (the channels of the board's scan\n"
    "limits) and prints one line per channel: its number and its reading in\n"
    "volts (or, with --counts, in 16-bit counts).\n\n"
    "options:\n"
    "  --channels A-B    set the scan limits to channels A to B first (A <= B,\n"
    "                    both among the board's channels; refused with them)\n"
    "  --counts          print counts instead of volts\n"
    "%s";

// Prints each channel the library filled, by index, so the lines come in channel order; a failed
// call prints nothing and returns the library failure's exit code.
int Volts(uint32_t entry) {
  // Channels outside the scan are left untouched: NaN marks them.
  std::vector<double> volts(kChannelRoom, std::numeric_limits<double>::quiet_NaN());
  if (const uint32_t result = ADC_GetScanV(entry, volts.data()))
    return LibraryFailure(kScanCommand, "ADC_GetScanV", result);
  for (std::size_t channel = 0; channel < volts.size(); ++channel)
    if (!std::isnan(volts[channel])) std::printf("%3zu %+.6f V\n", channel, volts[channel]);
  return kExitOk;
}

// A zero count is a real reading, so zero-filled entries cannot mark channels outside the scan;
// the layout's channel list picks which entries to print, and a failure to read it is reported as
// ADC_GetConfig's.
int Counts(uint32_t entry, uint32_t pid) {
  ScanLayout layout;
  if (const uint32_t result = ReadScanLayout(entry, pid, layout))
    return LibraryFailure(kScanCommand, "ADC_GetConfig", result);
  std::vector<uint16_t> counts(kChannelRoom);
  if (const uint32_t result = ADC_GetScan(entry, counts.data()))
    return LibraryFailure(kScanCommand, "ADC_GetScan", result);
  for (uint32_t channel : layout.channels)
    std::printf("%3u %5u\n", channel, counts[channel]);
  return kExitOk;
}

}  // namespace

int ScanCommand(const std::vector<std::string> &args) {
  const Arguments arguments(args, {"channels"}, {"counts"});
  char help[2048];
  std::snprintf(help, sizeof help, kScanHelp, kDeviceHelp);
  uint32_t device = 0;
  // A set result ends the command with that exit code; otherwise `device` holds the chosen board.
  if (const auto exit = Prologue(kScanCommand, arguments, help, device)) return *exit;
  if (!arguments.Words().empty())
    return UsageFailure(kScanCommand, "unexpected argument '" + arguments.Words()[0] + "'");
  BoardFacts board;
  std::string function;
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure(kScanCommand, device, function, result);
  if (const auto none = RefuseAnalogInputs(board)) return UsageFailure(kScanCommand, *none);
  // The limits go to the board before the reading, so the scan covers A to B; for example,
  // --channels 2-5 gives first 2 and second 5, which RefuseChannels checks against the board.
  if (const auto channels = arguments.Value("channels")) {
    const auto range = ParseChannelRange(*channels);
    if (!range) return UsageFailure(kScanCommand, "bad --channels '" + *channels + "': want A-B");
    if (const auto refusal =
            RefuseChannels(board, "--channels " + *channels, range->first, range->second))
      return UsageFailure(kScanCommand, *refusal);
    if (const uint32_t result = ADC_SetScanLimits(board.entry, range->first, range->second))
      return LibraryFailure(kScanCommand, "ADC_SetScanLimits", result);
  }
  // --counts needs the board's product id to read the layout; volts need only the entry.
  return arguments.Has("counts") ? Counts(board.entry, board.pid) : Volts(board.entry);
}

}  // namespace mirbax::tool
