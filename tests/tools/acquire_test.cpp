// mirbax acquire's data on a simulated board whose inputs are known: volts
// by each channel's range, the time of each scan from the programmed clock,
// the channels asked for, and the description of the run beside the data.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <regex>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

// Channel 0 and 1 constant, channel 2 a noiseless 10 Hz sine.
constexpr const char *kRig = R"({"boards": [{"pid": "8040", "serial": "0x1234", "analog": [
  {"channel": 0, "signal": "constant", "offset": 16384},
  {"channel": 1, "signal": "constant", "offset": 49152},
  {"channel": 2, "signal": "sine", "offset": 32768, "amplitude": 20000, "frequency": 10}]}]})";

constexpr double kVoltsPerCount = 10.0 / 65536;  // 0-10 V: one count

class Acquire : public ::testing::Test {
 protected:
  void SetUp() override { WriteFile(rig_, kRig); }
  ToolRun Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--sim", rig_, "acquire"});
    return RunTool(args);
  }
  ScratchDirectory directory_;
  const std::string rig_ = directory_.File("rig.json");
};

// Two channels at 2000 scans/s: one tick starts a whole scan, so the clock
// runs at 2000 Hz, a scan comes every 0.5 ms, and the second channel follows
// the first by one conversion (0.4 us at 2.5 MHz).
TEST_F(Acquire, CsvHoldsVoltsAndTheTimeOfEachScan) {
  const std::string csv = directory_.File("run.csv");
  const ToolRun run = Run({"--channels", "1-2", "--rate", "2000", "--scans", "200", "--output", csv});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(ReadFile(csv));
  ASSERT_EQ(lines.size(), 1u + 200u);
  const nlohmann::json header = nlohmann::json::parse(ReadFile(csv + ".json"));
  EXPECT_EQ(header["format"], "csv");
  EXPECT_EQ(header["scans"], 200);
  EXPECT_EQ(header["channels"], nlohmann::json({1, 2}));
  EXPECT_EQ(header["scan_rate_hz"], 2000.0);
  EXPECT_EQ(header["requested_scan_rate_hz"], 2000.0);
  EXPECT_EQ(header["conversion_rate_hz"], 4000.0);
  EXPECT_EQ(header["clock_hz"], 2000.0);
  EXPECT_EQ(header["ticks_per_scan"], 1);
  EXPECT_EQ(header["channel_offsets_s"], nlohmann::json({0.0, 4e-7}));
  EXPECT_TRUE(header["board_conversions_per_channel"].is_null());  // fast enough: not padded
  EXPECT_EQ(header["scan_period_s"], 0.0005);
  EXPECT_EQ(header["values"], "volts");
  EXPECT_EQ(header["board"]["serial"], "0000000000001234");
  EXPECT_EQ(lines[0], "scan,time_s,ch1,ch2");
  for (std::size_t k = 0; k < 200; ++k) {
    const auto fields = Fields(lines[1 + k]);
    ASSERT_EQ(fields.size(), 4u) << lines[1 + k];
    EXPECT_EQ(fields[0], std::to_string(k));
    const double time = std::stod(fields[1]);
    EXPECT_NEAR(time, k * 0.0005, 1e-12) << lines[1 + k];
    EXPECT_NEAR(std::stod(fields[2]), 49152 * kVoltsPerCount, kVoltsPerCount) << lines[1 + k];
    const double sine = 32768 + 20000 * std::sin(2 * std::numbers::pi * 10 * time);
    EXPECT_NEAR(std::stod(fields[3]), sine * kVoltsPerCount, kVoltsPerCount) << lines[1 + k];
  }
}

