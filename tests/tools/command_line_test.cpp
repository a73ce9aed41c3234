// The tool's command line: help for every subcommand, and exit code 2 with a
// message for every kind of bad command line.
#include <gtest/gtest.h>

#include <regex>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

// The ten subcommands that the help and documentation tests walk. A subcommand the tool gains but
// this list lacks escapes those checks.
const char *const kCommands[] = {"list",    "info", "dio", "counter", "eeprom",
                                 "scan",    "acquire", "dac", "firmware", "doctor"};

TEST(ToolCommandLine, EverySubcommandHasHelp) {
  for (const char *command : kCommands) {
    // Both spellings of the help option must print the usage on stdout, exit 0 and leave stderr
    // empty. Each message after an expectation names the command that failed.
    for (const char *flag : {"--help", "-h"}) {
      const ToolRun run = RunTool({command, flag});
      EXPECT_EQ(run.exitCode, 0) << command;
      EXPECT_TRUE(Contains(run.out, std::string("usage: mirbax ") + command)) << command << run.out;
      EXPECT_TRUE(run.err.empty()) << command << run.err;
    }
  }
}

TEST(ToolCommandLine, TheToolsHelpListsEverySubcommandAndTheExitCodes) {
  const ToolRun run = RunTool({"--help"});
  EXPECT_EQ(run.exitCode, 0);
  for (const char *command : kCommands)
    EXPECT_TRUE(Contains(run.out, std::string("\n  ") + command + " ")) << command;
  EXPECT_TRUE(Contains(run.out, "exit codes: 0 success, 1 a library call failed, 2 bad command line"));
}

TEST(ToolCommandLine, HelpCommandGivesTheSameTextAsTheOption) {
  for (const char *command : kCommands) {
    const ToolRun help = RunTool({"help", command});
    EXPECT_EQ(help.exitCode, 0) << command << help.err;
    // `help COMMAND` must print, byte for byte, what `COMMAND --help` prints. Bare `help` must
    // print what `--help` prints.
    EXPECT_EQ(help.out, RunTool({command, "--help"}).out) << command;
  }
  EXPECT_EQ(RunTool({"help"}).out, RunTool({"--help"}).out);
}

TEST(ToolCommandLine, VersionNamesTheLibrariesAndTheVendorId) {
  const ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // kVendorIdHex is empty when the build fixed no vendor ID, and the second line must then end in
  // "none".
  const std::string vendor = kVendorIdHex;
  EXPECT_EQ(Lines(run.out).at(0), std::string("mirbax ") + kVersion +
                                     " (libraries libmirbax.so.0 and libmirbax-sim.so.0)");
  EXPECT_EQ(Lines(run.out).at(1),
            "USB vendor ID of the build: " + (vendor.empty() ? std::string("none") : vendor));
  // Only the label of the vendor ID in use is checked; its value is not compared.
  EXPECT_TRUE(Contains(run.out, "USB vendor ID in use: ")) << run.out;
}

// docs/cli.md documents every form the commands' own help shows: each
// "mirbax COMMAND [-d N] VERB" of a usage line is there as "`COMMAND VERB".
TEST(ToolCommandLine, TheDocumentationCoversEveryCommandAndVerb) {
  const std::string manual = ReadFile(std::string(kSourceDir) + "/docs/cli.md");
  ASSERT_FALSE(manual.empty());
  // The match starts at "usage: " or at an indented continuation line. Group 1 takes the command
  // and group 2 an optional lowercase verb after an optional "[-d N]". For example, "usage: mirbax
  // dio [-d N] read" yields "`dio read", while "mirbax list" with no verb yields "`list".
  const std::regex usage(R"((?:usage: |\n +)mirbax (\w+)(?: \[-d N\])?(?: ([a-z]+)\b)?)");
  std::size_t forms = 0;
  for (const char *command : kCommands) {
    const std::string help = RunTool({command, "--help"}).out;
    for (std::sregex_iterator it(help.begin(), help.end(), usage), end; it != end; ++it) {
      std::string form = "`" + (*it)[1].str();
      // With no verb on the usage line, only "`COMMAND" must be in the manual.
      if ((*it)[2].matched) form += " " + (*it)[2].str();
      EXPECT_TRUE(Contains(manual, form)) << form << " is not in docs/cli.md";
      ++forms;
    }
  }
  // A floor on the forms found, so that a regex or help-format change that matches nothing fails
  // instead of passing with zero checks.
  EXPECT_GT(forms, 20u);
}

// One bad command line, with a fragment that the tool's stderr must contain for it.
struct BadLine {
  std::vector<std::string> args;
  const char *message;
};

