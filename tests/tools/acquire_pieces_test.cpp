// The pieces of acquire that shape its data: the scan layout read from the
// configuration block, volts and time in the sink, the description of a
// run, the min/max envelope of the plot and the round ticks of its axes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <random>

#include "acquire_metadata.h"
#include "adc_block.h"
#include "axis_ticks.h"
#include "board_inputs.h"
#include "envelope.h"
#include "sample_sink.h"
#include "tools/memory_file.h"

namespace mirbax::tool {
namespace {

using mirbax::testing::MemoryFile;

// The tool's facts on the analog inputs, read from the product-facts table,
// for a model of each kind of streamed inputs and some without.
TEST(BoardInputs, FollowTheModelsStreamedInputs) {
  // Each model's facts: how many inputs its multiplexer selects, how far a channel is shifted
  // right to find its range byte, and whether it streams inputs with a digital value.
  struct Case {
    uint32_t pid;
    std::optional<AnalogInputs> want;
  };
  const Case kCases[] = {
      {0x8040, AnalogInputs{16, 0, false}},  {0x815F, AnalogInputs{16, 0, false}},
      {0x8045, AnalogInputs{64, 2, false}},  {0x8149, AnalogInputs{64, 2, false}},
      {0x804A, AnalogInputs{32, 3, false}},  {0x805E, AnalogInputs{160, 3, false}},
      {0x814F, AnalogInputs{64, 3, false}},  {0x8180, AnalogInputs{2, 0, true}},
      {0x8037, std::nullopt},                {0x8060, std::nullopt},
      {0x8001, std::nullopt},                {0x1234, std::nullopt},
  };
  for (const Case &c : kCases) {
    const std::optional<AnalogInputs> inputs = AnalogInputsOf(c.pid);
    ASSERT_EQ(inputs.has_value(), c.want.has_value()) << std::hex << c.pid;
    if (!inputs) continue;
    EXPECT_EQ(inputs->muxChannels, c.want->muxChannels) << std::hex << c.pid;
    EXPECT_EQ(inputs->rangeShift, c.want->rangeShift) << std::hex << c.pid;
    EXPECT_EQ(inputs->dioStream, c.want->dioStream) << std::hex << c.pid;
  }
}

// One block read by LayoutOfBlock for a product id, with the channels, range bytes, conversions
// per channel and counts per scan it must yield.
struct BlockCase {
  const char *what;
  uint32_t pid;
  std::vector<uint8_t> block;
  std::vector<uint32_t> channels;
  std::vector<uint8_t> ranges;
  uint32_t conversions;
  uint32_t ticksPerScan;
  uint32_t samplesPerScan;
};

// Gives bytes 0 to 15 distinct range bytes 0x10 + i, so each case's ranges show which byte a
// channel read; the pairs then set the scan bytes at their offsets.
std::vector<uint8_t> Block(uint32_t size, std::initializer_list<std::pair<uint32_t, uint8_t>> set) {
  std::vector<uint8_t> block(size, 0);
  for (uint32_t i = 0; i < 16 && i < size; ++i) block[i] = uint8_t(0x10 + i);  // range bytes
  for (const auto &[at, value] : set) block[at] = value;
  return block;
}

TEST(ScanLayout, FollowsTheBlockAndTheBoardsRangeGroups) {
  // Byte 18's low nibble is the first channel and its high nibble the last; byte 20's nibbles add
  // 16 times themselves to each, so 0x1E with 0x01 gives 30 to 1, wrapping through 31 and 0. Byte
  // 19 is one less than the conversions. A channel reads range byte channel >> rangeShift, so
  // channel 9 of 64 reads byte 2, 0x12.
  const BlockCase kCases[] = {
      {"16 inputs, 2-5, oversample 1, a tick per channel", 0x8040,
       Block(20, {{18, 0x52}, {19, 1}}), {2, 3, 4, 5}, {0x12, 0x13, 0x14, 0x15}, 2, 4, 8},
      {"16 inputs, whole scan per tick", 0x8040, Block(20, {{18, 0x10}, {17, 0x05}}), {0, 1},
       {0x10, 0x11}, 1, 1, 2},
      {"64 inputs: four share a range byte", 0x8045, Block(21, {{18, 0x95}}), {5, 6, 7, 8, 9},
       {0x11, 0x11, 0x11, 0x12, 0x12}, 1, 5, 5},
      {"64 inputs, high nibbles", 0x8145, Block(21, {{18, 0xF0}, {20, 0x32}}), {32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63},
       {0x18, 0x18, 0x18, 0x18, 0x19, 0x19, 0x19, 0x19, 0x1a, 0x1a, 0x1a, 0x1a, 0x1b, 0x1b, 0x1b, 0x1b, 0x1c, 0x1c, 0x1c, 0x1c, 0x1d, 0x1d, 0x1d, 0x1d, 0x1e, 0x1e, 0x1e, 0x1e, 0x1f, 0x1f, 0x1f, 0x1f},
       1, 32, 32},
      {"32-input multiplexer, wrapped 30..1", 0x804A, Block(21, {{18, 0x1E}, {20, 0x01}}),
       {30, 31, 0, 1}, {0x13, 0x13, 0x10, 0x10}, 1, 4, 4},
      {"DIO-stream board", 0x8180, {0x01, 0x03}, {0, 1}, {0x01, 0x03}, 1, 1, 4},
  };
  // For the DIO-stream model the two bytes are themselves the range bytes of inputs 0 and 1, and a
  // scan is four samples: two inputs and the digital value's two halves.
  for (const BlockCase &test : kCases) {
    const ScanLayout layout = LayoutOfBlock(test.block.data(), uint32_t(test.block.size()), test.pid);
    EXPECT_EQ(layout.channels, test.channels) << test.what;
    EXPECT_EQ(layout.ranges, test.ranges) << test.what;
    EXPECT_EQ(layout.conversionsPerChannel, test.conversions) << test.what;
    EXPECT_EQ(layout.TicksPerScan(), test.ticksPerScan) << test.what;
    EXPECT_EQ(layout.SamplesPerScan(), test.samplesPerScan) << test.what;
  }
}

// Volts by the range of each channel, the mean of its conversions; the time
// of each scan from the clock; samples taken before the file began kept.
TEST(SampleSink, WritesVoltsAndTimeOfEachScan) {
  // Two conversions each, grouped per channel, so a scan is four samples: ch0's pair, then ch1's
  // pair.
  ScanLayout layout = ScanLayout::Range(0, 1, 2);
  layout.ranges = {0x00, 0x01};  // 0-10 V, +-10 V
  MemoryFile out;
  SampleSink sink(out.file, OutputFormat::Csv, Values::Volts, layout, 0, false, true);
  const uint16_t first[] = {32768, 32768, 49152, 49152, 0};
  // Four samples make scan 0, and the fifth, 0, waits as the first half of ch0's next pair; scan 0
  // is still written, at time 0.
  sink.Take(first);  // before the file begins
  sink.Begin(0.25);
  // The held 0 pairs with 1 for a mean of 0.5 counts, 0.5 / 65536 × 10 ≈ 0.000076 V; 65535 on ±10
  // V is −10 + 20 × 65535 / 65536 ≈ 9.999695 V. The last two samples never complete a row.
  const uint16_t rest[] = {1, 65535, 65535, 16384, 16384};  // the last scan incomplete
  sink.Take(rest);
  EXPECT_EQ(out.Text(),
            "scan,time_s,ch0,ch1\n"
            "0,0,5.000000,5.000000\n"
            "1,0.25,0.000076,9.999695\n");
  EXPECT_EQ(sink.Scans(), 2u);
  // Samples counts all ten taken, the incomplete scan's included, while Scans counts only the two
  // rows.
  EXPECT_EQ(sink.Samples(), 10u);
  EXPECT_EQ(sink.Columns(), (std::vector<std::string>{"ch0", "ch1"}));
  ASSERT_EQ(sink.PlotData().size(), 2u);
  // The first bucket of ch1 holds only scan 0, so its max is 5 V, not the 9.999695 after it.
  EXPECT_EQ(sink.PlotData()[1].envelope.Buckets()[0].max, 5.0);
}

TEST(SampleSink, NpyOfVoltsIsFloat64) {
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // One channel, 3, at one conversion; the ±5 V range maps 0, 32768 and 65535 to −5, 0 and 5 − 10
  // / 65536 V.
  ScanLayout layout = ScanLayout::Range(3, 3);
  layout.ranges = {0x03};  // +-5 V
  SampleSink sink(file, OutputFormat::Npy, Values::Volts, layout, 0, false, false);
  sink.Begin(std::nullopt);
  const uint16_t samples[] = {0, 32768, 65535};
  sink.Take(samples);
  sink.Finish();
  EXPECT_EQ(sink.Dtype(), "<f8");
  std::fseek(file, 0, SEEK_END);
  std::string bytes(std::size_t(std::ftell(file)), '\0');
  std::rewind(file);
  ASSERT_EQ(std::fread(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
  // The header must state three rows of one column of little-endian doubles, followed by exactly
  // 24 data bytes.
  const std::string header = NpyHeader(3, 1, "<f8");
  ASSERT_EQ(bytes.size(), header.size() + 3 * 8);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  const double expected[] = {-5.0, 0.0, 5.0 - 10.0 / 65536};
  for (int i = 0; i < 3; ++i) {
    double value;
    std::memcpy(&value, bytes.data() + header.size() + 8 * i, 8);  // little-endian host
    EXPECT_EQ(value, expected[i]) << i;
  }
}

// A DIO-stream record: two inputs in volts and the 32-bit digital value.
TEST(SampleSink, TheDioStreamBoardsRecordsGiveTwoInputsAndTheDigitalValue) {
  const uint8_t block[] = {0x00, 0x01};
  // Range bytes 0x00 and 0x01 give input 0 the 0–10 V range and input 1 the ±10 V range.
  const ScanLayout layout = LayoutOfBlock(block, 2, 0x8180);
  MemoryFile volts, counts;
  SampleSink inVolts(volts.file, OutputFormat::Csv, Values::Volts, layout, 0, false, false);
  SampleSink inCounts(counts.file, OutputFormat::Csv, Values::Counts, layout, 0, false, false);
  // 32768 is 5 V on 0–10 V and 0 V on ±10 V; the last two words join high first into (1 << 16) | 2
  // = 65538.
  const uint16_t record[] = {32768, 32768, 0x0001, 0x0002};
  for (SampleSink *sink : {&inVolts, &inCounts}) {
    sink->Begin(std::nullopt);
    sink->Take(record);
  }
  EXPECT_EQ(volts.Text(), "scan,ch0,ch1,dio\n0,5.000000,0.000000,65538\n");
  EXPECT_EQ(counts.Text(), "scan,ch0,ch1,dio.hi,dio.lo\n0,32768,32768,1,2\n");
}

TEST(RunDescription, TellsTheBoardClockChannelsAndRanges) {
  RunFacts facts;
  facts.model = "SIM-8040";
  facts.pid = 0x8040;
  facts.serial = 0x4D42580000000001;
  // The start is whole milliseconds from the clock's epoch; the .125 part must survive into the
  // ISO text.
  facts.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1700000000125));
  facts.requestedScanRate = 1000;
  facts.scanRate = 1000;
  facts.clockHz = 2000;
  facts.layout = ScanLayout::Range(1, 2);
  // 0x0E comes out below as code 6 with the differential flag, spanning 0 to 1 V.
  facts.layout.ranges = {0x01, 0x0E};
  // A sink with no file only supplies the dtype and values fields of the description.
  const SampleSink sink(nullptr, OutputFormat::Npy, Values::Volts, facts.layout, 0, false, false);
  EXPECT_EQ(IsoUtc(facts.start), "2023-11-14T22:13:20.125Z");
  EXPECT_EQ(SecondsPerScan(facts), 0.001);
  const nlohmann::json sidecar = SidecarOf(facts, sink, "/data/run.npy", OutputFormat::Npy);
  EXPECT_EQ(sidecar["board"]["model"], "SIM-8040");
  EXPECT_EQ(sidecar["board"]["product_id"], "8040");
  EXPECT_EQ(sidecar["board"]["serial"], "4D42580000000001");
  EXPECT_EQ(sidecar["start_time"], "2023-11-14T22:13:20.125Z");
  EXPECT_EQ(sidecar["scan_rate_hz"], 1000.0);
  EXPECT_EQ(sidecar["requested_scan_rate_hz"], 1000.0);
  EXPECT_EQ(sidecar["conversion_rate_hz"], 2000.0);  // two channels a scan
  EXPECT_EQ(sidecar["clock_hz"], 2000.0);             // a tick per channel
  EXPECT_EQ(sidecar["ticks_per_scan"], 2);
  EXPECT_EQ(sidecar["channels"], nlohmann::json({1, 2}));
  EXPECT_EQ(sidecar["ranges"][0]["code"], 1);
  EXPECT_EQ(sidecar["ranges"][0]["volts"], nlohmann::json({-10.0, 10.0}));
  EXPECT_EQ(sidecar["ranges"][1]["code"], 6);
  EXPECT_EQ(sidecar["ranges"][1]["differential"], true);
  EXPECT_EQ(sidecar["ranges"][1]["volts"], nlohmann::json({0.0, 1.0}));
  // Only the file's name is kept, not the /data directory it was written to.
  EXPECT_EQ(sidecar["file"], "run.npy");
  EXPECT_EQ(sidecar["dtype"], "<f8");
  EXPECT_EQ(sidecar["values"], "volts");
  // With no rate known, the rate fields read as null and there is no time per scan.
  facts.scanRate.reset();
  facts.requestedScanRate.reset();
  facts.clockHz.reset();
  EXPECT_TRUE(Metadata(facts, sink)["scan_rate_hz"].is_null());
  EXPECT_TRUE(Metadata(facts, sink)["conversion_rate_hz"].is_null());
  EXPECT_FALSE(SecondsPerScan(facts).has_value());
}

// A long series keeps its global extremes and every bucket the extremes of
// the values it covers, in bounded room.
TEST(MinMaxEnvelope, KeepsEveryExtremeInBoundedRoom) {
  // Capacity 64 and 3,000,017 values: the width doubles until the buckets fit, ending at 65536
  // with ⌈3000017 / 65536⌉ = 46 buckets, since 32768 would need 92.
  constexpr std::size_t kCapacity = 64;
  constexpr uint64_t kValues = 3'000'017;
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0, 1);
  std::vector<double> series(kValues);
  for (double &value : series) value = noise(random);
  // The spike lands in bucket 18 and the dip in the last, 45, so both must survive every merge.
  series[1'234'567] = 1000;   // a spike
  series[2'999'999] = -1000;  // and a dip near the end
  MinMaxEnvelope envelope(kCapacity);
  for (double value : series) envelope.Add(value);
  EXPECT_EQ(envelope.Count(), kValues);
  EXPECT_LE(envelope.Buckets().size(), kCapacity);
  const uint64_t width = envelope.BucketWidth();
  EXPECT_EQ(width & (width - 1), 0u);  // a power of two
  ASSERT_EQ(envelope.Buckets().size(), (kValues + width - 1) / width);
  // Each bucket is checked against the exact min and max of its slice of the series; the last
  // slice stops at kValues.
  for (std::size_t b = 0; b < envelope.Buckets().size(); ++b) {
    const auto first = series.begin() + std::ptrdiff_t(b * width);
    const auto last = series.begin() + std::ptrdiff_t(std::min<uint64_t>((b + 1) * width, kValues));
    EXPECT_EQ(envelope.Buckets()[b].min, *std::min_element(first, last)) << b;
    EXPECT_EQ(envelope.Buckets()[b].max, *std::max_element(first, last)) << b;
  }
  // However many columns are asked for, with 1000 capped at the 46 buckets, the extremes ±1000
  // must still show.
  for (std::size_t columns : {1, 7, 40, 64, 1000}) {
    const std::vector<Extremes> spread = EnvelopeColumns(envelope, columns);
    EXPECT_EQ(spread.size(), std::min(columns, envelope.Buckets().size())) << columns;
    double low = INFINITY, high = -INFINITY;
    for (const Extremes &column : spread) {
      low = std::min(low, column.min);
      high = std::max(high, column.max);
    }
    EXPECT_EQ(low, -1000) << columns;
    EXPECT_EQ(high, 1000) << columns;
  }
}

// Capacity 8: five values stay one per bucket; the ninth overflows and neighbours merge into
// (3,1), (4,1), (5,9), (2,6) and the lone 5.
TEST(MinMaxEnvelope, AShortSeriesIsKeptWhole) {
  MinMaxEnvelope envelope(8);
  for (double value : {3.0, 1.0, 4.0, 1.0, 5.0}) envelope.Add(value);
  EXPECT_EQ(envelope.BucketWidth(), 1u);
  ASSERT_EQ(envelope.Buckets().size(), 5u);
  EXPECT_EQ(envelope.Buckets()[4].min, 5.0);
  envelope.Add(9);
  envelope.Add(2);
  envelope.Add(6);
  envelope.Add(5);  // the ninth value: pairs merge
  EXPECT_EQ(envelope.BucketWidth(), 2u);
  ASSERT_EQ(envelope.Buckets().size(), 5u);
  EXPECT_EQ(envelope.Buckets()[0].min, 1.0);
  EXPECT_EQ(envelope.Buckets()[0].max, 3.0);
  EXPECT_EQ(envelope.Buckets()[2].max, 9.0);
  EXPECT_EQ(envelope.Buckets()[4].max, 5.0);
}

struct TickCase {
  double low, high;
  int maxTicks;
  double step;
  std::vector<double> values;
};

TEST(AxisTicks, FallOnRoundValues) {
  // Steps are 1, 2 or 5 times a power of ten, the smallest that keeps the count within the limit:
  // 0 to 1 with 5 ticks takes 0.5, as 0.2 would give six. Ticks are the step's multiples inside
  // the range, so 19.999 stops at 18.
  const TickCase kCases[] = {
      {0, 10, 6, 2, {0, 2, 4, 6, 8, 10}},
      {0, 1, 5, 0.5, {0, 0.5, 1}},
      {0, 1, 6, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}},
      {-0.35, 0.35, 8, 0.1, {-0.3, -0.2, -0.1, 0, 0.1, 0.2, 0.3}},
      {-10.5, 10.5, 8, 5, {-10, -5, 0, 5, 10}},
      {0.0013, 0.0021, 5, 0.0002, {0.0014, 0.0016, 0.0018, 0.002}},
      {1e6, 3e6, 5, 5e5, {1e6, 1.5e6, 2e6, 2.5e6, 3e6}},
      {0, 19.999, 10, 2, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18}},
      {3.7, 3.71, 4, 0.005, {3.7, 3.705, 3.71}},
      {0.5, 0.9, 2, 0.2, {0.6, 0.8}},
  };
  for (const TickCase &test : kCases) {
    const AxisTicks ticks = RoundTicks(test.low, test.high, test.maxTicks);
    EXPECT_DOUBLE_EQ(ticks.step, test.step) << test.low << ".." << test.high;
    ASSERT_EQ(ticks.values.size(), test.values.size()) << test.low << ".." << test.high;
    // Compared with EXPECT_EQ, so each tick must equal its decimal literal exactly, as 0.0014
    // must, not just within rounding.
    for (std::size_t i = 0; i < test.values.size(); ++i)
      EXPECT_EQ(ticks.values[i], test.values[i]) << test.low << ".." << test.high << " #" << i;
  }
  // An empty range, a reversed one, or a NaN or infinite end gives no ticks at all.
  for (const auto &[low, high] : {std::pair(1.0, 1.0), std::pair(2.0, 1.0),
                                  std::pair(0.0, std::numeric_limits<double>::quiet_NaN()),
                                  std::pair(0.0, std::numeric_limits<double>::infinity())})
    EXPECT_TRUE(RoundTicks(low, high, 5).values.empty()) << low << ".." << high;
}

TEST(AxisTicks, LabelsShowTheDecimalsOfTheStep) {
  // A label carries as many decimals as the step, so 0 with step 0.1 reads 0.0; very small or very
  // large values switch to exponent form.
  const std::tuple<double, double, const char *> kCases[] = {
      {0.3, 0.1, "0.3"},     {1500, 500, "1500"},  {-5, 5, "-5"},
      {0.0016, 0.0002, "0.0016"}, {0, 0.1, "0.0"}, {2e-6, 1e-6, "2e-06"},
      {3e7, 1e7, "3e+07"},   {3.705, 0.005, "3.705"},
  };
  for (const auto &[value, step, label] : kCases)
    EXPECT_EQ(TickLabel(value, step), label) << value << " step " << step;
}

}  // namespace
}  // namespace mirbax::tool
