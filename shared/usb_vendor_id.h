// The maker's USB vendor ID, which tells the maker's boards from every other
// device on the bus.  On Windows the driver's installation data names the
// boards; here this setting does, looked up once per process, first found
// wins:
//   1. the environment variable MIRBAX_USB_VENDOR_ID;
//   2. the line `usb-vendor-id = xxxx` in mirbax/mirbax.conf under the
//      user's configuration directory ($XDG_CONFIG_HOME, else ~/.config);
//   3. the same file under the system's ($XDG_CONFIG_DIRS, else /etc/xdg);
//   4. the build's MIRBAX_USB_VENDOR_ID (a CMake cache variable).
// Four hexadecimal digits, with or without 0x.  A value that is not one is
// reported and ignored (the lookup goes on to the next place).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirbax::usb {

inline constexpr const char *kVendorIdVariable = "MIRBAX_USB_VENDOR_ID";
inline constexpr const char *kConfigFileName = "mirbax/mirbax.conf";
inline constexpr const char *kVendorIdKey = "usb-vendor-id";

struct VendorIdSetting {
  std::optional<uint16_t> vendorId;
  std::string origin;                 // where it came from, in words; empty when none
  std::vector<std::string> consulted; // every place looked at, with what was found there
};

// Reads an environment variable; null when unset.  A parameter so that the
// lookup can be tested without touching the process's environment.
using GetEnvironment = std::function<const char *(const char *name)>;

// Looks the vendor ID up in the places above.  `buildVendorId` is the
// build's value.
VendorIdSetting FindVendorId(const GetEnvironment &getenv, std::optional<uint16_t> buildVendorId);

// "1a2b", "0x1A2B", with blanks around: the ID; anything else: nullopt.
std::optional<uint16_t> ParseVendorId(std::string text);

// The value of `usb-vendor-id` in a configuration file's text, as written
// (nullopt when the file has no such line; the last line wins).
std::optional<std::string> VendorIdLine(const std::string &fileText);

}  // namespace mirbax::usb
