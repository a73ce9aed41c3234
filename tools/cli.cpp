/*
 * Splits a subcommand's command line into options and plain words, turns option text into numbers,
 * channel ranges and a device entry, and reports failures on standard error with the matching exit
 * code. Prologue runs first in each subcommand: it rejects a bad command line, answers --help,
 * resolves --device and links the attached boards. Only after that does the subcommand make any
 * call on an entry.
 */
#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "library_api.h"
#include "result_text.h"

namespace mirbax::tool {

namespace {

bool Contains(const std::vector<std::string> &list, const std::string &word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

}  // namespace

// Stops at the first error, leaving error_ set and the options read so far in place; Ok() then
// reports false.
Arguments::Arguments(const std::vector<std::string> &args, std::vector<std::string> valued,
                     std::vector<std::string> flags) {
  // valued and flags are taken by value, so adding --device and --help here changes only this
  // parser's copies.
  valued.push_back("device");
  flags.push_back("help");
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (arg == "-d") arg = "--device";
    if (arg == "-h") arg = "--help";
    // A lone "-" or a negative number is a word, not an option.
    if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
      words_.push_back(arg);
      continue;
    }
    // "--rate=50" splits into name "rate" and value "50"; "--rate" alone leaves value empty for
    // the next argument to fill.
    std::string name = arg.substr(2), value;
    const auto equals = name.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    // A flag given with "=value" is not taken as a flag; unless the same name is also valued, it
    // falls through to the unknown-option error.
    if (Contains(flags, name) && !inlineValue) {
      options_.emplace_back(name, "");
    } else if (Contains(valued, name)) {
      if (!inlineValue) {
        if (i + 1 == args.size()) {
          error_ = "option --" + name + " needs a value";
          return;
        }
        // The next argument is taken as the value whatever it looks like, so "--rate --repeat"
        // gives rate the value "--repeat".
        value = args[++i];
      }
      options_.emplace_back(name, value);
    } else {
      error_ = "unknown option '" + arg + "'";
      return;
    }
  }
}

bool Arguments::Has(const std::string &name) const {
  return std::any_of(options_.begin(), options_.end(),
                     [&](const auto &option) { return option.first == name; });
}

std::optional<std::string> Arguments::Value(const std::string &name) const {
  // The last one given wins, as in most tools.
  for (auto it = options_.rbegin(); it != options_.rend(); ++it)
    if (it->first == name) return it->second;
  return std::nullopt;
}

std::optional<uint64_t> ParseNumber(const std::string &text, uint64_t low, uint64_t high) {
  // strtoull would accept leading whitespace and a sign, wrapping "-1" to the largest value, so
  // these are refused before parsing.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') return std::nullopt;
  // Leading zeros stay decimal ("010" is 10). "0x" alone is not hex: strtoull reads "0" and stops
  // at 'x', which the end check refuses.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  char *end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
  // Rejects overflow, trailing text such as "12abc", and a prefix with no digits after it. For
  // example, "0x1F" gives 31.
  if (errno != 0 || *end != '\0' || end == text.c_str() + (hex ? 2 : 0)) return std::nullopt;
  if (value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> ParseReal(const std::string &text) {
  if (text.empty()) return std::nullopt;
  char *end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // "inf", "nan" and overflow to infinity are refused by the finiteness check; trailing text is
  // refused by the end check.
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::pair<uint32_t, uint32_t>> ParseChannelRange(const std::string &text) {
  // "3-7" gives (3, 7) and "5" gives (5, 5). "-3" fails, because the empty text before the dash is
  // not a number.
  const auto dash = text.find('-');
  const auto first = ParseNumber(text.substr(0, dash), 0, 255);
  const auto last = dash == std::string::npos ? first : ParseNumber(text.substr(dash + 1), 0, 255);
  if (!first || !last) return std::nullopt;
  return std::pair(uint32_t(*first), uint32_t(*last));
}

std::optional<uint32_t> ParseDevice(const Arguments &arguments) {
  // Without --device, the board is "first".
  const std::string text = arguments.Value("device").value_or("first");
  if (text == "first") return diFirst;
  if (text == "only") return diOnly;
  if (const auto number = ParseNumber(text, 0, MIRBAX_MAX_DEVICES - 1)) return uint32_t(*number);
  return std::nullopt;
}

int LibraryFailure(const std::string &command, const std::string &function, uint32_t code) {
  std::fprintf(stderr, "mirbax %s: %s: %s\n", command.c_str(), function.c_str(),
               ResultText(code).c_str());
  return kExitLibraryError;
}

int UsageFailure(const std::string &command, const std::string &message) {
  std::fprintf(stderr, "mirbax %s: %s\n(see 'mirbax %s --help')\n", command.c_str(),
               message.c_str(), command.c_str());
  return kExitUsage;
}

std::optional<int> Prologue(const std::string &command, const Arguments &arguments,
                            const char *help, uint32_t &device) {
  // A command-line error is reported even when --help is also given.
  if (!arguments.Ok()) return UsageFailure(command, arguments.Error());
  if (arguments.Help()) {
    std::fputs(help, stdout);
    return kExitOk;
  }
  const auto parsed = ParseDevice(arguments);
  if (!parsed) return UsageFailure(command, "bad --device: want 0-31, 'first' or 'only'");
  // Link the attached boards, so that an entry number means what 'list' shows.
  GetDevices();
  device = *parsed;
  return std::nullopt;
}

}  // namespace mirbax::tool