// One channel: one scan per tick of the clock.
TEST_F(Acquire, OneChannelScansAtTheClockRate) {
  const ToolRun run = Run({"--channels", "2", "--rate", "5000", "--scans", "500"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 1u + 500u);  // standard output: no description beside it
  EXPECT_EQ(lines[0], "scan,time_s,ch2");
  double previous = -1;
  for (std::size_t k = 0; k < 500; ++k) {
    const auto fields = Fields(lines[1 + k]);
    ASSERT_EQ(fields.size(), 3u);
    const double time = std::stod(fields[1]);
    if (k > 0) {
      EXPECT_NEAR(time - previous, 1 / 5000.0, 1e-12) << k;
    }
    previous = time;
    const double sine = 32768 + 20000 * std::sin(2 * std::numbers::pi * 10 * time);
    EXPECT_NEAR(std::stod(fields[2]), sine * kVoltsPerCount, kVoltsPerCount) << lines[1 + k];
  }
}

// Without --rate the board keeps its own pace: no clock is known, so no time.
TEST_F(Acquire, WithoutARateThereIsNoTimeColumn) {
  const std::string csv = directory_.File("run.csv");
  const ToolRun run = Run({"--channels", "0-1", "--scans", "10", "--output", csv});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(ReadFile(csv));
  ASSERT_EQ(lines.size(), 1u + 10u);
  EXPECT_TRUE(nlohmann::json::parse(ReadFile(csv + ".json"))["scan_rate_hz"].is_null());
  EXPECT_EQ(lines[0], "scan,ch0,ch1");
  EXPECT_EQ(lines[1], "0,2.500000,7.500000");
}

// The numpy header, the data and the sidecar agree; the range asked for
// (+-10 V) is the one the volts follow.
TEST_F(Acquire, NpyHasItsSidecarAndTheRangeAskedFor) {
  const std::string npy = directory_.File("run.npy");
  const auto before = std::chrono::system_clock::now();
  const ToolRun run =
      Run({"--channels", "0-1", "--range", "1", "--rate", "5000", "--scans", "500", "--output", npy});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = ReadFile(npy);
  ASSERT_GE(bytes.size(), 128u);
  EXPECT_TRUE(Contains(bytes.substr(0, 128), "{'descr': '<f8', 'fortran_order': False, 'shape': (500, 2), }"))
      << bytes.substr(0, 128);
  ASSERT_EQ(bytes.size(), 128u + 500 * 2 * 8);
  for (std::size_t i = 0; i < 1000; ++i) {
    double value;
    std::memcpy(&value, bytes.data() + 128 + 8 * i, 8);
    // +-10 V: counts 16384 and 49152 are -5 V and +5 V.
    ASSERT_EQ(value, i % 2 == 0 ? -5.0 : 5.0) << i;
  }
  const nlohmann::json sidecar = nlohmann::json::parse(ReadFile(npy + ".json"));
  EXPECT_EQ(sidecar["file"], "run.npy");
  EXPECT_EQ(sidecar["format"], "npy");
  EXPECT_EQ(sidecar["dtype"], "<f8");
  EXPECT_EQ(sidecar["shape"], nlohmann::json({500, 2}));
  EXPECT_EQ(sidecar["scans"], 500);
  EXPECT_EQ(sidecar["columns"], nlohmann::json({"ch0", "ch1"}));
  EXPECT_EQ(sidecar["channels"], nlohmann::json({0, 1}));
  EXPECT_EQ(sidecar["scan_rate_hz"], 5000.0);
  EXPECT_EQ(sidecar["conversion_rate_hz"], 10000.0);
  EXPECT_EQ(sidecar["scan_period_s"], 0.0002);
  ASSERT_EQ(sidecar["ranges"].size(), 2u);
  for (const auto &range : sidecar["ranges"]) {
    EXPECT_EQ(range["code"], 1);
    EXPECT_EQ(range["volts"], nlohmann::json({-10.0, 10.0}));
  }
  EXPECT_EQ(sidecar["board"]["model"], "SIM-8040");
  EXPECT_EQ(sidecar["board"]["product_id"], "8040");
  EXPECT_EQ(sidecar["board"]["serial"], "0000000000001234");
  const std::string start = sidecar["start_time"];
  ASSERT_TRUE(std::regex_match(start, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)"))) << start;
  // The start lies within the run, in UTC.
  std::tm utc{};
  strptime(start.c_str(), "%Y-%m-%dT%H:%M:%S", &utc);
  const auto started = std::chrono::system_clock::from_time_t(timegm(&utc));
  EXPECT_LE(std::chrono::abs(started - before), std::chrono::seconds(5));
}

// Counts stay available: raw 16-bit samples, and their sidecar says so.
TEST_F(Acquire, CountsInARawFile) {
  const std::string raw = directory_.File("run.raw");
  const ToolRun run = Run({"--channels", "0-1", "--counts", "--scans", "32", "--output", raw});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string bytes = ReadFile(raw);
  ASSERT_EQ(bytes.size(), 128u);
  for (std::size_t i = 0; i < 64; ++i) {
    const uint16_t sample = uint16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    ASSERT_EQ(sample, i % 2 == 0 ? 16384 : 49152) << i;
  }
  const nlohmann::json sidecar = nlohmann::json::parse(ReadFile(raw + ".json"));
  EXPECT_EQ(sidecar["format"], "raw");
  EXPECT_EQ(sidecar["dtype"], "<u2");
  EXPECT_EQ(sidecar["values"], "counts");
  EXPECT_EQ(sidecar["shape"], nlohmann::json({32, 2}));
}

TEST_F(Acquire, BadChannelsAndRangesAreRefused) {
  const std::pair<std::vector<std::string>, const char *> kBad[] = {
      {{"--channels", "x"}, "bad --channels 'x'"},
      {{"--channels", "1-300"}, "bad --channels '1-300'"},
      {{"--range", "8"}, "bad --range '8'"},
  };
  for (const auto &[args, message] : kBad) {
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 2) << args[1];
    EXPECT_TRUE(Contains(run.err, message)) << run.err;
  }
  // A range beyond the board's inputs is refused naming them and the board.
  const ToolRun beyond = Run({"--channels", "14-16", "--scans", "2"});
  EXPECT_EQ(beyond.exitCode, 2) << beyond.err;
  EXPECT_TRUE(Contains(beyond.err, "--channels 14-16: board 0 (8040) has analog inputs 0 to 15"))
      << beyond.err;
}

}  // namespace
}  // namespace mirbax::testing
