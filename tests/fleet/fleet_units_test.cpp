// The fleet's own pieces without a broker: the statistics windows, the
// topic namespace, the sequence numbers and what a host application makes
// of births, deaths and gaps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fleet/channel_stats.h"
#include "fleet/fleet_view.h"
#include "fleet/sparkplug.h"

namespace mirbax::tool::fleet {
namespace {

// Builds a fresh ChannelWindows and feeds it each block, keyed by the scan number of the block's
// first scan. It returns only the windows that closed during Add, because Flush is never called,
// so the window still in progress is left out.
std::vector<StatsWindow> Windows(uint32_t channels, double rate, double period,
                                 const std::vector<std::pair<uint64_t, std::vector<double>>> &blocks) {
  ChannelWindows windows(channels, rate, period);
  std::vector<StatsWindow> closed;
  for (const auto &[first, volts] : blocks)
    windows.Add(first, volts, [&](const StatsWindow &window) { closed.push_back(window); });
  return closed;
}

TEST(FleetStats, AWindowHoldsThePeriodsScansAndClosesWhenTheNextBegins) {
  // 10 scans/s, 0.5 s: windows of 5 scans; one channel counting 0, 1, 2, ...
  std::vector<double> volts;
  for (int i = 0; i < 12; ++i) volts.push_back(i);
  // At 10 scans/s and 0.5 s, each window holds 5 scans. Scans 0-4 close window 0 and scans 5-9
  // close window 1 with mean (5+6+7+8+9)/5 = 7.
  const auto closed = Windows(1, 10, 0.5, {{0, volts}});
  ASSERT_EQ(closed.size(), 2u);  // scans 10 and 11 wait for the window after them
  EXPECT_EQ(closed[0].firstScan, 0u);
  EXPECT_EQ(closed[0].lastScan, 4u);
  EXPECT_EQ(closed[0].scans, 5u);
  EXPECT_DOUBLE_EQ(closed[0].channels[0].mean, 2.0);
  EXPECT_DOUBLE_EQ(closed[0].channels[0].min, 0.0);
  EXPECT_DOUBLE_EQ(closed[0].channels[0].max, 4.0);
  // The RMS is the square root of the mean of the squares: (0+1+4+9+16)/5 = 6, so the expected
  // value is sqrt(6).
  EXPECT_DOUBLE_EQ(closed[0].channels[0].rms, std::sqrt((0 + 1 + 4 + 9 + 16) / 5.0));
  EXPECT_EQ(closed[1].index, 1u);
  EXPECT_DOUBLE_EQ(closed[1].channels[0].mean, 7.0);
}

TEST(FleetStats, TheWindowInProgressIsFlushedShortWhenTheRunEnds) {
  ChannelWindows windows(1, 10, 0.5);
  std::vector<StatsWindow> closed;
  const auto keep = [&](const StatsWindow &window) { closed.push_back(window); };
  // Of these 7 scans, 0-4 close window 0 here. Scans 5 and 6, holding 6 and 7, stay open until
  // Flush emits them as a 2-scan window with mean 6.5.
  windows.Add(0, std::vector<double>{1, 2, 3, 4, 5, 6, 7}, keep);
  windows.Flush(keep);
  windows.Flush(keep);  // nothing left: no second short window
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[1].scans, 2u);
  EXPECT_DOUBLE_EQ(closed[1].channels[0].mean, 6.5);
}

TEST(FleetStats, ScansMissedShowAsAShortWindowNotAShiftedOne) {
  // Two channels; scans 0-2, then (scans 3-6 lost) 7-9 and 10: window 0 has 3
  // scans, window 1 (scans 5-9) has 3.
  const auto closed = Windows(2, 10, 0.5, {{0, {1, -1, 1, -1, 1, -1}}, {7, {2, 0, 2, 0, 2, 0}}, {10, {5, 5}}});
  ASSERT_EQ(closed.size(), 2u);
  EXPECT_EQ(closed[0].scans, 3u);
  EXPECT_EQ(closed[1].index, 1u);
  EXPECT_EQ(closed[1].firstScan, 7u);
  EXPECT_EQ(closed[1].scans, 3u);
  EXPECT_DOUBLE_EQ(closed[1].channels[0].mean, 2.0);
  EXPECT_DOUBLE_EQ(closed[1].channels[1].rms, 0.0);
}

TEST(FleetTopics, NamespaceTopicsSplitAndBadOnesAreRefused) {
  const auto device = ParseTopic("spBv1.0/lab/DDATA/daq7/000000000000A001");
  ASSERT_TRUE(device);
  EXPECT_EQ(device->group, "lab");
  EXPECT_EQ(device->type, "DDATA");
  EXPECT_EQ(device->node, "daq7");
  EXPECT_EQ(device->device, "000000000000A001");
  EXPECT_EQ(DeviceTopic("lab", "DDATA", "daq7", "000000000000A001"),
            "spBv1.0/lab/DDATA/daq7/000000000000A001");
  // The refused topics are a node message with no node, a device message with no device, a node
  // message carrying a device, another namespace prefix, the STATE topic and one level too many.
  for (const char *bad : {"spBv1.0/lab/NBIRTH", "spBv1.0/lab/DDATA/daq7", "spBv1.0/lab/NDATA/a/b",
                          "spAv1.0/lab/NBIRTH/a", "spBv1.0/STATE/host", "spBv1.0/a/b/c/d/e"})
    EXPECT_FALSE(ParseTopic(bad)) << bad;
  // An ID must not be empty and must not contain a slash or the MQTT wildcards + and #.
  for (const char *bad : {"", "a/b", "a+", "#"}) EXPECT_FALSE(ValidId(bad)) << bad;
  EXPECT_TRUE(ValidId("daq-7.lab"));
}

TEST(FleetSequence, BirthIsZeroAndTheRestCountTo255ThenWrap) {
  Sequence sequence;
  EXPECT_EQ(sequence.Birth(), 0u);
  uint64_t last = 0;
  // Birth gave 0, so the following 255 calls to Next count 1 through 255, and the 256th wraps to
  // 0.
  for (int i = 0; i < 255; ++i) last = sequence.Next();
  EXPECT_EQ(last, 255u);
  EXPECT_EQ(sequence.Next(), 0u);
  EXPECT_EQ(sequence.Birth(), 0u);
  EXPECT_EQ(sequence.Next(), 1u);
}

// Sets seq and a fixed timestamp, and adds the bdSeq metric only when one is given, as the NBIRTH
// and NDEATH messages here carry it.
pb::Payload Message(uint64_t seq, std::optional<uint64_t> bdSeq = std::nullopt) {
  pb::Payload payload;
  payload.set_timestamp(1);
  payload.set_seq(seq);
  if (bdSeq) AddUInt64(payload, "bdSeq", *bdSeq);
  return payload;
}

TEST(FleetViewRules, GapsAreCountedAndOnlyTheSessionsOwnDeathEndsIt) {
  FleetView view;
  // The session opens with NBIRTH seq 0 and bdSeq 4, and the DBIRTH takes seq 1.
  ASSERT_TRUE(view.Apply("spBv1.0/g/NBIRTH/n", Message(0, 4)));
  pb::Payload birth = Message(1);
  AddString(birth, "Properties/Model", "SIM-8040");
  ASSERT_TRUE(view.Apply("spBv1.0/g/DBIRTH/n/S1", birth));
  EXPECT_EQ(view.Apply("spBv1.0/g/DDATA/n/S1", Message(2))->lost, 0u);
  // After seq 2, seq 5 means 3 and 4 were missed: 2 are counted as lost, a rebirth is asked for,
  // and the node's own total rises by 2.
  const auto gap = view.Apply("spBv1.0/g/DDATA/n/S1", Message(5));
  EXPECT_EQ(gap->lost, 2u);
  EXPECT_TRUE(gap->needsRebirth);
  EXPECT_EQ(view.Nodes().at("g/n").lost, 2u);
  // A late will of the session before (bdSeq 3) does not kill this one.
  EXPECT_FALSE(view.Apply("spBv1.0/g/NDEATH/n", Message(0, 3)));
  EXPECT_TRUE(view.Nodes().at("g/n").online);
  ASSERT_TRUE(view.Apply("spBv1.0/g/NDEATH/n", Message(0, 4)));
  EXPECT_FALSE(view.Nodes().at("g/n").online);
  EXPECT_FALSE(view.FindDevice("S1")->online);
  // Data from a node not born (this view started late) asks for a rebirth.
  EXPECT_TRUE(view.Apply("spBv1.0/g/DDATA/other/S2", Message(9))->needsRebirth);
}

TEST(FleetViewRules, ARebirthWrapsTheSequenceFrom255) {
  FleetView view;
  view.Apply("spBv1.0/g/NBIRTH/n", Message(0, 0));
  // A node born at seq 0 sends NDATA 1 to 255, so the following seq 0 is the wrap, not a gap.
  for (uint64_t seq = 1; seq <= 255; ++seq) view.Apply("spBv1.0/g/NDATA/n", Message(seq));
  EXPECT_EQ(view.Apply("spBv1.0/g/NDATA/n", Message(0))->lost, 0u);
  EXPECT_EQ(view.Nodes().at("g/n").lost, 0u);
}

}  // namespace
}  // namespace mirbax::tool::fleet
