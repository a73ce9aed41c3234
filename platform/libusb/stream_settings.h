// How the streams of an opened board queue their transfers, read from the
// environment once, when the board is opened: a change made later applies
// to the boards opened after it.
#pragma once

#include <cstdint>

namespace mirbax::platform::usb {

// Inside a stream the library marked (BeginPipeStream), the backend keeps
// MIRBAX_USB_TRANSFERS transfers (4 by default, 1 turns queuing off, at most
// 64) in flight on the endpoint, so that the bus never waits for the next
// submission.
inline constexpr unsigned kDefaultTransfersInFlight = 4;
inline constexpr unsigned kMostTransfersInFlight = 64;

struct StreamSettings {
  unsigned transfersInFlight = kDefaultTransfersInFlight;

  bool Queues() const { return transfersInFlight > 1; }

  // The time-out of a transfer queued behind others: its time counts from
  // its submission, so it gets the caller's time-out once for each transfer
  // in flight (0 stays 0: no limit).
  unsigned QueuedTimeout(unsigned timeoutMs) const;
};

// The settings a value of MIRBAX_USB_TRANSFERS gives (null: not set); a
// value that is not a whole number of at least 1 gives the default.
StreamSettings StreamSettingsOf(const char *transfersInFlight);

// The settings of the environment now.
StreamSettings StreamSettingsFromEnvironment();

}  // namespace mirbax::platform::usb
