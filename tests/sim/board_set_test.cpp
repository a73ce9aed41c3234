// Board-set files: what they plug in and configure, and how a bad one is
// refused without leaving boards behind.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temporary_directory.h"

namespace mirbax::testing {
namespace {

std::vector<uint32_t> Boards() {
  std::vector<uint32_t> boards(16);
  uint32_t count = 16;
  EXPECT_EQ(MIRBAXSIM_ListBoards(boards.data(), &count), 0u);
  boards.resize(count);
  return boards;
}

uint64_t Option(uint32_t board, const char *name) {
  uint64_t value = 0;
  EXPECT_EQ(MIRBAXSIM_GetOption(board, name, &value), 0u) << name;
  return value;
}

std::string DevicePath(uint32_t board) {
  char path[256] = {};
  uint32_t size = sizeof path;
  EXPECT_EQ(MIRBAXSIM_GetDevicePath(board, path, &size), 0u);
  return path;
}

class BoardSet : public ::testing::Test {
 protected:
  void SetUp() override { MIRBAXSIM_Reset(); }
  void TearDown() override {
    MIRBAXSIM_Reset();
    std::filesystem::remove_all(directory_);
  }

  std::string Write(const std::string &name, const std::string &text) {
    const std::string path = directory_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  uint32_t Load(const std::string &path, std::string *message = nullptr) {
    char text[1024] = {};
    uint32_t size = sizeof text;
    const uint32_t result = MIRBAXSIM_LoadBoardSet(path.c_str(), text, &size);
    if (message) *message = text;
    return result;
  }
  const std::string directory_ = MakeTemporaryDirectory("mirbax-board-set");
};

TEST_F(BoardSet, TheDefaultSetPlugsInAPacedRig) {
  ASSERT_EQ(MIRBAXSIM_LoadBoardSet(nullptr, nullptr, nullptr), 0u);
  const std::vector<uint32_t> boards = Boards();
  ASSERT_EQ(boards.size(), 3u);
  EXPECT_NE(DevicePath(boards[0]).find("pid_8040"), std::string::npos);
  for (uint32_t board : boards) EXPECT_EQ(Option(board, "pacing"), 1u);
}

TEST_F(BoardSet, AFileSetsModelsSerialsOptionsAndFaults) {
  Write("ramp.txt", "100, 200\n300\n");
  const std::string path = Write("rig.json", R"({
    "pacing": 0,
    "boards": [
      {"pid": "8045", "driver": 1, "serial": "0x1122334455667788",
       "options": {"time_scale": 500, "firmware20": 0},
       "analog": [{"channel": 3, "signal": "file", "file": "ramp.txt", "rate": 10}]},
      {"pid": 32769, "digital": [{"port": 2, "level": 165}],
       "faults": {"skip": 2, "count": 1, "error": 31}},
      {"loader": "vid_0000&pid_8001"}
    ]})");
  ASSERT_EQ(Load(path), 0u);
  const std::vector<uint32_t> boards = Boards();
  ASSERT_EQ(boards.size(), 3u);
  EXPECT_NE(DevicePath(boards[0]).find("pid_8045#sim"), std::string::npos);
  EXPECT_NE(DevicePath(boards[0]).find("{winusb}"), std::string::npos);
  EXPECT_EQ(Option(boards[0], "pacing"), 0u);
  EXPECT_EQ(Option(boards[0], "time_scale"), 500u);
  EXPECT_EQ(Option(boards[0], "firmware20"), 0u);
  uint8_t serial[8] = {};
  ASSERT_EQ(MIRBAXSIM_Peek(boards[0], "eeprom", 0x1DF8, serial, 8), 0u);
  EXPECT_EQ(serial[0], 0x88);
  EXPECT_EQ(serial[7], 0x11);
  uint8_t level = 0;
  ASSERT_EQ(MIRBAXSIM_Peek(boards[1], "dio_inputs", 2, &level, 1), 0u);
  EXPECT_EQ(level, 165);
  EXPECT_NE(DevicePath(boards[2]).find("{loader}#vid_0000&pid_8001"), std::string::npos);
}

TEST_F(BoardSet, ABadFileIsRefusedWithItsReasonAndPlugsInNothing) {
  struct Case {
    const char *text;
    const char *reason;
  };
  const Case cases[] = {
      {"{\"boards\": [", "not valid JSON"},
      {"[1, 2]", "want an object with a \"boards\" list"},
      {R"({"boards": [{"pid": "8040"}, {"pid": "8001", "options": {"nope": 1}}]})",
       "boards[1].options: unknown option 'nope'"},
      {R"({"boards": [{"pid": "8040", "colour": "red"}]})", "unknown key 'colour'"},
      {R"({"boards": [{"pid": "12345"}]})", "pid beyond 16 bits"},
      {R"({"boards": [{"pid": "8040", "driver": 4}]})", "driver 1 (WinUSB)"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 16, "signal": "sine"}]}]})",
       "signal refused for channel 16"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": "saw"}]}]})",
       "unknown signal 'saw'"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": "file", "file": "none.txt", "rate": 1}]}]})",
       "cannot read sample file"},
      {R"({"boards": [{"pid": "8001", "digital": [{"port": 0, "values": [1, 2]}]}]})",
       "need a rate"},
  };
  for (const Case &c : cases) {
    std::string message;
    EXPECT_EQ(Load(Write("bad.json", c.text), &message), 13u) << c.text;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_TRUE(Boards().empty()) << c.text;
  }
  std::string message;
  EXPECT_EQ(Load(directory_ + "/missing.json", &message), 2u);
  EXPECT_NE(message.find("cannot read"), std::string::npos) << message;
}

TEST_F(BoardSet, AMessageRoomTooSmallDoesNotHideTheResult) {
  char text[4] = "xyz";
  uint32_t size = sizeof text;
  EXPECT_EQ(MIRBAXSIM_LoadBoardSet("/nonexistent/rig.json", text, &size), 2u);
  EXPECT_EQ(text[0], '\0');
  uint32_t count = 0;
  EXPECT_EQ(MIRBAXSIM_ListBoards(nullptr, &count), 0u);
  ASSERT_EQ(MIRBAXSIM_LoadBoardSet(nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(MIRBAXSIM_ListBoards(nullptr, &count), 122u);
  EXPECT_EQ(count, 3u);
}

}  // namespace
}  // namespace mirbax::testing
