// mirbax dio: the digital lines, by bit, byte or all at once.
#include <cstdio>
#include <string>

#include "board_facts.h"
#include "cli.h"
#include "hex_bytes.h"
#include "library_api.h"

namespace mirbax::tool {

namespace {

constexpr const char *kDioCommand = "dio";

// The trailing %s is the only conversion in this text, and DioCommand fills it with kDeviceHelp,
// so a literal percent sign added here would have to be written as %%.
constexpr const char *kDioHelp =
    "usage: mirbax dio [-d N] read [--bit N | --byte N]\n"
    "       mirbax dio [-d N] write --bit N 0|1\n"
    "       mirbax dio [-d N] write --byte N VALUE\n"
    "       mirbax dio [-d N] write HEXBYTES\n"
    "       mirbax dio [-d N] config OUTMASK [HEXBYTES] [--tristate]\n\n"
    "Reads and writes the digital lines.  Line i is bit i mod 8 of byte i div 8.\n"
    "HEXBYTES give byte 0 first, e.g. ff00 or ff:00.  'read' prints every byte\n"
    "in hex and every line as 0/1 (line 0 first); 'config' makes the groups set\n"
    "in OUTMASK (one bit per group: hex bytes, or a number such as 0x0f)\n"
    "outputs holding HEXBYTES.\n\n"
    "options:\n"
    "  --bit N           one line\n"
    "  --byte N          one byte (8 lines)\n"
    "  --tristate        config: float every line (tristate)\n"
    "%s";

// The lines of `bytes`, line 0 first, in groups of eight.
std::string Lines(const std::vector<uint8_t> &bytes) {
  std::string text;
  for (std::size_t byte = 0; byte < bytes.size(); ++byte) {
    if (byte) text += ' ';
    // Bit 0 of each byte is printed first, so the byte 0x05 prints as "10100000"; a single space
    // separates bytes.
    for (int bit = 0; bit < 8; ++bit) text += (bytes[byte] >> bit) & 1 ? '1' : '0';
  }
  return text;
}

// --bit is checked before --byte, so it wins when both are given; with neither, every byte is
// read. Each index is checked against the board by RefuseLine or RefuseByte before the library is
// called.
int Read(const Arguments &arguments, const BoardFacts &board) {
  if (const auto bit = arguments.Value("bit")) {
    // The range stops at 32 bits, so the uint32_t cast in the library call keeps the whole value.
    const auto index = ParseNumber(*bit, 0, 0xFFFFFFFF);
    if (!index) return UsageFailure(kDioCommand, "bad --bit '" + *bit + "'");
    if (const auto refusal = RefuseLine(board, "--bit " + *bit, *index))
      return UsageFailure(kDioCommand, *refusal);
    uint8_t value = 0;
    if (const uint32_t result = DIO_Read1(board.entry, uint32_t(*index), &value))
      return LibraryFailure(kDioCommand, "DIO_Read1", result);
    // Any nonzero value from the library prints as 1.
    std::printf("%u\n", value ? 1u : 0u);
    return kExitOk;
  }
  if (const auto byte = arguments.Value("byte")) {
    const auto index = ParseNumber(*byte, 0, 0xFFFFFFFF);
    if (!index) return UsageFailure(kDioCommand, "bad --byte '" + *byte + "'");
    if (const auto refusal = RefuseByte(board, "--byte " + *byte, *index))
      return UsageFailure(kDioCommand, *refusal);
    uint8_t value = 0;
    if (const uint32_t result = DIO_Read8(board.entry, uint32_t(*index), &value))
      return LibraryFailure(kDioCommand, "DIO_Read8", result);
    std::printf("%02x\n", value);
    return kExitOk;
  }
  // One byte of room at least, so that a board without lines gets the
  // library's answer rather than a null buffer.
  std::vector<uint8_t> bytes(std::max<uint32_t>(board.dioBytes, 1));
  if (const uint32_t result = DIO_ReadAll(board.entry, bytes.data()))
    return LibraryFailure(kDioCommand, "DIO_ReadAll", result);
  // The buffer is cut back to the board's real byte count, so a board without lines prints empty
  // "bytes" and "lines".
  bytes.resize(board.dioBytes);
  std::printf("bytes: %s\nlines: %s\n", HexBytes(bytes.data(), bytes.size()).c_str(),
              Lines(bytes).c_str());
  return kExitOk;
}

// --bit and --byte each need exactly the words "write" and a value. Without either option, the
// single word after "write" holds the bytes for the whole port.
int Write(const Arguments &arguments, const BoardFacts &board) {
  const auto &words = arguments.Words();
  if (const auto bit = arguments.Value("bit")) {
    const auto index = ParseNumber(*bit, 0, 0xFFFFFFFF);
    // words[0] is "write", so words[1] is the value, as in "write --bit 3 1".
    const auto value = words.size() == 2 ? ParseNumber(words[1], 0, 1) : std::nullopt;
    if (!index || !value) return UsageFailure(kDioCommand, "want: write --bit N 0|1");
    if (const auto refusal = RefuseLine(board, "--bit " + *bit, *index))
      return UsageFailure(kDioCommand, *refusal);
    if (const uint32_t result = DIO_Write1(board.entry, uint32_t(*index), uint8_t(*value)))
      return LibraryFailure(kDioCommand, "DIO_Write1", result);
    return kExitOk;
  }
  if (const auto byte = arguments.Value("byte")) {
    const auto index = ParseNumber(*byte, 0, 0xFFFFFFFF);
    const auto value = words.size() == 2 ? ParseNumber(words[1], 0, 255) : std::nullopt;
    if (!index || !value) return UsageFailure(kDioCommand, "want: write --byte N VALUE (0-255)");
    if (const auto refusal = RefuseByte(board, "--byte " + *byte, *index))
      return UsageFailure(kDioCommand, *refusal);
    if (const uint32_t result = DIO_Write8(board.entry, uint32_t(*index), uint8_t(*value)))
      return LibraryFailure(kDioCommand, "DIO_Write8", result);
    return kExitOk;
  }
  // The hex must give exactly board.dioBytes bytes: a 2-byte board takes "ff00" but refuses "ff".
  auto bytes = words.size() == 2 ? ParseHexBytes(words[1]) : std::nullopt;
  // A board without lines gets its refusal from the library.
  if (bytes && board.dioBytes == 0) bytes->resize(1);
  else if (bytes && bytes->size() != board.dioBytes) bytes.reset();
  if (!bytes)
    return UsageFailure(kDioCommand, "want: write HEXBYTES, " + std::to_string(board.dioBytes) +
                                      " bytes for this board");
  if (const uint32_t result = DIO_WriteAll(board.entry, bytes->data()))
    return LibraryFailure(kDioCommand, "DIO_WriteAll", result);
  return kExitOk;
}

// OUTMASK as hex bytes, byte 0 first ("0f00"), or as a number whose bit i is
// group i ("0x0f"), as `write --byte N VALUE` takes its value.
std::optional<std::vector<uint8_t>> ParseOutMask(const std::string &text) {
  // Only a leading 0x or 0X makes OUTMASK a number, so "0f" is read as hex bytes.
  const bool number = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0;
  if (!number) return ParseHexBytes(text);
  const auto value = ParseNumber(text, 0, 0xFFFFFFFF);
  if (!value) return std::nullopt;
  std::vector<uint8_t> bytes;
  // Bytes are produced low byte first, and there is always at least one: 0x0f00 gives {00, 0f},
  // which sets groups 8-11, and 0 gives {00}.
  for (uint64_t rest = *value; bytes.empty() || rest; rest >>= 8) bytes.push_back(uint8_t(rest));
  return bytes;
}

// The data bytes default to all zeros, one per board byte. Given HEXBYTES must match the board's
// byte count, except on a board without lines, which takes any count.
int Configure(const Arguments &arguments, const BoardFacts &board) {
  const auto &words = arguments.Words();
  if (words.size() < 2 || words.size() > 3) return UsageFailure(kDioCommand, "want: config OUTMASK [HEXBYTES]");
  auto mask = ParseOutMask(words[1]);
  if (!mask) return UsageFailure(kDioCommand, "bad OUTMASK '" + words[1] + "': want hex bytes (0f, 0f00) or a number (0x0f)");
  std::vector<uint8_t> data(board.dioBytes, 0);
  if (words.size() == 3) {
    const auto given = ParseHexBytes(words[2]);
    if (!given || (board.dioBytes != 0 && given->size() != board.dioBytes))
      return UsageFailure(kDioCommand, "want " + std::to_string(board.dioBytes) + " data bytes");
    data = *given;
  }
  // The library reads as many mask bytes as the board has direction bits:
  // groups not given are inputs.
  mask->resize(std::max<std::size_t>(mask->size(), 32), 0);
  // As in Read, at least one byte is kept so that a board without lines still hands the library a
  // real buffer.
  data.resize(std::max<std::size_t>(data.size(), 1), 0);
  const uint8_t tristate = arguments.Has("tristate") ? 1 : 0;
  if (const uint32_t result = DIO_Configure(board.entry, tristate, mask->data(), data.data()))
    return LibraryFailure(kDioCommand, "DIO_Configure", result);
  return kExitOk;
}

}  // namespace

// --bit and --byte are parsed as valued options and --tristate as a flag. The board is queried
// before dispatch, because every subcommand needs board.entry and board.dioBytes.
int DioCommand(const std::vector<std::string> &args) {
  const Arguments arguments(args, {"bit", "byte"}, {"tristate"});
  char help[2048];
  std::snprintf(help, sizeof help, kDioHelp, kDeviceHelp);
  uint32_t device = 0;
  // When Prologue returns an exit code, the command ends with it; otherwise device holds the board
  // number it parsed.
  if (const auto exit = Prologue(kDioCommand, arguments, help, device)) return *exit;
  const auto &words = arguments.Words();
  if (words.empty()) return UsageFailure(kDioCommand, "want read, write or config");
  BoardFacts board;
  std::string function;
  if (const uint32_t result = QueryBoard(device, board, function))
    return BoardFailure(kDioCommand, device, function, result);
  // "read" takes no further words; "read" with extras falls through to the usage failure at the
  // end.
  if (words[0] == "read" && words.size() == 1) return Read(arguments, board);
  if (words[0] == "write") return Write(arguments, board);
  if (words[0] == "config") return Configure(arguments, board);
  return UsageFailure(kDioCommand, "want read, write or config");
}

}  // namespace mirbax::tool
