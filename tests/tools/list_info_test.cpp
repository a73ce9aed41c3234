// mirbax list and info, on real boards (through libusb) and simulated ones.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

// libmirbax.so through libusb, on this machine: boards, or no board and
// why (the rig tests each reason: tests/rig/first_run_test.cpp).  Exit 4
// when the tool could not look (no vendor ID, no USB access, no permission).
TEST(ToolList, RealBoardsThroughLibusb) {
  const ToolRun run = RunTool({"list"});
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.exitCode << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  if (lines[0] == "No boards found.") {
    EXPECT_GE(lines.size(), 2u) << "no reason given:\n" << run.out;
  } else {
    EXPECT_EQ(lines[0].rfind("entry PID    name", 0), 0u) << run.out;
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(ToolList, SimulatedBoardsInEntryOrderCyUsbBeforeWinUsb) {
  const ToolRun run = RunTool({"--sim", "8040:1", "8001", "8147:2", "list"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0].rfind("entry PID    name", 0), 0u);
  // CyUSB-bound boards are linked first.
  EXPECT_EQ(lines[1].substr(0, 12), "0     8001  ");
  EXPECT_EQ(lines[2].substr(0, 12), "1     8147  ");
  EXPECT_EQ(lines[3].substr(0, 12), "2     8040  ");
  EXPECT_TRUE(Contains(lines[1], "32 DIO lines, 9 counters")) << lines[1];
}

TEST(ToolList, NoSimulatedBoards) {
  const ToolRun run = RunTool({"--sim", "list"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "No boards found.\n");
}

TEST(ToolInfo, ShowsTheBoardsIdentity) {
  const ToolRun run = RunTool({"--sim", "8002", "8001", "info", "-d", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "entry          1\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "product ID     8001\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "digital bytes  4 (32 lines)\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "counters       3 blocks of 3\n")) << run.out;
}

// A device option that selects no board names it and the boards there are;
// it gives exit code 1, as a failed call does.
TEST(ToolInfo, AFailedCallIsReportedWithItsCodeAndText) {
  const ToolRun noBoard = RunTool({"--sim", "8001", "info", "-d", "5"});
  EXPECT_EQ(noBoard.exitCode, 1);
  EXPECT_EQ(noBoard.err,
            "mirbax info: no board at entry 5; the boards: entry 0 (8001 SIM-8001)\n");
  const ToolRun twoBoards = RunTool({"--sim", "8001", "8002", "info", "-d", "only"});
  EXPECT_EQ(twoBoards.exitCode, 1);
  EXPECT_EQ(twoBoards.err, "mirbax info: --device only: more than one board; pick one with "
                           "--device N: entry 0 (8001 SIM-8001), entry 1 (8002 SIM-8002)\n");
  const ToolRun none = RunTool({"--sim", "info"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "mirbax info: no boards found (see 'mirbax doctor')\n");
}

TEST(ToolInfo, WinUsbBoardsListTheirPipes) {
  const ToolRun run = RunTool({"--sim", "8040:1", "info"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "pipes          ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "86 bulk")) << run.out;
}

}  // namespace
}  // namespace mirbax::testing
