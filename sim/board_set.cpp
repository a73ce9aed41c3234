/*
 * Loads a JSON board set, given as text, as a file or through an environment variable, and plugs
 * in one configured board per entry. Each checker throws a BadBoardSet whose text names where the
 * mistake is, such as "boards[0].analog[2].rate". LoadBoardSetText turns that, or a JSON error,
 * into a BoardSetResult with ERROR_INVALID_DATA. Loader.Load plugs boards in order and detaches
 * those it plugged if a later entry fails. File sizes, nesting depth and quoted text are bounded.
 */
#include "sim/board_set.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "shared/result_codes.h"
#include "sim/bus.h"
#include "sim/descriptors.h"
#include "sim/product_info.h"

namespace mirbax::sim {

namespace {

using Json = nlohmann::json;

// Bounds far above any real rig's, low enough that a mistaken or hostile
// file can exhaust neither the stack nor memory.
constexpr std::uintmax_t kMaxBoardSetBytes = 1 << 20;
constexpr std::uintmax_t kMaxSampleFileBytes = 16 << 20;
// The depth is checked while parsing, so a file nested deeper than this is refused before its deep
// values are built.
constexpr int kMaxDepth = 16;             // the format itself nests 6 deep
constexpr std::size_t kMaxBoards = 127;   // the devices one USB bus holds
constexpr std::size_t kMaxShown = 60;     // characters of a value a message quotes
constexpr std::size_t kMaxParseMessage = 300;
// Channel, port and counter numbers must fit in 32 bits, because they are narrowed to uint32_t
// when passed to the models.
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

// A mistake in the file: what and where, for the message.
struct BadBoardSet : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Bad(const std::string &where, const std::string &what) {
  throw BadBoardSet(where + ": " + what);
}

// For example, a 70-character key is quoted as its first 60 characters followed by "...".
std::string Cut(std::string text, std::size_t most = kMaxShown) {
  if (text.size() > most) text = text.substr(0, most) + "...";
  return text;
}

// A value as a message quotes it: JSON text, cut short.
std::string Shown(const Json &value) {
  // With the replace handler, invalid UTF-8 in a string is replaced instead of throwing while an
  // error message is built.
  return Cut(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// "boards[0].analog" + "rate".
std::string Key(const std::string &where, const char *key) { return where + "." + key; }

// Refuses anything but an object whose keys are all among `keys`.
void OnlyKeys(const Json &object, std::initializer_list<const char *> keys,
              const std::string &where) {
  if (!object.is_object()) Bad(where, "want an object, got " + Shown(object));
  for (const auto &item : object.items()) {
    // A key is accepted only if it exactly matches one of the allowed names, so a misspelled key
    // is reported instead of ignored.
    if (std::none_of(keys.begin(), keys.end(), [&](const char *key) { return item.key() == key; }))
      Bad(where, "unknown key '" + Cut(item.key()) + "'");
  }
}

// A string of decimal, octal ("0...") or hex ("0x...") digits; hex digits
// alone where `hex`.  No sign, no blanks, nothing beyond 64 bits.
std::optional<uint64_t> WholeNumberIn(const std::string &text, bool hex) {
  // The first character must be a hex digit, which rules out a sign or leading blanks that
  // strtoull would otherwise accept.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return std::nullopt;
  errno = 0;
  char *end = nullptr;
  // Base 0 lets the prefix choose the base: "0x1F" gives 31 and "017" gives 15. "08" parses as
  // octal, stops at the 8 and is refused, because end does not reach the end of the text.
  const uint64_t parsed = std::strtoull(text.c_str(), &end, hex ? 16 : 0);
  if (errno == ERANGE || end != text.c_str() + text.size()) return std::nullopt;
  return parsed;
}

// A whole number from 0 to `most`, given as a JSON number or a string.
uint64_t Unsigned(const Json &value, const std::string &where, uint64_t most, bool hex = false) {
  std::optional<uint64_t> number;
  // Unsigned JSON numbers are checked first. Negative integers, floats such as 1.5, booleans and
  // null all leave number empty and fall through to the error below.
  if (value.is_number_unsigned()) {
    number = value.get<uint64_t>();
  } else if (value.is_number_integer() && value.get<int64_t>() >= 0) {
    number = uint64_t(value.get<int64_t>());
  } else if (value.is_string()) {
    // A string is accepted only when the whole text is a number. With hex, for example, "8040"
    // reads as 0x8040.
    number = WholeNumberIn(value.get_ref<const std::string &>(), hex);
  }
  if (!number || *number > most)
    Bad(where, "want a whole number from 0 to " + std::to_string(most) + ", got " + Shown(value));
  return *number;
}

double Real(const Json &object, const char *key, double otherwise, const std::string &where) {
  const auto found = object.find(key);
  if (found == object.end()) return otherwise;
  // Integers pass is_number as well. NaN or infinity cannot come from standard JSON, but the
  // isfinite test refuses them anyway.
  if (!found->is_number() || !std::isfinite(found->get<double>()))
    Bad(Key(where, key), "want a finite number, got " + Shown(*found));
  return found->get<double>();
}

std::string Text(const Json &object, const char *key, const std::string &otherwise,
                 const std::string &where) {
  const auto found = object.find(key);
  if (found == object.end()) return otherwise;
  if (!found->is_string()) Bad(Key(where, key), "want a string, got " + Shown(*found));
  return found->get<std::string>();
}

// The array at `key`; an empty one when there is none.
const Json &List(const Json &object, const char *key, const std::string &where) {
  // A missing key yields a reference to this one static empty array, so callers can loop over the
  // result without checking.
  static const Json kNone = Json::array();
  const auto found = object.find(key);
  if (found == object.end()) return kNone;
  if (!found->is_array()) Bad(Key(where, key), "want a list, got " + Shown(*found));
  return *found;
}

void Check(uint32_t result, const std::string &where, const std::string &what) {
  // The model's result code is appended to the message, for example "level refused (87)".
  if (result != ERROR_SUCCESS) Bad(where, what + " (" + std::to_string(result) + ")");
}

enum class ReadResult { Read, Unreadable, NotRegular, TooLarge };

// A regular file of at most `limit` bytes, read whole.  Devices, pipes and
// directories are refused, and no more than `limit` + 1 bytes are ever
// read, so neither /dev/zero nor a file growing meanwhile can hold the
// reader or its memory.
ReadResult ReadRegularFile(const std::filesystem::path &path, std::uintmax_t limit,
                           std::string &text) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  // status follows symlinks, so a link is judged by what it points to. A missing target counts as
  // unreadable.
  if (error || !std::filesystem::exists(status)) return ReadResult::Unreadable;
  if (!std::filesystem::is_regular_file(status)) return ReadResult::NotRegular;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // If file_size fails, the read loop below still enforces the limit.
  if (!error && size > limit) return ReadResult::TooLarge;
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadResult::Unreadable;
  text.clear();
  char chunk[64 * 1024];
  // The loop runs once more for a final partial chunk, when read fails but gcount is not zero.
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
    text.append(chunk, std::size_t(in.gcount()));
    if (text.size() > limit) return ReadResult::TooLarge;
  }
  if (in.bad()) return ReadResult::Unreadable;
  return ReadResult::Read;
}

// Whole mebibytes, rounded down: 16 << 20 gives "16 MiB".
std::string Mebibytes(std::uintmax_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

std::vector<uint16_t> ReadSampleFile(const std::filesystem::path &path, const std::string &where) {
  std::string text;
  // Each error case throws through Bad, so no case falls through to the next.
  switch (ReadRegularFile(path, kMaxSampleFileBytes, text)) {
    case ReadResult::Read: break;
    case ReadResult::Unreadable: Bad(where, "cannot read sample file " + path.string());
    case ReadResult::NotRegular: Bad(where, "sample file " + path.string() + " is not a regular file");
    case ReadResult::TooLarge:
      Bad(where, "sample file " + path.string() + " is larger than " + Mebibytes(kMaxSampleFileBytes));
  }
  // Commas and semicolons count as blanks, so "1,2;3" and "1 2 3" both give three counts.
  std::replace_if(text.begin(), text.end(), [](char c) { return c == ',' || c == ';'; }, ' ');
  std::istringstream words(text);
  std::vector<uint16_t> counts;
  for (std::string word; words >> word;) {
    char *end = nullptr;
    // strtod takes decimals and exponents. The range test below is written so that NaN fails it,
    // and uint16_t drops any fraction, so 12.7 becomes 12.
    const double value = std::strtod(word.c_str(), &end);
    if (end != word.c_str() + word.size()) Bad(where, path.string() + ": not a number: " + Cut(word));
    if (!(value >= 0 && value <= 65535)) Bad(where, path.string() + ": count out of 0-65535: " + Cut(word));
    counts.push_back(uint16_t(value));
  }
  // An empty or blank file is refused, so a file signal has at least one count.
  if (counts.empty()) Bad(where, path.string() + " holds no counts");
  return counts;
}

SignalKind KindNamed(const std::string &name, const std::string &where) {
  if (name == "constant") return SignalKind::Constant;
  if (name == "sine") return SignalKind::Sine;
  if (name == "square") return SignalKind::Square;
  if (name == "ramp") return SignalKind::Ramp;
  if (name == "file") return SignalKind::Samples;
  // Bad never returns, so no return statement is needed after it.
  Bad(where, "unknown signal '" + Cut(name) + "' (constant, sine, square, ramp, file)");
}

// The channels an entry names: "channel": n, or "channels": [first, last].
std::pair<uint64_t, uint64_t> ChannelRange(const Json &entry, const char *one, const char *many,
                                           const std::string &where) {
  // "channel": 3 gives {3, 3} and "channels": [2, 5] gives {2, 5}. A "channels" value that is not
  // a two-element list reaches the final error.
  const bool single = entry.contains(one), range = entry.contains(many);
  if (single && range) Bad(where, std::string("give \"") + one + "\" or \"" + many + "\", not both");
  if (single) {
    const uint64_t channel = Unsigned(entry[one], Key(where, one), kMax32);
    return {channel, channel};
  }
  if (range && entry[many].is_array() && entry[many].size() == 2) {
    const uint64_t first = Unsigned(entry[many][0], Key(where, many), kMax32);
    const uint64_t last = Unsigned(entry[many][1], Key(where, many), kMax32);
    if (last < first) Bad(Key(where, many), "runs backwards");
    return {first, last};
  }
  Bad(where, std::string("want \"") + one + "\": n or \"" + many + "\": [first, last]");
}

std::string Hex16(uint64_t value) {
  char text[8];
  // Four uppercase hex digits, so 0x8040 prints as "8040". Values up to 0xFFFF fit in the buffer.
  std::snprintf(text, sizeof text, "%04X", unsigned(value));
  return text;
}

// Holds the bus that boards are plugged into and the directory that relative sample-file paths
// resolve against.
struct Loader {
  Bus &bus;
  std::filesystem::path base;

  void AnalogInputs(Board &board, const Json &list, const std::string &where) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + ".analog[" + std::to_string(i) + "]";
      const Json &entry = list[i];
      OnlyKeys(entry, {"channel", "channels", "signal", "offset", "amplitude", "frequency",
                       "noise_rms", "phase", "phase_step", "file", "rate", "comment"}, at);
      // Every key is checked before any channel is set, so a bad key changes no channel.
      const auto [first, last] = ChannelRange(entry, "channel", "channels", at);
      AnalogSignal signal;
      signal.kind = KindNamed(Text(entry, "signal", "constant", at), Key(at, "signal"));
      // The default offset is 32768, the middle of the 0-65535 count range.
      signal.offset = Real(entry, "offset", 32768, at);
      signal.amplitude = Real(entry, "amplitude", 0, at);
      signal.frequency = Real(entry, "frequency", 0, at);
      signal.noiseRms = Real(entry, "noise_rms", 0, at);
      const double phase = Real(entry, "phase", 0, at);
      const double phaseStep = Real(entry, "phase_step", 0, at);
      if (signal.kind == SignalKind::Samples) {
        const std::string file = Text(entry, "file", "", at);
        if (file.empty()) Bad(at, "a file signal needs \"file\"");
        // An absolute "file" path replaces base when joined, so only relative paths are read from
        // the board set's directory.
        signal.samples = ReadSampleFile(base / file, Key(at, "file"));
        signal.sampleRate = Real(entry, "rate", 0, at);
      }
      // A model refuses the first channel it lacks, so the loop is short.
      for (uint64_t channel = first; channel <= last; ++channel) {
        // Each channel's phase steps from the first channel's. For example, phase 0.5 with
        // phase_step 0.25 over channels [2, 4] gives 0.5, 0.75 and 1.0.
        signal.phase = phase + phaseStep * double(channel - first);
        // The lock is taken per channel and released between channels. Check throws on the first
        // refusal, so channels before it stay set.
        auto lock = board.Lock();
        Check(AdcSetSignal(board, uint32_t(channel), signal), at,
              "signal refused for channel " + std::to_string(channel));
      }
    }
  }

