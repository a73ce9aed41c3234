// mirbax: the command-line tool over the MIRBAX library.
//
//   mirbax [--sim [PID[:driver] | FILE | default]...] [-d N] COMMAND [ARGS]
//   mirbax help [COMMAND] | --version
//
// The library is chosen at run time (library_api.h): --sim loads
// libmirbax-sim.so and attaches the simulated boards named; without it the
// tool loads libmirbax.so and works on the real boards.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "library_api.h"
#include "shared/usb_vendor_id.h"
#include "sim_boards.h"
#include "usb_survey.h"

namespace {

using namespace mirbax::tool;

// One subcommand: `run` gets the words after the command name, with any -d given before the name
// put in front, and returns the process exit code.
struct Command {
  const char *name;
  const char *summary;
  int (*run)(const std::vector<std::string> &args);
};

// The order here is the order of the usage text; FindCommand takes the first exact name match.
const Command kCommands[] = {
    {"list", "list the boards with their product ID, name, serial number and capabilities",
     ListCommand},
    {"info", "everything the library knows about one board", InfoCommand},
    {"dio", "configure, read and write the digital lines", DioCommand},
    {"counter", "program and read the 8254 counters, output a frequency", CounterCommand},
    {"eeprom", "read and write the custom EEPROM area", EepromCommand},
    {"scan", "read one scan of the analog inputs", ScanCommand},
    {"acquire", "stream analog samples to CSV, .npy or raw binary, optionally plot them", AcquireCommand},
    {"dac", "set analog outputs, or play a waveform from a CSV file", DacCommand},
    {"firmware", "load firmware into the boards waiting for it, from a script", FirmwareCommand},
    {"doctor", "show what was checked to find the boards (vendor ID, USB access, permissions)",
     DoctorCommand},
    {"serve", "a live panel of the boards in a browser, a JSON API and a WebSocket stream",
     ServeCommand},
    {"fleet", "the hosts and boards that publish to an MQTT broker (Sparkplug B)", FleetCommand},
    {"record", "record a board's metrics from an MQTT broker", RecordCommand},
};

void PrintUsage(FILE *out) {
  std::fprintf(out,
               "usage: mirbax [--sim [PID[:driver] | FILE | default]...] [-d N] COMMAND [ARGS]\n\n"
               "Drives MIRBAX data-acquisition boards.\n\n"
               "options:\n"
               "  --sim PID[:driver]...  run on simulated boards instead of real ones\n"
               "                         (PID in hex; driver 1 WinUSB, 2/3 CyUSB, default 3;\n"
               "                         'loader': a board waiting for firmware; FILE: a\n"
               "                         board-set file; 'default' or nothing: the default\n"
               "                         board set)\n"
               "  -d, --device N         the board a command works on (as the command's own\n"
               "                         -d: an entry number, 'first' or 'only')\n"
               "  -h, --help             show this help ('mirbax help COMMAND': a command's)\n"
               "  --version              show the version and the USB vendor ID\n\n"
               "commands:\n");
  for (const Command &command : kCommands)
    std::fprintf(out, "  %-9s %s\n", command.name, command.summary);
  std::fprintf(out,
               "\n'mirbax COMMAND --help' tells more about each command.\n"
               "exit codes: 0 success, 1 a library call failed, 2 bad command line,\n"
               "            3 (acquire) samples lost or the stream ended early,\n"
               "            4 (list, doctor) no vendor ID, no USB access or no permission\n");
}

const Command *FindCommand(const std::string &word) {
  for (const Command &command : kCommands)
    if (word == command.name) return &command;
  return nullptr;
}

// "help" counts as a command word so that --sim stops gathering board names at it, as at any other
// command.
bool IsCommand(const std::string &word) { return FindCommand(word) != nullptr || word == "help"; }

// An unset vendor ID reads "none"; a set one is four lowercase hex digits, e.g. 0x1A2B as "1a2b".
std::string VendorIdText(std::optional<uint16_t> vendorId) {
  if (!vendorId) return "none";
  char text[8];
  std::snprintf(text, sizeof text, "%04x", *vendorId);
  return text;
}

// The tool is built with the libraries it loads, so their version is its own.
void PrintVersion() {
  // The vendor ID in use is looked up from the environment, with the build's ID passed in as well;
  // `origin` says where it came from, and when empty the ", from" part is left out.
  const auto setting = mirbax::usb::FindVendorId(
      [](const char *name) { return std::getenv(name); }, BuildVendorId());
  std::printf("mirbax %s (libraries %s and %s)\n", MIRBAX_VERSION, MIRBAX_LIBRARY_FILE,
              MIRBAX_SIM_LIBRARY_FILE);
  std::printf("USB vendor ID of the build: %s\n", VendorIdText(BuildVendorId()).c_str());
  std::printf("USB vendor ID in use: %s%s%s\n", VendorIdText(setting.vendorId).c_str(),
              setting.origin.empty() ? "" : ", from ", setting.origin.c_str());
}

// mirbax help [COMMAND]: the general help, or the command's own.
int Help(const std::vector<std::string> &rest) {
  // A bare "help" prints the general usage and succeeds.
  if (rest.size() == 1) {
    PrintUsage(stdout);
    return kExitOk;
  }
  const Command *command = FindCommand(rest[1]);
  // An unknown name, or any word after the command's name, is a usage error with exit 2.
  if (!command || rest.size() > 2) {
    std::fprintf(stderr, "mirbax help: no command '%s'\n\n", rest[1].c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  // This runs before LoadLibrary, so a command's --help must print without calling into the
  // library, as ListCommand's does.
  return command->run({"--help"});
}

}  // namespace

int main(int argc, char **argv) {
  // --sim takes the words after it up to the next option or command name,
  // wherever it stands; everything else is the command and its arguments.
  bool simulated = false;
  std::vector<std::string> simBoards;
  std::vector<std::string> device;  // -d N before the command: handed to it
  std::vector<std::string> rest;
  // Example: `mirbax --sim 1234 5678:2 -d 1 info --json` gives simBoards {"1234","5678:2"}, device
  // {"--device","1"} and rest {"info","--json"}; -d, -h and --version count as the tool's own only
  // before the command word.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--sim") {
      simulated = true;
      // Gathering stops at the first word starting with '-' or naming a command, so `mirbax --sim
      // list` runs on the default simulated set with no boards named.
      while (i + 1 < argc && argv[i + 1][0] != '-' && !IsCommand(argv[i + 1]))
        simBoards.push_back(argv[++i]);
    } else if (rest.empty() && (arg == "-d" || arg == "--device") && i + 1 < argc) {
      // A second -d before the command replaces the first.
      device = {"--device", argv[++i]};
    } else if (rest.empty() && (arg == "-h" || arg == "--help")) {
      PrintUsage(stdout);
      return kExitOk;
    } else if (rest.empty() && arg == "--version") {
      PrintVersion();
      return kExitOk;
    } else {
      rest.push_back(arg);
    }
  }
  if (rest.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (rest[0] == "help") return Help(rest);
  const Command *command = FindCommand(rest[0]);
  if (!command) {
    std::fprintf(stderr, "mirbax: unknown command '%s'\n\n", rest[0].c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  std::string error;
  // Only with --sim, and before the library is loaded.
  if (simulated) TakeBoardSetVariable(simBoards);
  if (!LoadLibrary(simulated, error)) {
    std::fprintf(stderr, "mirbax: %s\n", error.c_str());
    return kExitLibraryError;
  }
  // Called in both modes; a failure counts as a bad command line (exit 2), not as a library error.
  if (!AttachSimulatedBoards(simBoards, error)) {
    std::fprintf(stderr, "mirbax: %s\n", error.c_str());
    return kExitUsage;
  }
  std::vector<std::string> args(rest.begin() + 1, rest.end());
  // The -d from before the command is put first, so `mirbax -d 2 info --json` runs InfoCommand
  // with {"--device", "2", "--json"}.
  args.insert(args.begin(), device.begin(), device.end());
  return command->run(args);
}
