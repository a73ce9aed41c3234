// mirbax info: one board described in words and units (board_description.h).
#include <cstdio>
#include <string>

#include "board_description.h"
#include "board_facts.h"
#include "cli.h"

namespace mirbax::tool {

namespace {

// A printf format, not plain text: snprintf below puts the shared device-option help (kDeviceHelp)
// in its one %s, so the text must keep no other conversion, and once filled it must fit the
// 1024-byte buffer or it is cut short.
constexpr const char *kInfoHelp =
    "usage: mirbax info [-d N] [--raw] [--json]\n\n"
    "Describes one board: product, serial number, firmware generation, analog\n"
    "inputs (count, ranges, resolution, the scan its configuration block sets),\n"
    "analog outputs, digital lines, counters and their clock, FIFO and streaming.\n"
    "Parts the board does not have are left out.\n\n"
    "options:\n"
    "%s"
    "  --raw             also the capability record, pipes and ADC configuration\n"
    "                    block as bytes\n"
    "  --json            the same facts as JSON\n";

}  // namespace

int InfoCommand(const std::vector<std::string> &args) {
  const Arguments arguments(args, {}, {"raw", "json"});
  char help[1024];
  std::snprintf(help, sizeof help, kInfoHelp, kDeviceHelp);
  uint32_t device = 0;
  // A value from Prologue is an exit code that ends the command before any board is queried; with
  // none, `device` holds the board to describe.
  if (const auto exit = Prologue("info", arguments, help, device)) return *exit;
  if (!arguments.Words().empty())
    return UsageFailure("info", "unexpected argument '" + arguments.Words()[0] + "'");

  BoardFacts board;
  std::string function;
  // A nonzero result is a library error code; `function` then names the call that failed, so the
  // message can say which.
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure("info", device, function, result);
  BoardDescription description;
  // The description is built from the board's entry, and its failure is reported under the library
  // call QueryDeviceInfo.
  if (const uint32_t result = DescribeBoard(board.entry, description))
    return LibraryFailure("info", "QueryDeviceInfo", result);
  // --json wins over --raw: with both, the JSON is printed and --raw has no effect, since it only
  // reaches the text form.
  if (arguments.Has("json"))
    std::printf("%s\n", DescriptionJson(description).dump(2).c_str());
  else
    std::printf("%s", DescriptionText(description, arguments.Has("raw")).c_str());
  return kExitOk;
}

}  // namespace mirbax::tool