  static DigitalPattern PatternOf(const Json &entry, const std::string &at) {
    DigitalPattern pattern;
    // count_hz wins over values when both are given. When neither is given, the pattern keeps its
    // default values.
    if (entry.contains("count_hz")) {
      pattern.hz = Real(entry, "count_hz", 0, at);
    } else if (entry.contains("values")) {
      const Json &values = List(entry, "values", at);
      for (std::size_t v = 0; v < values.size(); ++v)
        pattern.values.push_back(
            uint8_t(Unsigned(values[v], at + ".values[" + std::to_string(v) + "]", 255)));
      pattern.hz = Real(entry, "hz", 0, at);
      // A list of values without a positive rate is refused.
      if (pattern.values.empty() || pattern.hz <= 0) Bad(at, "\"values\" need a rate \"hz\" above 0");
    }
    return pattern;
  }

  void DigitalInputs(Board &board, const Json &list, const std::string &where) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + ".digital[" + std::to_string(i) + "]";
      const Json &entry = list[i];
      OnlyKeys(entry, {"port", "ports", "count_hz", "values", "hz", "level", "comment"}, at);
      const auto [first, last] = ChannelRange(entry, "port", "ports", at);
      // The pattern is checked even when "level" is given, but then only the level is applied.
      const DigitalPattern pattern = PatternOf(entry, at);
      // A plain flag and value: GCC 12 warns of std::optional<uint8_t> read in the loop.
      const bool setsLevel = entry.contains("level");
      const uint8_t level = setsLevel ? uint8_t(Unsigned(entry["level"], Key(at, "level"), 255)) : 0;
      auto lock = board.Lock();
      for (uint64_t port = first; port <= last; ++port) {
        if (setsLevel) {
          // The setter takes every port at once, so the current levels are copied and only this
          // port is changed.
          std::vector<uint8_t> levels = board.dio.inputs;
          if (port >= levels.size()) Bad(at, "no port " + std::to_string(port));
          levels[port] = level;
          Check(DioSetDigitalInputs(board, levels), at, "level refused");
        } else {
          Check(DioSetPattern(board, uint32_t(port), pattern), at,
                "pattern refused for port " + std::to_string(port));
        }
      }
    }
  }

  void Pulses(Board &board, const Json &list, const std::string &where) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + ".pulses[" + std::to_string(i) + "]";
      const Json &entry = list[i];
      OnlyKeys(entry, {"counter", "high_s", "period_s", "comment"}, at);
      if (!entry.contains("counter")) Bad(at, "want \"counter\"");
      const uint32_t counter = uint32_t(Unsigned(entry["counter"], Key(at, "counter"), kMax32));
      // A missing high_s or period_s defaults to 0. CounterSetPulse decides whether that is
      // accepted.
      const double high = Real(entry, "high_s", 0, at), period = Real(entry, "period_s", 0, at);
      auto lock = board.Lock();
      Check(CounterSetPulse(board, counter, high, period), at, "pulse refused");
    }
  }

  void Options(Board &board, const Json &options, const std::string &where) {
    const std::string at = Key(where, "options");
    if (!options.is_object()) Bad(at, "want an object of name: value");
    auto lock = board.Lock();
    for (const auto &[name, value] : options.items()) {
      // Any 64-bit value is accepted here. An unknown name is detected only when Set returns
      // false.
      const uint64_t number = Unsigned(value, at + "." + Cut(name), std::numeric_limits<uint64_t>::max());
      if (!board.options.Set(board, name, number)) Bad(at, "unknown option '" + Cut(name) + "'");
    }
  }

  void Faults(Board &board, const Json &faults, const std::string &where) {
    const std::string at = Key(where, "faults");
    OnlyKeys(faults, {"skip", "count", "error", "comment"}, at);
    auto field = [&](const char *key, uint64_t otherwise) {
      return faults.contains(key) ? uint32_t(Unsigned(faults[key], Key(at, key), kMax32))
                                  : uint32_t(otherwise);
    };
    // The defaults are skip 0, count 1 and error 31, the stall code a control transfer fails with.
    board.faults().Arm(field("skip", 0), field("count", 1), field("error", 31));
  }

  // Runs before the board is told plugged in: what it enumerates with
  // (its bus speed, say) is what the file gave.
  void Configure(Board &board, const Json &entry, uint64_t pacing, const std::string &where) {
    {
      // The name and serial are checked before the lock is taken, so an error here throws before
      // any board state changes.
      const std::optional<std::string> name =
          entry.contains("name") ? std::optional(Text(entry, "name", "", where)) : std::nullopt;
      if (name && !FitsStringDescriptor(*name))
        Bad(Key(where, "name"), "longer than the 126 characters a USB string descriptor holds");
      const bool hasSerial = entry.contains("serial");
      const uint64_t serial =
          hasSerial ? Unsigned(entry["serial"], Key(where, "serial"), std::numeric_limits<uint64_t>::max())
                    : 0;
      auto lock = board.Lock();
      // pacing is set before the file's options, so an entry's own "pacing" option, if given,
      // overrides the set-wide value.
      board.options.Set(board, "pacing", pacing);
      if (hasSerial) board.options.Set(board, "serial", serial);
      if (name) board.core.productName = *name;
    }
    if (entry.contains("options")) Options(board, entry["options"], where);
    AnalogInputs(board, List(entry, "analog", where), where);
    DigitalInputs(board, List(entry, "digital", where), where);
    Pulses(board, List(entry, "pulses", where), where);
    if (entry.contains("faults")) Faults(board, entry["faults"], where);
  }

  std::shared_ptr<Board> Plug(const Json &entry, uint64_t pacing, const std::string &where) {
    // prepare captures the entry by reference and runs inside the Attach call, before that call
    // returns.
    const Bus::Prepare prepare = [&](Board &board) { Configure(board, entry, pacing, where); };
    if (entry.contains("loader")) {
      if (entry.contains("pid")) Bad(where, "give \"pid\" or \"loader\", not both");
      const std::string tag = Text(entry, "loader", "", where);
      if (tag.empty()) Bad(Key(where, "loader"), "the path tag, e.g. \"vid_0000&pid_8040\"");
      return bus.AttachLoader(tag, prepare);
    }
    if (!entry.contains("pid")) Bad(where, "want \"pid\" (or \"loader\")");
    // pid is read with hex set, so the string "8040" means 0x8040, while a JSON number such as
    // 32832 is taken in decimal.
    const uint64_t pid = Unsigned(entry["pid"], Key(where, "pid"), 0xFFFF, true);
    if (!LookUpProduct(uint16_t(pid)).known)
      Bad(Key(where, "pid"), "unknown product ID " + Hex16(pid) + " (known: " + KnownProductIdList() + ")");
    // The driver defaults to 3, CyUsb3. Values above 3 are refused by Unsigned and 0 is refused
    // below, so the cast to Driver gets only 1, 2 or 3.
    const uint64_t driver = entry.contains("driver") ? Unsigned(entry["driver"], Key(where, "driver"), 3) : 3;
    if (driver < 1) Bad(Key(where, "driver"), "1 (WinUSB), 2 or 3 (CyUSB)");
    return bus.Attach(uint16_t(pid), Driver(driver), prepare);
  }

  void Load(const Json &set) {
    if (!set.is_object() || !set.contains("boards") || !set["boards"].is_array())
      Bad("board set", "want an object with a \"boards\" list");
    OnlyKeys(set, {"boards", "pacing", "comment"}, "board set");
    const Json &boards = set["boards"];
    if (boards.size() > kMaxBoards)
      Bad("boards", "more than the " + std::to_string(kMaxBoards) + " devices a USB bus holds");
    // pacing is 0 or 1 and defaults to 1. Every board in the set gets the same value.
    const uint64_t pacing = set.contains("pacing") ? Unsigned(set["pacing"], "pacing", 1) : 1;
    std::vector<std::shared_ptr<Board>> attached;
    try {
      for (std::size_t i = 0; i < boards.size(); ++i) {
        const std::string where = "boards[" + std::to_string(i) + "]";
        const Json &entry = boards[i];
        OnlyKeys(entry, {"pid", "driver", "loader", "name", "serial", "options", "analog",
                         "digital", "pulses", "faults", "comment"}, where);
        attached.push_back(Plug(entry, pacing, where));
      }
    } catch (...) {
      // A bad file attaches nothing: unplug what this load plugged in.
      for (const auto &board : attached) bus.Detach(board->id());
      throw;
    }
  }
};

