// The streams' depth as MIRBAX_USB_TRANSFERS gives it, and the time-out of a
// transfer queued behind others.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/libusb/stream_settings.h"

namespace {

using namespace mirbax::platform::usb;

// Each row pairs a MIRBAX_USB_TRANSFERS value with the depth expected. Unset, empty, zero or text
// with non-digits gives 4, a leading space is accepted, and 65 is held at 64.
TEST(StreamSettings, TheDepthFollowsTheValueGiven) {
  const struct {
    const char *value;
    unsigned depth;
  } cases[] = {
      {nullptr, 4}, {"", 4},  {"1", 1},   {"8", 8},   {"64", 64}, {"65", 64},
      {"0", 4},     {"x", 4}, {"8x", 4},  {" 8", 8},  {"2", 2},
  };
  for (const auto &[value, depth] : cases) {
    SCOPED_TRACE(value ? value : "(not set)");
    const StreamSettings settings = StreamSettingsOf(value);
    EXPECT_EQ(settings.transfersInFlight, depth);
    // Queues() is expected to be true exactly when more than one transfer is in flight, so a depth
    // of 1 never queues.
    EXPECT_EQ(settings.Queues(), depth > 1);
  }
}

TEST(StreamSettings, TheEnvironmentIsReadWhenAsked) {
  setenv("MIRBAX_USB_TRANSFERS", "7", 1);
  const StreamSettings seven = StreamSettingsFromEnvironment();
  // The variable is removed right after the read, so the call on the last line sees it unset.
  unsetenv("MIRBAX_USB_TRANSFERS");
  EXPECT_EQ(seven.transfersInFlight, 7u);
  EXPECT_EQ(StreamSettingsFromEnvironment().transfersInFlight, kDefaultTransfersInFlight);
}

TEST(StreamSettings, AQueuedTransferWaitsOnceForEachInFlight) {
  const StreamSettings four = StreamSettingsOf("4");
  EXPECT_EQ(four.QueuedTimeout(0), 0u);  // no limit stays no limit
  // A queued transfer waits behind all four in flight: 250 × 4 = 1000.
  EXPECT_EQ(four.QueuedTimeout(250), 1000u);
  EXPECT_EQ(four.QueuedTimeout(0xFFFFFFFFu), 0xFFFFFFFFu);  // not wrapped
}

}  // namespace