TEST(ToolCommandLine, BadCommandLinesExitWithTwoAndSayWhy) {
  const BadLine kBad[] = {
      {{}, "usage: mirbax"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"--sim", "xyz", "list"}, "bad simulated board 'xyz'"},
      {{"--sim", "8001:7", "list"}, "bad simulated board '8001:7'"},
      {{"--sim", "9999", "list"}, "unknown product ID '9999'; the library knows 4001-4003, 8001-8006"},
      {{"--sim", "8001", "dio", "config", "0xzz"}, "bad OUTMASK '0xzz'"},
      {{"--sim", "8040", "acquire", "--plot", "run.gif"}, "cannot tell the picture format of 'run.gif'"},
      {{"--sim", "8040", "acquire", "--plot", "/nonexistent/dir/run.png"},
       "cannot write the plot '/nonexistent/dir/run.png'"},
      {{"--sim", "8040", "acquire", "--plot-one-axis"}, "--plot-one-axis needs --plot FILE"},
      {{"--sim", "8001", "list", "extra"}, "unexpected argument 'extra'"},
      {{"--sim", "8001", "info", "--bogus"}, "unknown option '--bogus'"},
      {{"--sim", "8001", "info", "-d", "32"}, "bad --device"},
      {{"--sim", "8001", "dio", "--device"}, "option --device needs a value"},
      {{"--sim", "8001", "dio"}, "want read, write or config"},
      {{"--sim", "8001", "dio", "write", "--bit", "3", "2"}, "want: write --bit N 0|1"},
      {{"--sim", "8001", "dio", "write", "00ff"}, "4 bytes for this board"},
      {{"--sim", "8001", "counter", "load", "0", "1", "70000"}, "want: load BLOCK COUNTER VALUE"},
      {{"--sim", "8001", "counter", "freq", "0", "-5"}, "want: freq BLOCK HZ"},
      {{"--sim", "8001", "eeprom", "write", "0", "zz"}, "want: write ADDRESS"},
      {{"--sim", "8040", "scan", "--channels", "x"}, "bad --channels 'x'"},
      {{"--sim", "8040", "acquire", "--format", "wav"}, "bad --format 'wav'"},
      {{"--sim", "8040", "acquire", "--output", "run.wav"}, "cannot tell the format of 'run.wav'"},
      {{"--sim", "8040", "acquire", "--format", "npy"}, "npy needs a file"},
      {{"help", "frobnicate"}, "no command 'frobnicate'"},
      {{"--sim", "8040", "acquire", "--rate", "0"}, "rate: want scans per second, more than 0"},
      {{"--sim", "8040", "acquire", "--buffer", "100"}, "bad --buffer '100'"},
      {{"--sim", "8073", "dac", "set", "0"}, "want: set CHANNEL COUNTS"},
      {{"--sim", "8073", "dac", "set", "0", "65536"}, "bad pair '0 65536'"},
      {{"firmware"}, "want: firmware SCRIPT"},
      {{"firmware", "/nonexistent/script"}, "cannot read the script"},
  };
  for (const BadLine &bad : kBad) {
    const ToolRun run = RunTool(bad.args);
    std::string line;
    // The words are joined with spaces only for the failure messages. The empty command line gives
    // an empty string here.
    for (const std::string &word : bad.args) line += word + " ";
    EXPECT_EQ(run.exitCode, 2) << line << run.err;
    EXPECT_TRUE(Contains(run.err, bad.message)) << line << "\n" << run.err;
    // A bad command line prints nothing on stdout; the complaint goes only to stderr.
    EXPECT_TRUE(run.out.empty()) << line << run.out;
  }
}

}  // namespace
// -d N works before the command as after it.
TEST(ToolCommandLine, TheDeviceOptionMayComeBeforeTheCommand) {
  // Two simulated boards, 8002 at entry 0 and 8001 at entry 1. -d 1 before or after "info" must
  // select 8001 and give identical output.
  const ToolRun before = RunTool({"--sim", "8002", "8001", "-d", "1", "info"});
  const ToolRun after = RunTool({"--sim", "8002", "8001", "info", "-d", "1"});
  ASSERT_EQ(before.exitCode, 0) << before.err;
  EXPECT_TRUE(Contains(before.out, "product          8001 SIM-8001\n")) << before.out;
  EXPECT_EQ(before.out, after.out);
  // The 4 bytes of board 1 (8001), not the 6 of board 0 (8002).
  const ToolRun dio = RunTool({"--sim", "8002", "8001", "--device", "1", "dio", "read"});
  ASSERT_EQ(dio.exitCode, 0) << dio.err;
  EXPECT_TRUE(Contains(dio.out, "bytes: ")) << dio.out;
  // The length of the first line tells how many bytes were read. "bytes: " plus four two-digit hex
  // bytes joined by spaces is 18 characters; the six bytes of 8002 would make 24.
  EXPECT_EQ(Lines(dio.out)[0].size(), std::string("bytes: 00 00 00 00").size()) << dio.out;
}

}  // namespace mirbax::testing