// JSON with comments, nested at most kMaxDepth deep (refused while it is
// read, before anything deep is built).
Json Parse(std::string_view text) {
  // Throwing from the callback ends the parse at once. BadBoardSet is not a Json::exception, so
  // LoadBoardSetText reports it through its second catch.
  const Json::parser_callback_t bounded = [](int depth, Json::parse_event_t, Json &) {
    if (depth > kMaxDepth)
      throw BadBoardSet("board set: nested deeper than " + std::to_string(kMaxDepth) + " levels");
    return true;
  };
  // Exceptions are on, and comments are allowed because of the last argument.
  return Json::parse(text, bounded, true, true);
}

}  // namespace

BoardSetResult LoadBoardSetText(Bus &bus, std::string_view text, const std::string &baseDirectory) {
  // Text over 1 MiB is refused before parsing, matching the limit that LoadBoardSetFile applies to
  // files.
  if (text.size() > kMaxBoardSetBytes)
    return {ERROR_INVALID_DATA, "board set larger than " + Mebibytes(kMaxBoardSetBytes)};
  try {
    Loader{bus, baseDirectory}.Load(Parse(text));
    // An empty result means success, with no error and no message.
    return {};
  } catch (const Json::exception &e) {
    // Parser messages can quote long input, so they are cut to kMaxParseMessage characters.
    return {ERROR_INVALID_DATA, Cut(std::string("not valid JSON: ") + e.what(), kMaxParseMessage)};
  } catch (const BadBoardSet &e) {
    return {ERROR_INVALID_DATA, e.what()};
  }
}

