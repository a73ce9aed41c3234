// How acquire plans a run: exact scan counts, the rates the counters make,
// the way the scans travel, and a file that keeps whole rows when a write
// fails.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "acquire_plan.h"
#include "output_format.h"
#include "sample_sink.h"

namespace mirbax::tool {
namespace {

TEST(AcquirePlan, DurationsGiveRoundedScanCounts) {
  struct Case {
    double seconds, rate;
    std::optional<uint64_t> scans;
  };
  const Case cases[] = {
      {3, 1000, 3000}, {3, 10, 30}, {3, 2, 6}, {4, 0.5, 2}, {1.25, 2, 3},  // 2.5 rounds up
      {0.2, 2, std::nullopt},                                             // 0.4: no scan
      {0.001, 100000, 100},
  };
  for (const Case &c : cases)
    EXPECT_EQ(ScansForDuration(c.seconds, c.rate), c.scans) << c.seconds << " s at " << c.rate;
}

// One tick starts a whole scan: the rate made is the counters' for the scan
// rate, a duration counts at that rate, and what the board cannot make is
// refused with the range it can.
TEST(AcquirePlan, ARequestIsPlannedAtTheRateMade) {
  struct Case {
    double rate;
    uint32_t channels, conversions;
    std::optional<double> seconds;
    std::optional<uint64_t> scans;
    double made;
    uint64_t count;
    bool warned;
  };
  const Case cases[] = {
      {1000, 4, 1, 3, {}, 1000, 3000, false},
      {200000, 4, 1, 30, {}, 200000, 6000000, false},
      {450000, 1, 1, 1, {}, 10e6 / 22, 454545, true},  // the last scan at 0.999998 s
      {7000, 2, 1, {}, 50, 10e6 / (42 * 34), 50, false},
      {625000, 4, 1, {}, 1, 625000, 1, false},  // the fastest 4 channels can run
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " scans/s x " + std::to_string(c.channels));
    const RunPlan plan = PlanRun({c.rate, c.seconds, c.scans, c.channels, c.conversions, false});
    ASSERT_FALSE(plan.refusal) << *plan.refusal;
    EXPECT_DOUBLE_EQ(*plan.rateMade, c.made);
    EXPECT_EQ(plan.scans, c.count);
    EXPECT_EQ(plan.warning.has_value(), c.warned);
    ASSERT_EQ(plan.channelOffsets.size(), c.channels);
    for (uint32_t i = 0; i < c.channels; ++i)
      EXPECT_DOUBLE_EQ(plan.channelOffsets[i], i / 2.5e6);  // back to back at 2.5 MHz
  }
  const RunPlan slow = PlanRun({2, {}, 4, 2, 1, false});
  EXPECT_EQ(slow.conversions, 128u);  // 2 x 128: each scan a whole 512-byte read
  EXPECT_EQ(slow.paddedFrom, 1u);
  EXPECT_DOUBLE_EQ(slow.channelOffsets[1], (128 + 63.5) / 2.5e6);
}

TEST(AcquirePlan, WhatTheBoardCannotMakeIsRefusedSayingWhy) {
  struct Case {
    RunRequest request;
    const char *refusal;
  };
  const Case cases[] = {
      {{5e6, {}, 10, 4, 1, false},
       "a rate of 5e+06 scans/s is outside what this board makes with 4 channels (1 conversion "
       "each): 0.00232838 to 625000 scans/s"},
      {{200000, {}, 10, 16, 2, false}, "16 channels (2 conversions each): 0.00232838 to 78125"},
      {{0.001, {}, 10, 1, 1, false}, "0.00232838 to 2.5e+06 scans/s"},
      {{100, 0.001, {}, 4, 1, false}, "0.001 s at 100 scans/s is not one scan"},
      {{100, 0, {}, 1, 1, false}, "a duration of 0 s: want seconds, more than 0"},
      {{1000, {}, 0, 1, 1, false}, "0 scans: ask for 1 scan or more"},
      {{{}, 1, {}, 1, 1, false}, "a duration needs a rate"},
      {{1000, 1, 5, 1, 1, false}, "give a duration or a count of scans, not both"},
      {{-1, {}, 5, 1, 1, false}, "rate: want scans per second, more than 0"},
      {{1000, {}, 5, 2, 1, true}, "this board streams at its own fixed clock"},
  };
  for (const Case &c : cases) {
    const RunPlan plan = PlanRun(c.request);
    ASSERT_TRUE(plan.refusal) << c.refusal;
    EXPECT_NE(plan.refusal->find(c.refusal), std::string::npos) << *plan.refusal;
  }
}

TEST(AcquirePlan, ThePlanAsJsonIsWhatTheCEntryAndTheServerCarry) {
  const nlohmann::json plan =
      PlanJson(PlanOfJson({{"rate", 450000}, {"seconds", 1}, {"channels", 1}}));
  EXPECT_TRUE(plan["refusal"].is_null());
  EXPECT_EQ(plan["scans"], 454545);
  EXPECT_DOUBLE_EQ(plan["rate_made"].get<double>(), 10e6 / 22);
  EXPECT_NE(plan["warning"].get<std::string>().find("(+1.010 %)"), std::string::npos);
  for (const char *bad : {"[1]", "{\"rate\": \"fast\"}", "{\"scans\": -2, \"rate\": 5}"})
    EXPECT_FALSE(PlanJson(PlanOfJson(nlohmann::json::parse(bad)))["refusal"].is_null()) << bad;
}

TEST(AcquirePlan, AnApproximateRateIsToldBeyondATenthOfAPercent) {
  EXPECT_FALSE(RateDiffers(7000, 10e6 / (42 * 34)));  // 7002.8: 0.04 %
  EXPECT_TRUE(RateDiffers(100, 100.2));
  EXPECT_TRUE(RateDiffers(1e6, 1.25e6));
  EXPECT_FALSE(RateDiffers(1000, 1000));
}

// 512 bytes, the smallest read, carry 256 samples: a slow run converts each
// channel often enough that they fill within 100 ms, and below 10 scans x
// channels a second every scan is a whole number of reads.
TEST(AcquirePlan, SlowRunsArePaddedToFillAReadWithin100Ms) {
  struct Case {
    double rate;
    uint32_t channels, own, padded;
  };
  const Case cases[] = {
      {100000, 1, 1, 1}, {2560, 1, 1, 1}, {1000, 4, 1, 1},  // fast enough as they are
      {1000, 1, 1, 3},   {1000, 1, 4, 4},                    // 2560 / 1000, or the board's own
      {100, 1, 1, 26},   {10, 4, 1, 64},   {10, 1, 1, 256},  // 10/s: 256, a whole read a scan
      {2, 1, 1, 256},    {0.5, 1, 1, 256}, {2, 3, 1, 256},   // 256 / gcd(3, 256) = 256
      {0.5, 4, 1, 64},   {0.5, 4, 70, 128}, {2, 16, 1, 80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " scans/s, " + std::to_string(c.channels) + " channels");
    const uint32_t padded = PaddedConversions(c.rate, c.channels, c.own);
    EXPECT_EQ(padded, c.padded);
    const double samplesPerSecond = c.rate * c.channels * padded;
    const bool wholeReads = c.channels * padded % 256 == 0;
    EXPECT_TRUE(samplesPerSecond * 0.1 >= 256 || wholeReads);
  }
  EXPECT_EQ(StreamBufferBytes(2560), 512u);
  EXPECT_EQ(StreamBufferBytes(100000), 9728u);  // 10000 bytes in 50 ms, whole reads
  EXPECT_EQ(StreamBufferBytes(1e7), 65536u);
}

// A size limit lets a write reach the file in part: the file is cut back to
// its last whole row, an npy header counts exactly those rows.
class SizeLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_), 0);
    file_ = std::tmpfile();
    ASSERT_NE(file_, nullptr);
  }
  void TearDown() override {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, SIG_DFL);
    if (file_) std::fclose(file_);
  }
  void Limit(rlim_t bytes) {
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  }
  std::string Contents() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::fseek(file_, 0, SEEK_END);
    std::string bytes(std::size_t(std::ftell(file_)), '\0');
    std::rewind(file_);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), file_), bytes.size());
    return bytes;
  }
  rlimit saved_{};
  std::FILE *file_ = nullptr;
};

