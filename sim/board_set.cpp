#include "sim/board_set.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "sim/bus.h"
#include "sim/errors.h"

namespace mirbax::sim {

namespace {

using Json = nlohmann::json;

constexpr uint32_t kErrorInvalidData = 13;

// A mistake in the file: what and where, for the message.
struct BadBoardSet : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] void Bad(const std::string &where, const std::string &what) {
  throw BadBoardSet(where + ": " + what);
}

// A number given as a JSON number or as a string ("0x8040", "8040" is hex
// for product IDs only when `hex`).
uint64_t Unsigned(const Json &value, const std::string &where, bool hex = false) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return uint64_t(value.get<int64_t>());
  if (value.is_string()) {
    const std::string text = value.get<std::string>();
    char *end = nullptr;
    const uint64_t parsed = std::strtoull(text.c_str(), &end, hex ? 16 : 0);
    if (!text.empty() && *end == '\0') return parsed;
  }
  Bad(where, "want a non-negative whole number, got " + value.dump());
}

double Real(const Json &object, const char *key, double otherwise, const std::string &where) {
  if (!object.contains(key)) return otherwise;
  if (!object[key].is_number()) Bad(where, std::string(key) + " must be a number");
  return object[key].get<double>();
}

void Check(uint32_t result, const std::string &where, const std::string &what) {
  if (result != kOk) Bad(where, what + " (" + std::to_string(result) + ")");
}

std::vector<uint16_t> ReadSampleFile(const std::filesystem::path &path, const std::string &where) {
  std::ifstream in(path);
  if (!in) Bad(where, "cannot read sample file " + path.string());
  std::vector<uint16_t> counts;
  std::string word;
  while (in >> word) {
    for (char &c : word)
      if (c == ',' || c == ';') c = ' ';
    std::istringstream words(word);
    for (double value; words >> value;) {
      if (!(value >= 0 && value <= 65535)) Bad(where, path.string() + ": count out of 0-65535");
      counts.push_back(uint16_t(value));
    }
    if (!words.eof()) Bad(where, path.string() + ": not a number: " + word);
  }
  if (counts.empty()) Bad(where, path.string() + " holds no counts");
  return counts;
}

SignalKind KindNamed(const std::string &name, const std::string &where) {
  if (name == "constant") return SignalKind::Constant;
  if (name == "sine") return SignalKind::Sine;
  if (name == "square") return SignalKind::Square;
  if (name == "ramp") return SignalKind::Ramp;
  if (name == "file") return SignalKind::Samples;
  Bad(where, "unknown signal '" + name + "' (constant, sine, square, ramp, file)");
}

// The channels an entry names: "channel": n, or "channels": [first, last].
std::pair<uint32_t, uint32_t> ChannelRange(const Json &entry, const char *one, const char *many,
                                           const std::string &where) {
  if (entry.contains(one)) {
    const uint32_t channel = uint32_t(Unsigned(entry[one], where));
    return {channel, channel};
  }
  if (entry.contains(many) && entry[many].is_array() && entry[many].size() == 2) {
    const uint32_t first = uint32_t(Unsigned(entry[many][0], where));
    const uint32_t last = uint32_t(Unsigned(entry[many][1], where));
    if (last < first) Bad(where, std::string(many) + " run backwards");
    return {first, last};
  }
  Bad(where, std::string("want \"") + one + "\": n or \"" + many + "\": [first, last]");
}

struct Loader {
  Bus &bus;
  std::filesystem::path base;

