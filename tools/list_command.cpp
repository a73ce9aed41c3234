// mirbax list: every linked board with its entry, product ID, name, serial
// number and what it can do.
#include "library_api.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "board_description.h"
#include "commands.h"
#include "result_text.h"
#include "sim_boards.h"
#include "usb_survey.h"

namespace mirbax::tool {

namespace {

// Boards that wait for firmware are not linked: the simulated ones the
// command line plugged in, or the ones USB shows under a loader product ID.
std::vector<uint32_t> WaitingBoards() {
  // With --sim, the boards waiting for firmware are the loader PIDs the command line plugged in;
  // the USB bus is not surveyed at all.
  if (Simulated()) return SimulatedLoaderPids();
  std::vector<uint32_t> pids;
  // Only devices of the vendor that the survey marks as waiting for firmware count; other kinds of
  // vendor device are left out.
  for (const SurveyedDevice &device : SurveyUsb().vendorDevices)
    if (device.kind == SurveyedDevice::Kind::WaitingForFirmware) pids.push_back(device.productId);
  return pids;
}

void ShowWaitingBoards(const std::vector<uint32_t> &pids) {
  // Nothing is printed, not even the heading, when no board waits.
  if (pids.empty()) return;
  std::printf("\nWaiting for firmware (not usable until it is loaded):\n");
  // Each PID is printed as four uppercase hex digits, e.g. 0x00A1 as "00A1".
  for (uint32_t pid : pids) std::printf("      %04X   a board waiting for its firmware\n", pid);
  // The hint carries a "--sim PID:loader ..." prefix only in simulated mode, where the waiting
  // board must be plugged in again on the firmware command line.
  std::printf("Load it with: mirbax %sfirmware SCRIPT (SCRIPT: lines PID=image.hex;\n"
              "see 'mirbax firmware --help')\n",
              Simulated() ? "--sim PID:loader ... " : "");
}

// No board was linked: say why, from what the tool finds on the bus.
int ExplainNoBoards(bool verbose) {
  // Simulated mode says only "No boards found." plus any waiting boards and succeeds; the USB
  // diagnosis below applies to real boards alone.
  if (Simulated()) {
    const std::vector<uint32_t> waiting = SimulatedLoaderPids();
    std::printf("No boards found.\n");
    ShowWaitingBoards(waiting);
    return kExitOk;
  }
  const UsbSurvey survey = SurveyUsb();
  const Finding finding = Diagnose(survey);
  std::printf("%s", Explain(survey, finding).c_str());
  if (verbose) std::printf("\n%s", Report(survey).c_str());
  // When the diagnosis finds the tool could not look (no vendor ID, no USB access, no permission),
  // the exit code is kExitCannotLook, 4 in the help, instead of success.
  return CouldLook(finding) ? kExitOk : kExitCannotLook;
}

}  // namespace

// Parses its own words rather than through Arguments: -h anywhere prints help and returns before
// GetDevices, so it works before any board is linked.
int ListCommand(const std::vector<std::string> &args) {
  bool verbose = false;
  for (const std::string &arg : args) {
    if (arg == "-h" || arg == "--help") {
      std::printf("usage: mirbax list [-v|--verbose]\n\n"
                  "Links the attached boards and lists each with its device index (entry),\n"
                  "USB product ID, product name, serial number and capabilities, then the\n"
                  "boards waiting for firmware and how to load them.  With no\n"
                  "board it says why: no vendor ID configured, no USB access, boards not\n"
                  "accessible (exit code 4: it could not look), unknown product IDs, or\n"
                  "nothing plugged in.  --verbose describes each board as 'mirbax info'\n"
                  "does, or with no board shows what was checked (as 'mirbax doctor').\n");
      return kExitOk;
    }
    if (arg == "-v" || arg == "--verbose") {
      verbose = true;
      continue;
    }
    // The first word that is neither help nor verbose fails the command with a usage exit.
    std::fprintf(stderr, "mirbax list: unexpected argument '%s'\n", arg.c_str());
    return kExitUsage;
  }
  // Each set bit of the mask is a linked board's entry, e.g. 0x5 means entries 0 and 2; zero means
  // none, and ExplainNoBoards decides the exit code.
  const uint32_t mask = GetDevices();
  if (mask == 0) return ExplainNoBoards(verbose);
  std::printf("%-5s %-6s %-24s %-16s %s\n", "entry", "PID", "name", "serial", "capabilities");
  std::string details;
  for (uint32_t index = 0; index < MIRBAX_MAX_DEVICES; ++index) {
    if (!(mask & (1u << index))) continue;
    BoardDescription board;
    // A board that cannot be described still gets its row, with the error's text, and the listing
    // goes on with the next.
    if (const uint32_t result = DescribeBoard(index, board)) {
      std::printf("%-5u error %s\n", index, ResultText(result).c_str());
      continue;
    }
    // A board without a serial shows "-"; otherwise sixteen zero-padded hex digits.
    char serial[24] = "-";
    if (board.serial) std::snprintf(serial, sizeof serial, "%016" PRIX64, *board.serial);
    std::printf("%-5u %04X   %-24s %-16s %s\n", index, board.pid, board.name.c_str(), serial,
                CapabilitySummary(board).c_str());
    // Verbose descriptions are collected and printed after the table so its rows stay together.
    if (verbose) details += "\n" + DescriptionText(board, false);
  }
  std::printf("%s", details.c_str());
  // Boards waiting for firmware are listed after the linked ones too.
  ShowWaitingBoards(WaitingBoards());
  return 0;
}

}  // namespace mirbax::tool
