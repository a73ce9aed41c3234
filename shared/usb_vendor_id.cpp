/*
 * Finds the USB vendor ID by walking an ordered list of places: the environment variable, then
 * each configuration file, then the build's value, stopping at the first that yields four hex
 * digits. FindVendorId drives the walk through a local lambda that parses each candidate with
 * ParseVendorId and logs every place into the setting's consulted list, so a caller can show why a
 * value was or was not taken. A file's text is first reduced to one value by VendorIdLine.
 */
#include "shared/usb_vendor_id.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace mirbax::usb {

namespace {

std::string Trimmed(const std::string &text) {
  std::size_t first = 0, last = text.size();
  while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
  return text.substr(first, last - first);
}

std::string Hex4(uint16_t id) {
  char text[8];
  // "%04x" pads to four digits, so 0x1a prints as "001a"; the buffer holds those four digits and
  // the terminator.
  std::snprintf(text, sizeof text, "%04x", id);
  return text;
}

// The configuration files, user's first: $XDG_CONFIG_HOME (or ~/.config),
// then each directory of $XDG_CONFIG_DIRS (or /etc/xdg).
std::vector<std::string> ConfigFiles(const GetEnvironment &getenv) {
  std::vector<std::string> files;
  const char *configHome = getenv("XDG_CONFIG_HOME");
  const char *home = getenv("HOME");
  // At most one user file is listed: HOME is used only when XDG_CONFIG_HOME is unset or empty, and
  // with neither set there is no user file.
  if (configHome && *configHome)
    files.push_back(std::string(configHome) + "/" + kConfigFileName);
  else if (home && *home)
    files.push_back(std::string(home) + "/.config/" + kConfigFileName);
  const char *configDirs = getenv("XDG_CONFIG_DIRS");
  // An unset or empty XDG_CONFIG_DIRS falls back to /etc/xdg; empty entries from "::" or a
  // trailing colon are skipped below.
  std::istringstream dirs(configDirs && *configDirs ? configDirs : "/etc/xdg");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty()) files.push_back(dir + "/" + kConfigFileName);
  return files;
}

}  // namespace

std::optional<uint16_t> ParseVendorId(std::string text) {
  text = Trimmed(text);
  // The prefix is stripped only when something follows it, so a bare "0x" stays two characters and
  // fails the length check. Example: " 0X1A2B " trims to "0X1A2B", then becomes "1A2B".
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.erase(0, 2);
  if (text.size() != 4) return std::nullopt;
  uint16_t id = 0;
  for (char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                   : std::tolower(c) - 'a' + 10;
    // Example: "1a2b" builds 0x1, 0x1a, 0x1a2, then 0x1a2b (6699); four digits fill the 16 bits
    // exactly.
    id = uint16_t(id << 4 | digit);
  }
  return id;
}

std::optional<std::string> VendorIdLine(const std::string &fileText) {
  std::optional<std::string> value;
  std::istringstream lines(fileText);
  for (std::string line; std::getline(lines, line);) {
    // Everything after '#' is dropped, even inside a value, and the key is compared trimmed, so "
    // usb-vendor-id=1a2b  # note" matches.
    line = Trimmed(line.substr(0, line.find('#')));
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || Trimmed(line.substr(0, equals)) != kVendorIdKey) continue;
    // The loop does not stop here, so a later matching line overwrites an earlier one;
    // "usb-vendor-id =" gives an empty string, which ParseVendorId then rejects instead of
    // treating it as unset.
    value = Trimmed(line.substr(equals + 1));
  }
  return value;
}

VendorIdSetting FindVendorId(const GetEnvironment &getenv, std::optional<uint16_t> buildVendorId) {
  VendorIdSetting setting;
  // Records what a place holds; true when it settles the ID.
  auto consider = [&](const std::string &place, const std::optional<std::string> &value) {
    if (!value) {
      setting.consulted.push_back(place + ": not set");
      return false;
    }
    const std::optional<uint16_t> id = ParseVendorId(*value);
    if (!id) {
      setting.consulted.push_back(place + ": '" + *value + "' is not four hex digits, ignored");
      return false;
    }
    setting.consulted.push_back(place + ": " + Hex4(*id));
    setting.vendorId = id;
    setting.origin = place;
    return true;
  };

  const char *variable = getenv(kVendorIdVariable);
  // A variable that is set but empty becomes an empty string and is reported as not four hex
  // digits, not as unset.
  if (consider(std::string("environment variable ") + kVendorIdVariable,
               variable ? std::optional<std::string>(variable) : std::nullopt))
    return setting;
  for (const std::string &file : ConfigFiles(getenv)) {
    std::ifstream in(file);
    // A file that exists but cannot be opened is also logged as "no such file", and the walk goes
    // on.
    if (!in) {
      setting.consulted.push_back(file + ": no such file");
      continue;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (consider(file, VendorIdLine(text.str()))) return setting;
  }
  // The build's value is formatted with Hex4 so it goes through the same parse and log; when no
  // place settles it, vendorId stays nullopt and origin empty.
  consider("the build (cmake -DMIRBAX_USB_VENDOR_ID)",
           buildVendorId ? std::optional<std::string>(Hex4(*buildVendorId)) : std::nullopt);
  return setting;
}

}  // namespace mirbax::usb
