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

constexpr const char *kFirmwareCommand = "firmware";

constexpr const char *kFirmwareHelp =
    "usage: mirbax firmware SCRIPT\n\n"
    "Loads firmware into every board waiting for it.  SCRIPT is a text file\n"
    "with one line per product ID:  PID=PATH  (PID in hex, PATH an Intel-hex\n"
    "image, relative to the current directory); empty lines and lines that\n"
    "start with ';' are ignored, and an image that cannot be read is named.  Prints the number of boards loaded; the\n"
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

struct MissingImage {
  uint32_t pid;
  std::string path;
};

// The script's lines whose image cannot be read: the library skips them
// without a word and later tells only that the board's ID is not
// recognized, so the tool names the files itself.
std::vector<MissingImage> MissingImages(const std::string &script) {
  std::vector<MissingImage> missing;
  std::istringstream lines(script);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t equals = line.find('=');
    if (line.empty() || line[0] == ';' || equals == std::string::npos) continue;
    const std::string id = line.substr(0, equals), path = line.substr(equals + 1);
    if (id.empty() || path.empty() || id.size() > 8 ||
        id.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      continue;
    if (std::ifstream(path, std::ios::binary)) continue;
    missing.push_back({uint32_t(std::stoul(id, nullptr, 16)) & 0x7FFF, path});
  }
  return missing;
}

// "Device PID 0001 not recognized!" and the file the script names for that
// ID, when it is missing.
std::string WithMissingFile(const std::string &message, const std::vector<MissingImage> &missing) {
  for (const MissingImage &image : missing) {
    char text[32];
    std::snprintf(text, sizeof text, "Device PID %04X not", image.pid);
    if (message.rfind(text, 0) == 0)
      return message + " (the script's image for it, '" + image.path + "', cannot be read)";
  }
  return message;
}

}  // namespace

int FirmwareCommand(const std::vector<std::string> &args) {
  const Arguments arguments(args, {}, {});
  if (!arguments.Ok()) return UsageFailure(kFirmwareCommand, arguments.Error());
  if (arguments.Help()) {
    std::fputs(kFirmwareHelp, stdout);
    return kExitOk;
  }
  if (arguments.Words().size() != 1) return UsageFailure(kFirmwareCommand, "want: firmware SCRIPT");
  const std::string &path = arguments.Words()[0];
  std::ifstream file(path, std::ios::binary);
  if (!file) return UsageFailure(kFirmwareCommand, "cannot read the script '" + path + "'");
  std::ostringstream script;
  script << file.rdbuf();
  const std::vector<MissingImage> missing = MissingImages(script.str());
  for (const MissingImage &image : missing)
    std::fprintf(stderr, "mirbax firmware: %04X: cannot read the image '%s'\n", image.pid,
                 image.path.c_str());
  errno = 0;
  const uint32_t loaded = MIRBAX_UploadD15LoFirmwaresByPID(script.str().c_str());
  if (const uint32_t code = uint32_t(errno))
    return LibraryFailure(kFirmwareCommand, "MIRBAX_UploadD15LoFirmwaresByPID", code);
  // A board the library could not load is told by a message: the load
  // failed for it, whatever the count says.
  const std::vector<std::string> messages = SimulatedMessages();
  for (const std::string &message : messages)
    std::fprintf(stderr, "mirbax firmware: %s\n", WithMissingFile(message, missing).c_str());
  std::printf("loaded %u board%s\n", loaded, loaded == 1 ? "" : "s");
  return messages.empty() ? kExitOk : kExitLibraryError;
}

}  // namespace mirbax::tool
