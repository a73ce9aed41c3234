// mirbax eeprom: the board's custom EEPROM area (addresses 0-255).
#include <cstdio>
#include <string>

#include "board_facts.h"
#include "cli.h"
#include "hex_bytes.h"
#include "library_api.h"

namespace mirbax::tool {

namespace {

constexpr const char *kEepromCommand = "eeprom";
// The area size sets the default read length.
constexpr uint32_t kCustomAreaSize = 256;

constexpr const char *kEepromHelp =
    "usage: mirbax eeprom [-d N] read [ADDRESS [SIZE]]\n"
    "       mirbax eeprom [-d N] write ADDRESS HEXBYTES\n"
    "       mirbax eeprom [-d N] write ADDRESS --text TEXT\n\n"
    "Reads and writes the custom EEPROM area, addresses 0-255, that the\n"
    "application may use for its own data.  'read' prints a hex dump (by\n"
    "default of the whole area); --raw prints the bytes in hex on one line.\n\n"
    "options:\n"
    "  --text TEXT       write: the bytes of TEXT\n"
    "  --raw             read: hex bytes only\n"
    "%s";

// ADDRESS defaults to 0, and SIZE defaults to the rest of the area from ADDRESS. Address 200 reads
// 56 bytes, and an address at or past 256 reads 0 bytes.
int Read(const Arguments &arguments, uint32_t entry) {
  const auto &words = arguments.Words();
  // Addresses and sizes outside the area are passed on for the library to
  // refuse (25, 24); the buffer always has room for what is asked.
  const auto address = words.size() >= 2 ? ParseNumber(words[1], 0, 0xFFFFFFFF)
                                         : std::optional<uint64_t>(0);
  if (!address || words.size() > 3) return UsageFailure(kEepromCommand, "want: read [ADDRESS [SIZE]]");
  const auto size = words.size() == 3
                        ? ParseNumber(words[2], 0, 0xFFFF)
                        : std::optional<uint64_t>(kCustomAreaSize - std::min<uint64_t>(*address, kCustomAreaSize));
  if (!size) return UsageFailure(kEepromCommand, "want: read [ADDRESS [SIZE]], SIZE up to 65535");
  // The buffer always has at least one byte, so data() points at real storage even when SIZE is 0.
  std::vector<uint8_t> data(std::max<uint64_t>(*size, 1));
  // count goes in as the size asked for and comes back as the count the library reports.
  uint32_t count = uint32_t(*size);
  if (const uint32_t result = CustomEEPROMRead(entry, uint32_t(*address), &count, data.data()))
    return LibraryFailure(kEepromCommand, "CustomEEPROMRead", result);
  // The clamp keeps the printing within the buffer, even if the library reports more bytes than
  // were asked for.
  count = std::min<uint32_t>(count, uint32_t(data.size()));
  if (arguments.Has("raw"))
    std::printf("%s\n", HexBytes(data.data(), count).c_str());
  else
    std::fputs(HexDump(uint32_t(*address), data.data(), count).c_str(), stdout);
  return kExitOk;
}

// With --text, the words are just "write ADDRESS" and TEXT's bytes are taken as they are.
// Otherwise a third word gives the hex. Mixing --text with a hex word fails, and the length is
// left for the library to judge.
int Write(const Arguments &arguments, uint32_t entry) {
  const auto &words = arguments.Words();
  const auto address = words.size() >= 2 ? ParseNumber(words[1], 0, 0xFFFFFFFF) : std::nullopt;
  std::optional<std::vector<uint8_t>> bytes;
  if (const auto text = arguments.Value("text"); text && words.size() == 2)
    bytes = std::vector<uint8_t>(text->begin(), text->end());
  else if (!arguments.Has("text") && words.size() == 3)
    bytes = ParseHexBytes(words[2]);
  if (!address || !bytes) return UsageFailure(kEepromCommand, "want: write ADDRESS HEXBYTES | --text TEXT");
  if (const uint32_t result =
          CustomEEPROMWrite(entry, uint32_t(*address), uint32_t(bytes->size()), bytes->data()))
    return LibraryFailure(kEepromCommand, "CustomEEPROMWrite", result);
  return kExitOk;
}

}  // namespace

// Prologue, the board query and dispatch on the first word follow the dio command; only
// board.entry is passed on.
int EepromCommand(const std::vector<std::string> &args) {
  const Arguments arguments(args, {"text"}, {"raw"});
  char help[2048];
  std::snprintf(help, sizeof help, kEepromHelp, kDeviceHelp);
  uint32_t device = 0;
  if (const auto exit = Prologue(kEepromCommand, arguments, help, device)) return *exit;
  const auto &words = arguments.Words();
  if (words.empty()) return UsageFailure(kEepromCommand, "want read or write");
  BoardFacts board;
  std::string function;
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure(kEepromCommand, device, function, result);
  if (words[0] == "read") return Read(arguments, board.entry);
  if (words[0] == "write") return Write(arguments, board.entry);
  return UsageFailure(kEepromCommand, "want read or write");
}

}  // namespace mirbax::tool
