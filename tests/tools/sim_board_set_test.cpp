// The tool on board-set files: named on the command line or by the
// environment, and paced at the clock it programs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

constexpr char kRig[] = R"({"boards": [
  {"pid": "8040", "name": "BENCH-A",
   "analog": [{"channels": [0, 3], "signal": "sine", "amplitude": 30000, "frequency": 5,
               "phase_step": 90, "noise_rms": 300}]},
  {"pid": "8001", "digital": [{"port": 0, "count_hz": 10}]}]})";

TEST(ToolBoardSet, AFileOnTheCommandLinePlugsInItsRig) {
  ScratchDirectory directory;
  WriteFile(directory.File("rig.json"), kRig);
  const ToolRun run = RunTool({"--sim", directory.File("rig.json"), "list"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "8040   BENCH-A")) << run.out;
  EXPECT_TRUE(Contains(run.out, "8001   SIM-8001")) << run.out;
}

TEST(ToolBoardSet, TheEnvironmentNamesTheRigOfAnUnchangedCommand) {
  ScratchDirectory directory;
  WriteFile(directory.File("rig.json"), kRig);
  setenv("MIRBAXSIM_BOARDS", directory.File("rig.json").c_str(), 1);
  const ToolRun run = RunTool({"--sim", "list"});
  unsetenv("MIRBAXSIM_BOARDS");
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "BENCH-A")) << run.out;
}

TEST(ToolBoardSet, ABadFileIsReportedWithItsReason) {
  ScratchDirectory directory;
  WriteFile(directory.File("rig.json"), R"({"boards": [{"pid": "8040", "options": {"nope": 1}}]})");
  const ToolRun run = RunTool({"--sim", directory.File("rig.json"), "list"});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "boards[0].options: unknown option 'nope'")) << run.err;
}

// The rate the tool reports is the clock it programmed: the rig's boards
// keep it in real time.
TEST(ToolBoardSet, AnAcquisitionOnTheDefaultRigRunsAtTheRateSet) {
  const ToolRun run = RunTool({"--sim", "default", "acquire", "--rate", "4000", "--duration", "1",
                               "--output", "/dev/null"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "(clock set to 4000 Hz)")) << run.err;
  const std::size_t at = run.err.find("samples/s achieved");
  ASSERT_NE(at, std::string::npos) << run.err;
  const std::size_t from = run.err.rfind(": ", at) + 2;
  const double achieved = std::strtod(run.err.c_str() + from, nullptr);
  EXPECT_NEAR(achieved, 4000, 40) << run.err;
}

}  // namespace
}  // namespace mirbax::testing
