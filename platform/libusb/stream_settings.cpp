/*
 * Turns the MIRBAX_USB_TRANSFERS text into a stream depth and scales a caller's time-out by that
 * depth.
 */
#include "platform/libusb/stream_settings.h"

#include <algorithm>
#include <cstdlib>

namespace mirbax::platform::usb {

unsigned StreamSettings::QueuedTimeout(unsigned timeoutMs) const {
  // The product is widened to 64 bits and capped at the 32-bit maximum; e.g. 1000 ms at depth 4
  // gives 4000 ms.
  return unsigned(std::min<uint64_t>(uint64_t(timeoutMs) * transfersInFlight, 0xFFFFFFFFu));
}

StreamSettings StreamSettingsOf(const char *transfersInFlight) {
  StreamSettings settings;
  if (!transfersInFlight || !*transfersInFlight) return settings;
  char *end = nullptr;
  const unsigned long value = std::strtoul(transfersInFlight, &end, 10);
  // Trailing characters or zero keep the default; "8x" gives 4.
  if (*end != '\0' || value < 1) return settings;
  // Larger values clamp, so "100" gives 64.
  settings.transfersInFlight = unsigned(std::min<unsigned long>(value, kMostTransfersInFlight));
  return settings;
}

StreamSettings StreamSettingsFromEnvironment() {
  return StreamSettingsOf(std::getenv("MIRBAX_USB_TRANSFERS"));
}

}  // namespace mirbax::platform::usb