  void AnalogInputs(Board &board, const Json &list, const std::string &where) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + ".analog[" + std::to_string(i) + "]";
      const Json &entry = list[i];
      const auto [first, last] = ChannelRange(entry, "channel", "channels", at);
      AnalogSignal signal;
      signal.kind = KindNamed(entry.value("signal", std::string("constant")), at);
      signal.offset = Real(entry, "offset", 32768, at);
      signal.amplitude = Real(entry, "amplitude", 0, at);
      signal.frequency = Real(entry, "frequency", 0, at);
      signal.noiseRms = Real(entry, "noise_rms", 0, at);
      const double phase = Real(entry, "phase", 0, at);
      const double phaseStep = Real(entry, "phase_step", 0, at);
      if (signal.kind == SignalKind::Samples) {
        if (!entry.contains("file") || !entry["file"].is_string()) Bad(at, "a file signal needs \"file\"");
        signal.samples = ReadSampleFile(base / entry["file"].get<std::string>(), at);
        signal.sampleRate = Real(entry, "rate", 0, at);
      }
      for (uint32_t channel = first; channel <= last; ++channel) {
        signal.phase = phase + phaseStep * (channel - first);
        auto lock = board.Lock();
        Check(AdcSetSignal(board, channel, signal), at, "signal refused for channel " + std::to_string(channel));
      }
    }
  }

  void DigitalInputs(Board &board, const Json &list, const std::string &where) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + ".digital[" + std::to_string(i) + "]";
      const Json &entry = list[i];
      const auto [first, last] = ChannelRange(entry, "port", "ports", at);
      DigitalPattern pattern;
      if (entry.contains("count_hz")) {
        pattern.hz = Real(entry, "count_hz", 0, at);
      } else if (entry.contains("values")) {
        for (const Json &value : entry["values"]) pattern.values.push_back(uint8_t(Unsigned(value, at)));
        pattern.hz = Real(entry, "hz", 0, at);
        if (pattern.values.empty() || pattern.hz <= 0) Bad(at, "\"values\" need a rate \"hz\" above 0");
      }
      auto lock = board.Lock();
      for (uint32_t port = first; port <= last; ++port) {
        if (entry.contains("level")) {
          std::vector<uint8_t> levels = board.dio.inputs;
          if (port >= levels.size()) Bad(at, "no port " + std::to_string(port));
          levels[port] = uint8_t(Unsigned(entry["level"], at));
          Check(DioSetDigitalInputs(board, levels), at, "level refused");
        } else {
          Check(DioSetPattern(board, port, pattern), at, "pattern refused for port " + std::to_string(port));
        }
      }
    }
  }

  void Pulses(Board &board, const Json &list, const std::string &where) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = where + ".pulses[" + std::to_string(i) + "]";
      const Json &entry = list[i];
      if (!entry.contains("counter")) Bad(at, "want \"counter\"");
      auto lock = board.Lock();
      Check(CounterSetPulse(board, uint32_t(Unsigned(entry["counter"], at)), Real(entry, "high_s", 0, at),
                            Real(entry, "period_s", 0, at)),
            at, "pulse refused");
    }
  }

  void Options(Board &board, const Json &options, const std::string &where) {
    if (!options.is_object()) Bad(where + ".options", "want an object of name: value");
    auto lock = board.Lock();
    for (const auto &[name, value] : options.items()) {
      if (!board.options.Set(board, name, Unsigned(value, where + ".options." + name)))
        Bad(where + ".options", "unknown option '" + name + "'");
    }
  }

  std::shared_ptr<Board> Plug(const Json &entry, const std::string &where) {
    if (entry.contains("loader")) {
      if (!entry["loader"].is_string() || entry["loader"].get<std::string>().empty())
        Bad(where, "\"loader\" is the path tag, e.g. \"vid_0000&pid_8040\"");
      return bus.AttachLoader(entry["loader"].get<std::string>());
    }
    if (!entry.contains("pid")) Bad(where, "want \"pid\" (or \"loader\")");
    const uint64_t pid = Unsigned(entry["pid"], where + ".pid", true);
    const uint64_t driver = entry.contains("driver") ? Unsigned(entry["driver"], where) : 3;
    if (pid > 0xFFFF) Bad(where, "pid beyond 16 bits");
    if (driver < 1 || driver > 3) Bad(where, "driver 1 (WinUSB), 2 or 3 (CyUSB)");
    return bus.Attach(uint16_t(pid), Driver(driver));
  }

  void Configure(Board &board, const Json &entry, uint64_t pacing, const std::string &where) {
    {
      auto lock = board.Lock();
      board.options.Set(board, "pacing", pacing);
      if (entry.contains("serial")) board.options.Set(board, "serial", Unsigned(entry["serial"], where + ".serial"));
      if (entry.contains("name")) {
        if (!entry["name"].is_string()) Bad(where, "\"name\" must be a string");
        board.core.productName = entry["name"].get<std::string>();
      }
    }
    if (entry.contains("options")) Options(board, entry["options"], where);
    if (entry.contains("analog")) AnalogInputs(board, entry["analog"], where);
    if (entry.contains("digital")) DigitalInputs(board, entry["digital"], where);
    if (entry.contains("pulses")) Pulses(board, entry["pulses"], where);
    if (entry.contains("faults")) {
      const Json &faults = entry["faults"];
      const std::string at = where + ".faults";
      board.faults().Arm(uint32_t(Unsigned(faults.value("skip", Json(0)), at)),
                         uint32_t(Unsigned(faults.value("count", Json(1)), at)),
                         uint32_t(Unsigned(faults.value("error", Json(31)), at)));
    }
  }

  static void OnlyKnownKeys(const Json &entry, const std::string &where) {
    static const char *const kKeys[] = {"pid",    "driver",  "loader", "name",  "serial",
                                        "options", "analog", "digital", "pulses", "faults", "comment"};
    for (const auto &item : entry.items()) {
      if (std::find(std::begin(kKeys), std::end(kKeys), item.key()) == std::end(kKeys))
        Bad(where, "unknown key '" + item.key() + "'");
    }
  }

  void Load(const Json &set) {
    if (!set.is_object() || !set.contains("boards") || !set["boards"].is_array())
      Bad("board set", "want an object with a \"boards\" list");
    const uint64_t pacing = set.contains("pacing") ? Unsigned(set["pacing"], "pacing") : 1;
    std::vector<std::shared_ptr<Board>> attached;
    try {
      for (std::size_t i = 0; i < set["boards"].size(); ++i) {
        const std::string where = "boards[" + std::to_string(i) + "]";
        const Json &entry = set["boards"][i];
        if (!entry.is_object()) Bad(where, "want an object");
        OnlyKnownKeys(entry, where);
        attached.push_back(Plug(entry, where));
        Configure(*attached.back(), entry, pacing, where);
      }
    } catch (...) {
      // A bad file attaches nothing: unplug what this load plugged in.
      for (const auto &board : attached) bus.Detach(board->id());
      throw;
    }
  }
};

}  // namespace

BoardSetResult LoadBoardSetText(Bus &bus, std::string_view text, const std::string &baseDirectory) {
  try {
    Loader{bus, baseDirectory}.Load(Json::parse(text, nullptr, true, true));
    return {};
  } catch (const Json::exception &e) {
    return {kErrorInvalidData, std::string("not valid JSON: ") + e.what()};
  } catch (const BadBoardSet &e) {
    return {kErrorInvalidData, e.what()};
  }
}

BoardSetResult LoadBoardSetFile(Bus &bus, const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {kErrorFileNotFound, "cannot read " + path};
  std::ostringstream text;
  text << in.rdbuf();
  BoardSetResult result =
      LoadBoardSetText(bus, text.str(), std::filesystem::path(path).parent_path().string());
  if (result.error) result.message = path + ": " + result.message;
  return result;
}

void LoadBoardSetFromEnvironment(Bus &bus) {
  const char *path = std::getenv(kBoardSetVariable);
  if (!path || *path == '\0') return;
  const BoardSetResult result = LoadBoardSetFile(bus, path);
  if (result.error) std::fprintf(stderr, "mirbax-sim: %s: %s\n", kBoardSetVariable, result.message.c_str());
}

}  // namespace mirbax::sim