TEST_F(SizeLimit, NpyKeepsTheWholeRowsAndCountsThem) {
  SampleSink sink(file_, OutputFormat::Npy, Values::Counts, ScanLayout::Range(0, 1), 0, false,
                  false);
  Limit(128 + 10 * 4 + 2);  // the header, ten rows of two counts, half a row
  sink.Begin(std::nullopt);
  std::vector<uint16_t> samples(2 * 20);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i);
  sink.Take(samples);
  sink.Finish();
  EXPECT_TRUE(sink.WriteFailed());
  EXPECT_EQ(sink.WriteError(), EFBIG);
  EXPECT_EQ(sink.Scans(), 20u);
  EXPECT_EQ(sink.RowsWritten(), 10u);
  const std::string bytes = Contents();
  const std::string header = NpyHeader(10, 2);
  ASSERT_EQ(bytes.size(), header.size() + 40);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  EXPECT_EQ(uint8_t(bytes[header.size() + 38]), 19u);  // the last whole row: counts 18, 19
}

TEST_F(SizeLimit, CsvEndsWithItsLastWholeLine) {
  SampleSink sink(file_, OutputFormat::Csv, Values::Counts, ScanLayout::Range(0, 0), 0, false,
                  false);
  // "scan,ch0\n" then "0,100\n" ... "9,109\n" (6 bytes each) fit, "10,110\n" does not.
  Limit(9 + 10 * 6 + 3);
  sink.Begin(std::nullopt);
  std::vector<uint16_t> samples;
  for (uint16_t i = 0; i < 30; ++i) samples.push_back(uint16_t(100 + i));
  sink.Take(samples);
  sink.Take(samples);  // nothing more is written once one failed
  sink.Finish();
  EXPECT_EQ(sink.WriteError(), EFBIG);
  EXPECT_EQ(sink.RowsWritten(), 10u);
  const std::string text = Contents();
  EXPECT_EQ(text.size(), 9u + 60u);
  EXPECT_EQ(text.substr(text.size() - 6), "9,109\n");
}

