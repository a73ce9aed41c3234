// Requests beyond what a board can do are refused, exit 2, with the range it
// can do; rates made only approximately run with a warning.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

struct Refusal {
  std::vector<std::string> args;  // after --sim; "@" is the one-channel CSV file
  std::string range;              // what the message must name
};

std::vector<std::string> WithFile(std::vector<std::string> args, const std::string &file) {
  for (std::string &word : args)
    if (word == "@") word = file;
  return args;
}

TEST(ToolRefusals, NameTheRangeTheBoardCanDo) {
  ScratchDirectory directory;
  const std::string wave = directory.File("wave.csv");
  WriteFile(wave, "0\n4095\n");
  WriteFile(directory.File("wide.csv"), "0\n60000\n");
  WriteFile(directory.File("nine.csv"), "1,2,3,4,5,6,7,8,9\n");
  const Refusal refusals[] = {
      {{"4001", "dac", "play", directory.File("wide.csv")},
       "wide.csv:2: count 60000 is beyond the DAC's 12 bits: counts are 0 to 4095"},
      {{"4001", "dac", "play", "@", "--rate", "1e8"}, "183.108 to 6e+06 points/s"},
      {{"4001", "dac", "play", "@", "--rate", "0.001"}, "183.108 to 6e+06 points/s"},
      {{"4001", "dac", "play", directory.File("nine.csv")}, "holds 1 to 8"},
      {{"800C", "dac", "play", "@", "--rate", "100"}, "1039 to 4e+07 points/s"},
      {{"800C", "dac", "play", directory.File("nine.csv")}, "holds 1 to 1"},
      {{"8073", "dac", "play", "@", "--rate", "2e7"}, "183.108 to 1.2e+07 points/s"},
      {{"8073", "dac", "set", "12", "1"}, "channel 12 is beyond this board's analog outputs: 0 to 11"},
      {{"8020", "counter", "freq", "0", "1e9"}, "0.00232838 to 2.5e+06 Hz"},
      {{"8020", "counter", "freq", "0", "0.001"}, "0.00232838 to 2.5e+06 Hz"},
      // 8001's counters run from a 3 MHz clock.
      {{"8001", "counter", "freq", "0", "1e6"}, "0.000698513 to 750000 Hz"},
      {{"8001", "counter", "freq", "3", "100"}, "block 3 is beyond this board's counter blocks: 0 to 2"},
      {{"8001", "counter", "read", "0", "3"}, "counter 3 is beyond a block's counters: 0 to 2"},
      {{"8001", "counter", "mode", "0", "1", "6"}, "mode 6 is not an 8254 mode: 0 to 5"},
      {{"8001", "counter", "load", "4", "0", "1"}, "block 4 is beyond this board's counter blocks: 0 to 2"},
      // Lines and inputs the board lacks, named with the ones it has.
      {{"8040", "scan", "--channels", "0-99"},
       "mirbax scan: --channels 0-99: board 0 (8040) has analog inputs 0 to 15, first to last"},
      {{"8040", "scan", "--channels", "5-2"}, "board 0 (8040) has analog inputs 0 to 15"},
      {{"8040", "acquire", "--channels", "0-99"},
       "mirbax acquire: --channels 0-99: board 0 (8040) has analog inputs 0 to 15"},
      {{"8040", "acquire", "--channels", "16"}, "--channels 16: board 0 (8040) has analog inputs"},
      {{"8040", "acquire", "--channels", "5-2"}, "--channels 5-2: board 0 (8040) has analog"},
      {{"8001", "scan", "--counts"}, "mirbax scan: board 0 (8001) has no analog inputs"},
      {{"8001", "acquire", "--scans", "5"}, "mirbax acquire: board 0 (8001) has no analog inputs"},
      {{"8001", "dio", "write", "--bit", "40", "1"},
       "mirbax dio: --bit 40: board 0 (8001) has lines 0 to 31"},
      {{"8001", "dio", "read", "--byte", "4"}, "--byte 4: board 0 (8001) has bytes 0 to 3"},
  };
  for (const Refusal &refusal : refusals) {
    std::vector<std::string> line{"--sim"};
    for (const std::string &word : WithFile(refusal.args, wave)) line.push_back(word);
    const ToolRun run = RunTool(line);
    const std::string shown = line[1] + " " + line[2] + " " + line[3];
    EXPECT_EQ(run.exitCode, 2) << shown << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, refusal.range)) << shown << ": " << run.err;
    EXPECT_EQ(run.out, "") << shown;
  }
}

struct Approximate {
  std::vector<std::string> args;
  std::string made;     // what the report prints
  std::string warning;  // "" when the rate is within 0.1 %
};

TEST(ToolRefusals, ApproximateRatesRunAndWarnBeyondATenthOfAPercent) {
  ScratchDirectory directory;
  const std::string wave = directory.File("wave.csv");
  WriteFile(wave, "0\n4095\n");
  const Approximate cases[] = {
      // 12 MHz / 2: 5 MHz is made as 6 MHz.
      {{"4001", "dac", "play", "@", "--rate", "5e6"}, "at 6000000.000 Hz",
       "warning: the output clock makes 6000000.000 points/s, not the 5e+06 asked (+20.000 %)"},
      // 12 MHz / 1714: 0.017 % off, no warning.
      {{"4001", "dac", "play", "@", "--rate", "7000"}, "at 7001.167 Hz", ""},
      // 10 MHz / (2 x 2): the fastest a block makes.
      {{"8020", "counter", "freq", "0", "2.4e6"}, "2500000 Hz",
       "warning: the counters make 2500000 Hz, not the 2.4e+06 asked (+4.167 %)"},
      {{"8020", "counter", "freq", "0", "333333"}, "333333.333 Hz", ""},
  };
  for (const Approximate &approximate : cases) {
    std::vector<std::string> line{"--sim"};
    for (const std::string &word : WithFile(approximate.args, wave)) line.push_back(word);
    const ToolRun run = RunTool(line);
    const std::string shown = line[1] + " " + line[2] + " " + line.back();
    EXPECT_EQ(run.exitCode, 0) << shown << ": " << run.err;
    EXPECT_TRUE(Contains(run.out, approximate.made)) << shown << ": " << run.out;
    if (approximate.warning.empty())
      EXPECT_EQ(run.err, "") << shown;
    else
      EXPECT_TRUE(Contains(run.err, approximate.warning)) << shown << ": " << run.err;
  }
}

}  // namespace
}  // namespace mirbax::testing
