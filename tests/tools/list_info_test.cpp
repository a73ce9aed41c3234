// mirbax list and info, on real boards (through libusb) and simulated ones.
#include <gtest/gtest.h>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

// libmirbax.so through libusb, on this machine: boards, or no board and
// why (the rig tests each reason: tests/rig/first_run_test.cpp).  Exit 4
// when the tool could not look (no vendor ID, no USB access, no permission).
TEST(ToolList, RealBoardsThroughLibusb) {
  // Real hardware through libusb: what the tool finds depends on the machine, so either exit code
  // is accepted here.
  const ToolRun run = RunTool({"list"});
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 4) << run.exitCode << run.err;
  EXPECT_TRUE(run.err.empty()) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  // Even with no board, the tool must add at least one line saying why.
  if (lines[0] == "No boards found.") {
    EXPECT_GE(lines.size(), 2u) << "no reason given:\n" << run.out;
  } else {
    // Otherwise the output begins with the table header, and the exit must be 0, since 4 means the
    // tool could not look.
    EXPECT_EQ(lines[0].rfind("entry PID    name", 0), 0u) << run.out;
    EXPECT_EQ(run.exitCode, 0);
  }
}

TEST(ToolList, SimulatedBoardsInEntryOrderCyUsbBeforeWinUsb) {
  // The boards are given as 8040:1, 8001, 8147:2 but are expected as 8001, 8147, 8040, so the
  // listed order is not the order on the command line. 8040:1 comes up as a WinUSB board, as
  // WinUsbBoardsListTheirPipesWithRaw shows.
  const ToolRun run = RunTool({"--sim", "8040:1", "8001", "8147:2", "list"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  // One header line, then one line per board.
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_EQ(lines[0].rfind("entry PID    name", 0), 0u);
  // CyUSB-bound boards are linked first.
  EXPECT_EQ(lines[1].substr(0, 12), "0     8001  ");
  EXPECT_EQ(lines[2].substr(0, 12), "1     8147  ");
  EXPECT_EQ(lines[3].substr(0, 12), "2     8040  ");
  EXPECT_TRUE(Contains(lines[1], "32 DIO lines, 9 counters")) << lines[1];
}

// A bare --sim plugs in the default rig.
TEST(ToolList, BareSimPlugsInTheDefaultRig) {
  // With no product IDs after --sim, the rig holds 8040, 8001 and 4001, in that entry order.
  const ToolRun run = RunTool({"--sim", "list"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_TRUE(Contains(lines[1], "8040   SIM-8040")) << run.out;
  EXPECT_TRUE(Contains(lines[2], "8001   SIM-8001")) << run.out;
  EXPECT_TRUE(Contains(lines[3], "4001   SIM-4001")) << run.out;
}

// A board waiting for firmware is not linked, but list shows it and says
// how to load it, with linked boards or without.
TEST(ToolList, BoardsWaitingForFirmwareAreShownWithHowToLoadThem) {
  // The board 0001:loader is tried once alone and once beside a linked board. It must appear in a
  // "Waiting for firmware" section with an empty entry column, and a hint must name the firmware
  // command.
  for (const std::vector<std::string> &line :
       {std::vector<std::string>{"--sim", "0001:loader", "list"},
        std::vector<std::string>{"--sim", "8001", "0001:loader", "list"}}) {
    const ToolRun run = RunTool(line);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, "Waiting for firmware")) << run.out;
    EXPECT_TRUE(Contains(run.out, "      0001   a board waiting for its firmware\n")) << run.out;
    EXPECT_TRUE(Contains(run.out, "firmware SCRIPT")) << run.out;
  }
}

TEST(ToolList, VerboseDescribesEachBoard) {
  // --verbose prints, for each board, the same "product" line that info prints.
  const ToolRun run = RunTool({"--sim", "8001", "8040", "list", "--verbose"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "product          8001 SIM-8001\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "product          8040 SIM-8040\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "analog inputs    16, 16-bit counts, streamed over bulk USB\n"))
      << run.out;
}

TEST(ToolInfo, ShowsTheBoardsIdentity) {
  // With two boards, -d 1 has to select the second one; the 8001 product line shows that it did.
  const ToolRun run = RunTool({"--sim", "8002", "8001", "info", "-d", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "entry            1\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "product          8001 SIM-8001\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "digital lines    32 (4 ports of 8)\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "counters         9 (3 8254s of three 16-bit counters)\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "  clock          3 MHz\n")) << run.out;
  // No raw bytes without --raw.
  EXPECT_FALSE(Contains(run.out, "capabilities")) << run.out;
}

// Each family's parts in words and units, from the product table and the
// board's own reports.
TEST(ToolInfo, DescribesEachFamilyInWordsAndUnits) {
  // Every text in `lines` must appear in the board's info output, and no text in `absent` may
  // appear. A family that lacks a part therefore gets no line for it.
  struct Case {
    const char *board;
    std::vector<const char *> lines;
    std::vector<const char *> absent;
  };
  const Case kCases[] = {
      {"8040",
       {"analog inputs    16, 16-bit counts, streamed over bulk USB\n",
        "  ranges         0 to 10 V, ±10 V, 0 to 5 V, ±5 V, 0 to 2 V, ±2 V, 0 to 1 V, ±1 V\n",
        "  range set      per input, single-ended or differential\n",
        "  scan now       input 0, 0 to 10 V, 1 conversion each\n",
        "streaming        FIFO on the board, cleared before each run\n"},
       {"analog outputs"}},
      {"8147",
       {"analog inputs    64, 16-bit counts", "  range set      per group of 4 inputs",
        "analog outputs   4, 16-bit counts (0-65535)\n",
        "  range          one for the whole board (mirbax dac range CODE)\n"},
       {}},
      {"8073",
       {"analog outputs   12, 16-bit counts (0-65535)\n", "flash            32 sectors of 64 KiB"},
       {"analog inputs    1"}},
      {"4001",
       {"analog outputs   8, 16-bit counts (0-65535)\n",
        "  waveforms      12-bit counts (0-4095), played from the board's FIFO (mirbax dac play)\n"},
       {"digital lines", "counters"}},
      {"8180",
       {"analog inputs    2, 16-bit counts, in the digital stream\n",
        "  extras         latches, clocked stream\n", "blocks of 31744 bytes"},
       {}},
      {"8020",
       {"counters         15 (5 8254s of three 16-bit counters)\n",
        "  gate           selectable (mirbax counter gate)\n"},
       {"digital lines"}},
  };
  for (const Case &c : kCases) {
    const ToolRun run = RunTool({"--sim", c.board, "info"});
    ASSERT_EQ(run.exitCode, 0) << c.board << run.err;
    // All of these simulated boards report the newer firmware generation.
    EXPECT_TRUE(Contains(run.out, "firmware         newer generation")) << c.board << run.out;
    for (const char *line : c.lines) EXPECT_TRUE(Contains(run.out, line)) << c.board << "\n" << run.out;
    for (const char *line : c.absent) EXPECT_FALSE(Contains(run.out, line)) << c.board << run.out;
  }
}

// The older firmware generation has no capability record: info says so.
TEST(ToolInfo, TellsTheOlderFirmwareGeneration) {
  ScratchDirectory directory;
  // --sim also accepts a JSON file of boards. Here one 8001 has its firmware20 option set to 0,
  // and info then reports the older generation.
  WriteFile(directory.File("old.json"),
            R"({"boards": [{"pid": "8001", "options": {"firmware20": 0}}]})");
  const ToolRun run = RunTool({"--sim", directory.File("old.json"), "info", "--raw"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "firmware         older generation (no capability record)\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "capabilities     none\n")) << run.out;
}

TEST(ToolInfo, JsonGivesTheSameFacts) {
  // The JSON form carries the same facts as the text: 64 inputs, and a board-wide range for 8147.
  const ToolRun run = RunTool({"--sim", "8147", "info", "--json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "\"pid\": \"8147\"")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\"count\": 64")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\"board_range\": true")) << run.out;
}

// A device option that selects no board names it and the boards there are;
// it gives exit code 1, as a failed call does.
TEST(ToolInfo, AFailedCallIsReportedWithItsCodeAndText) {
  // Only entry 0 exists, so -d 5 fails with exit 1 and lists the boards there are.
  const ToolRun noBoard = RunTool({"--sim", "8001", "info", "-d", "5"});
  EXPECT_EQ(noBoard.exitCode, 1);
  EXPECT_EQ(noBoard.err,
            "mirbax info: no board at entry 5; the boards: entry 0 (8001 SIM-8001)\n");
  // With two boards present, "-d only" fails and names both entries.
  const ToolRun twoBoards = RunTool({"--sim", "8001", "8002", "info", "-d", "only"});
  EXPECT_EQ(twoBoards.exitCode, 1);
  EXPECT_EQ(twoBoards.err, "mirbax info: --device only: more than one board; pick one with "
                           "--device N: entry 0 (8001 SIM-8001), entry 1 (8002 SIM-8002)\n");
  // A board waiting for firmware is not linked, so info finds no boards at all and points to
  // mirbax doctor.
  const ToolRun none = RunTool({"--sim", "0001:loader", "info"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "mirbax info: no boards found (see 'mirbax doctor')\n");
}

TEST(ToolInfo, WinUsbBoardsListTheirPipesWithRaw) {
  // --raw on 8040:1 shows the driver, the pipes, a line containing "86 bulk" and the ADC
  // configuration.
  const ToolRun run = RunTool({"--sim", "8040:1", "info", "--raw"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "driver           WinUSB\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "pipes            ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "86 bulk")) << run.out;
  EXPECT_TRUE(Contains(run.out, "ADC config       ")) << run.out;
}

}  // namespace
}  // namespace mirbax::testing