// A disk that fills while the head is written: no column name or npy
// header cut in the middle, the file is empty, and nothing follows.
TEST_F(SizeLimit, AHeadCutShortLeavesAnEmptyFile) {
  for (const OutputFormat format : {OutputFormat::Csv, OutputFormat::Npy}) {
    SCOPED_TRACE(format == OutputFormat::Csv ? "csv" : "npy");
    ASSERT_EQ(ftruncate(fileno(file_), 0), 0);
    SampleSink sink(file_, format, Values::Volts, ScanLayout::Range(0, 3), 0, false, false);
    Limit(7);  // within "scan,time_s,ch0..." and the npy magic
    sink.Begin(0.001);
    const uint16_t samples[] = {1, 2, 3, 4, 5, 6, 7, 8};
    sink.Take(samples);
    sink.Finish();
    EXPECT_EQ(sink.WriteError(), EFBIG);
    EXPECT_EQ(sink.RowsWritten(), 0u);
    EXPECT_EQ(Contents(), "");
  }
}

TEST(WriteFailure, AFullDeviceIsAnErrorWithNoRows) {
  std::FILE *full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  SampleSink sink(full, OutputFormat::Binary, Values::Counts, ScanLayout::Range(0, 0), 0, false,
                  false);
  sink.Begin(std::nullopt);
  const uint16_t samples[] = {1, 2, 3};
  sink.Take(samples);
  std::fclose(full);
  EXPECT_EQ(sink.WriteError(), ENOSPC);
  EXPECT_EQ(sink.RowsWritten(), 0u);
  EXPECT_EQ(sink.Scans(), 3u);
}

}  // namespace
}  // namespace mirbax::tool
