// mirbax dac play: a waveform from a CSV file on simulated boards.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <regex>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

TEST(ToolDacPlay, PlaysACsvWaveformOnTheBoardKinds) {
  ScratchDirectory directory;
  // The two-column file mixes a CRLF line end with a blank line. The expected "4 points" shows
  // that the blank line is skipped and the carriage return does not spoil the row it ends.
  WriteFile(directory.File("two.csv"), "0,4095\r\n1024,3072\n\n2048,2048\n4095,0\n");
  WriteFile(directory.File("one.csv"), "1\n2\n3\n");
  const ToolRun fifo =
      RunTool({"--sim", "4001", "dac", "play", directory.File("two.csv"), "--rate", "100000"});
  EXPECT_EQ(fifo.exitCode, 0) << fifo.err;
  EXPECT_EQ(fifo.out, "played 4 points on 2 channels at 100000.000 Hz\n");
  const ToolRun stream = RunTool({"--sim", "800C", "dac", "play", directory.File("one.csv"),
                                  "--rate", "1048576"});
  EXPECT_EQ(stream.exitCode, 0) << stream.err;
  EXPECT_EQ(stream.out, "played 3 points on 1 channel at 1048576.000 Hz\n");
}

TEST(ToolDacPlay, RefusesWhatCannotBePlayed) {
  ScratchDirectory directory;
  WriteFile(directory.File("ragged.csv"), "1,2\n3\n");
  WriteFile(directory.File("two.csv"), "1,2\n3,4\n");
  const ToolRun ragged = RunTool({"--sim", "4001", "dac", "play", directory.File("ragged.csv")});
  EXPECT_EQ(ragged.exitCode, 2);
  // The second line of the ragged file has 1 column against 2 on the first line. The tool reports
  // this as a bad command line, exit 2.
  EXPECT_NE(ragged.err.find("1 columns, the first line has 2"), std::string::npos) << ragged.err;
  // One DAC through the digital stream: two channels are too many.
  const ToolRun tooMany = RunTool({"--sim", "800C", "dac", "play", directory.File("two.csv")});
  EXPECT_EQ(tooMany.exitCode, 2);
  EXPECT_NE(tooMany.err.find("has 2 channels; a point on this board holds 1 to 1"),
            std::string::npos) << tooMany.err;
  const ToolRun none = RunTool({"--sim", "4003", "dac", "play", directory.File("two.csv")});
  // On 4003 the command line is accepted but the library call fails. The exit code is then 1, and
  // stderr names the call with its code.
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.err.find("DACOutputOpen: 1349"), std::string::npos) << none.err;
  // A file that cannot be read also counts as a bad command line.
  EXPECT_EQ(RunTool({"--sim", "4001", "dac", "play", directory.File("missing.csv")}).exitCode, 2);
}

// True once process `pid` catches `signal` (its handler is installed), or
// false when it has ended first.
bool Catches(pid_t pid, int signal) {
  // Polls until the tool's handler for the signal is installed, so the test never sends the signal
  // too early. A signal sent before the handler exists would take the default action and end the
  // process, failing the exit-status checks.
  for (;;) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
      if (line.rfind("SigCgt:", 0) == 0 &&
          (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1))
        return true;
    // With WNOHANG, waitpid returns 0 while the child still runs. Any other result means it ended
    // or cannot be waited for, so the handler will never show up.
    if (waitpid(pid, nullptr, WNOHANG) != 0) return false;
    usleep(2000);
  }
}

// --repeat plays the file's cycle until a stop signal, then stops the
// output and exits 0 with one line telling what it fed.
TEST(ToolDacPlay, RepeatPlaysUntilAStopSignal) {
  ScratchDirectory directory;
  WriteFile(directory.File("cycle.csv"), "0,4095\n1024,3072\n2048,2048\n");
  WriteFile(directory.File("one.csv"), "1\n2\n3\n");
  struct Case {
    const char *board;
    const char *file;
    int signal;
    const char *name;
    const char *channels;
  };
  const Case cases[] = {{"4001", "cycle.csv", SIGTERM, "SIGTERM", "2 channels"},
                        {"800C", "one.csv", SIGINT, "SIGINT", "1 channel"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.board) + " " + c.name);
    // The tool is spawned directly, not through RunTool, because it must be signalled while still
    // running.
    std::vector<std::string> words{kToolPath, "--sim", c.board, "dac", "play",
                                   directory.File(c.file), "--rate", "20000", "--repeat"};
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string outPath = directory.File("out"), errPath = directory.File("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // stdout and stderr go to files in the scratch directory, truncated for each case, and are
    // read after the tool has exited.
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kToolPath, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_TRUE(Catches(pid, c.signal)) << ReadFile(errPath);
    kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Stopping through the handler must end in a normal exit, not death by the signal.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(errPath);
    // The counts depend on how long playback ran, so only the shape of the summary is matched. For
    // example: "fed 3000 points (1000.000 cycles of 3) on 2 channels at 20000.000 Hz until
    // SIGTERM". Both files have 3 lines, hence "cycles of 3" in each case.
    const std::regex summary(std::string("fed [0-9]+ points \\([0-9]+\\.[0-9]{3} cycles of 3\\) on ") +
                             c.channels + " at [0-9.]+ Hz until " + c.name + "\n");
    EXPECT_TRUE(std::regex_match(ReadFile(outPath), summary)) << ReadFile(outPath);
  }
}

}  // namespace
}  // namespace mirbax::testing
