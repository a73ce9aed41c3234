// mirbax firmware: loads the boards that wait for firmware, from a script.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "library_api.h"

namespace mirbax::tool {

namespace {

constexpr const char *kCommand = "firmware";

constexpr const char *kHelp =
    "usage: mirbax firmware SCRIPT\n\n"
    "Loads firmware into every board waiting for it.  SCRIPT is a text file\n"
    "with one line per product ID:  PID=PATH  (PID in hex, PATH an Intel-hex\n"
    "image, relative to the current directory); empty lines and lines that\n"
    "start with ';' are ignored.  Prints the number of boards loaded; the\n"
    "library tells about boards it could not load on standard error (on\n"
    "simulated boards the tool prints the library's messages), and the exit\n"
    "code is then 1.\n";

// The messages the library showed on simulated boards (their message boxes
// are recorded, not shown): the text of each, oldest first.
std::vector<std::string> SimulatedMessages() {
  if (!Simulated()) return {};
  uint32_t size = 0;
  std::string text;
  while (Api().MIRBAXSIM_GetMessages(text.data(), &size) == 122) text.assign(size, '\0');
  text.resize(size > 0 ? size - 1 : 0);
  std::vector<std::string> messages;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // caption<TAB>text<TAB>type
    const std::size_t first = line.find('\t');
    const std::size_t second = line.rfind('\t');
    if (first != std::string::npos && second > first)
      messages.push_back(line.substr(first + 1, second - first - 1));
  }
  return messages;
}

}  // namespace

int FirmwareCommand(const std::vector<std::string> &args) {
  const Arguments arguments(args, {}, {});
  if (!arguments.Ok()) return UsageFailure(kCommand, arguments.Error());
  if (arguments.Help()) {
    std::fputs(kHelp, stdout);
    return kExitOk;
  }
  if (arguments.Words().size() != 1) return UsageFailure(kCommand, "want: firmware SCRIPT");
  const std::string &path = arguments.Words()[0];
  std::ifstream file(path, std::ios::binary);
  if (!file) return UsageFailure(kCommand, "cannot read the script '" + path + "'");
  std::ostringstream script;
  script << file.rdbuf();
  errno = 0;
  const uint32_t loaded = MIRBAX_UploadD15LoFirmwaresByPID(script.str().c_str());
  if (const uint32_t code = uint32_t(errno))
    return LibraryFailure(kCommand, "MIRBAX_UploadD15LoFirmwaresByPID", code);
  // A board the library could not load is told by a message: the load
  // failed for it, whatever the count says.
  const std::vector<std::string> messages = SimulatedMessages();
  for (const std::string &message : messages)
    std::fprintf(stderr, "mirbax firmware: %s\n", message.c_str());
  std::printf("loaded %u board%s\n", loaded, loaded == 1 ? "" : "s");
  return messages.empty() ? kExitOk : kExitLibraryError;
}

}  // namespace mirbax::tool