BoardSetResult LoadBoardSetFile(Bus &bus, const std::string &path) {
  std::string text;
  switch (ReadRegularFile(path, kMaxBoardSetBytes, text)) {
    case ReadResult::Read: break;
    case ReadResult::Unreadable: return {ERROR_FILE_NOT_FOUND, "cannot read " + path};
    case ReadResult::NotRegular: return {ERROR_INVALID_DATA, path + ": not a regular file"};
    case ReadResult::TooLarge:
      return {ERROR_INVALID_DATA, path + ": larger than " + Mebibytes(kMaxBoardSetBytes)};
  }
  BoardSetResult result =
      LoadBoardSetText(bus, text, std::filesystem::path(path).parent_path().string());
  // The path is prefixed only on error, so messages name the file.
  if (result.error) result.message = path + ": " + result.message;
  return result;
}

void LoadBoardSetFromEnvironment(Bus &bus) {
  const char *path = std::getenv(kBoardSetVariable);
  // An unset or empty variable loads nothing. A failed load is reported on stderr only, and the
  // caller goes on.
  if (!path || *path == '\0') return;
  const BoardSetResult result = LoadBoardSetFile(bus, path);
  if (result.error) std::fprintf(stderr, "mirbax-sim: %s: %s\n", kBoardSetVariable, result.message.c_str());
}

}  // namespace mirbax::sim
