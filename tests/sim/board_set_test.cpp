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

#ifdef _WIN32
// No device files there: a folder is as far from a regular file.
const std::string kNotARegularFile = "folder";
#else
// A device that never ends.
const std::string kNotARegularFile = "/dev/zero";
#endif

// The count goes in as the room in the vector (16) and comes back as the number written, and the
// resize trims the unused slots.
std::vector<uint32_t> Boards() {
  std::vector<uint32_t> boards(16);
  uint32_t count = 16;
  EXPECT_EQ(MIRBAXSIM_ListBoards(boards.data(), &count), 0u);
  boards.resize(count);
  return boards;
}

// A failed call is recorded by the EXPECT and yields 0, so the test goes on to its later checks.
uint64_t Option(uint32_t board, const char *name) {
  uint64_t value = 0;
  EXPECT_EQ(MIRBAXSIM_GetOption(board, name, &value), 0u) << name;
  return value;
}

// The buffer is zero-filled, so a call that writes nothing returns an empty string, and find then
// reports npos.
std::string DevicePath(uint32_t board) {
  char path[256] = {};
  uint32_t size = sizeof path;
  EXPECT_EQ(MIRBAXSIM_GetDevicePath(board, path, &size), 0u);
  return path;
}

// Every test starts and ends with a reset simulator. Boards plugged in by one test therefore never
// show up in another's Boards() list, and the files written here are removed at teardown.
class BoardSet : public ::testing::Test {
 protected:
  void SetUp() override { MIRBAXSIM_Reset(); }
  void TearDown() override {
    MIRBAXSIM_Reset();
    std::filesystem::remove_all(directory_);
  }

  // Any earlier file of the same name is replaced. The temporary stream is closed at the end of
  // the statement, so the text is on disk before the path is returned.
  std::string Write(const std::string &name, const std::string &text) {
    const std::string path = directory_ + "/" + name;
    std::ofstream(path) << text;
    return path;
  }
  // The message is optional. Its buffer is zero-filled, so a load that writes no text leaves the
  // message empty.
  uint32_t Load(const std::string &path, std::string *message = nullptr) {
    char text[1024] = {};
    uint32_t size = sizeof text;
    const uint32_t result = MIRBAXSIM_LoadBoardSet(path.c_str(), text, &size);
    if (message) *message = text;
    return result;
  }
  // The directory is made when the fixture is constructed, before SetUp runs, so every test may
  // write into it at once.
  const std::string directory_ = MakeTemporaryDirectory("mirbax-board-set");
};

// A null path with no message room loads the default set: three boards, the first with a 0x8040
// product ID, all paced.
TEST_F(BoardSet, TheDefaultSetPlugsInAPacedRig) {
  ASSERT_EQ(MIRBAXSIM_LoadBoardSet(nullptr, nullptr, nullptr), 0u);
  const std::vector<uint32_t> boards = Boards();
  ASSERT_EQ(boards.size(), 3u);
  EXPECT_NE(DevicePath(boards[0]).find("pid_8040"), std::string::npos);
  for (uint32_t board : boards) EXPECT_EQ(Option(board, "pacing"), 1u);
}

// Product IDs are taken as a hex string ("8045") or as a decimal number (32769, which is 0x8001).
// Driver 1 shows in the device path as "{winusb}", and a board given only a loader string becomes
// a loader device.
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
  // The serial is stored low byte first: 0x1122334455667788 puts 0x88 at 0x1DF8 and 0x11 seven
  // bytes on.
  ASSERT_EQ(MIRBAXSIM_Peek(boards[0], "eeprom", 0x1DF8, serial, 8), 0u);
  EXPECT_EQ(serial[0], 0x88);
  EXPECT_EQ(serial[7], 0x11);
  uint8_t level = 0;
  ASSERT_EQ(MIRBAXSIM_Peek(boards[1], "dio_inputs", 2, &level, 1), 0u);
  EXPECT_EQ(level, 165);
  EXPECT_NE(DevicePath(boards[2]).find("{loader}#vid_0000&pid_8001"), std::string::npos);
}

// Text nested `depth` arrays deep around `inner`.
std::string Nested(std::size_t depth, const std::string &inner) {
  // For depth 3 and "1" this gives "[[[1]]]"; with an empty inner it gives empty nested arrays.
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// Every bad file must give result 13 and a message containing its reason, and it must leave no
// board plugged in, even when earlier boards in the same file were valid.
TEST_F(BoardSet, ABadFileIsRefusedWithItsReasonAndPlugsInNothing) {
  struct Case {
    std::string text;
    const char *reason;
  };
  // 127 characters, one past the 126 that TheEndsOfEveryRangeAreTaken shows is accepted.
  const std::string longName(127, 'x');
  std::string manyBoards = R"({"boards": [)";
  // 128 boards, one past the 127 limit; the leading comma is skipped for the first entry only.
  for (int i = 0; i < 128; ++i) manyBoards += std::string(i ? "," : "") + R"({"pid": "8001"})";
  manyBoards += "]}";
  const Case cases[] = {
      {"{\"boards\": [", "not valid JSON"},
      {"[1, 2]", "want an object with a \"boards\" list"},
      // Depth: refused while it is read, nothing deep is ever built.
      {R"({"boards": [{"pid": )" + Nested(150000, "1") + "}]}", "nested deeper than 16 levels"},
      {R"({"boards": [{"pid": "8001", "options": )" + Nested(17, "") + "}]}", "nested deeper"},
      // Unknown keys, at every level, named.
      {R"({"pacng": 0, "boards": []})", "board set: unknown key 'pacng'"},
      {R"({"boards": [{"pid": "8040", "colour": "red"}]})", "boards[0]: unknown key 'colour'"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "amplitud": 5}]}]})",
       "boards[0].analog[0]: unknown key 'amplitud'"},
      {R"({"boards": [{"pid": "8001", "digital": [{"port": 0, "levl": 1}]}]})",
       "boards[0].digital[0]: unknown key 'levl'"},
      {R"({"boards": [{"pid": "8020", "pulses": [{"counter": 1, "period": 1}]}]})",
       "boards[0].pulses[0]: unknown key 'period'"},
      {R"({"boards": [{"pid": "8001", "faults": {"skip": 1, "eror": 31}}]})",
       "boards[0].faults: unknown key 'eror'"},
      {R"({"boards": [{"pid": "8040"}, {"pid": "8001", "options": {"nope": 1}}]})",
       "boards[1].options: unknown option 'nope'"},
      // Values out of their range: refused, never wrapped or saturated.
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 4294967296}]}]})",
       "boards[0].analog[0].channel: want a whole number from 0 to 4294967295, got 4294967296"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channels": [0, 4294967296]}]}]})",
       "boards[0].analog[0].channels: want a whole number"},
      {R"({"boards": [{"pid": "8001", "digital": [{"port": 2, "level": 256}]}]})",
       "boards[0].digital[0].level: want a whole number from 0 to 255, got 256"},
      {R"({"boards": [{"pid": "8001", "digital": [{"port": 0, "values": [1, 256], "hz": 1}]}]})",
       "boards[0].digital[0].values[1]: want a whole number from 0 to 255"},
      {R"({"boards": [{"pid": "8001", "serial": "0x10000000000000000"}]})",
       "boards[0].serial: want a whole number from 0 to 18446744073709551615"},
      {R"({"boards": [{"pid": "8001", "serial": 18446744073709551616}]})", "boards[0].serial: want"},
      {R"({"boards": [{"pid": "8001", "serial": "-1"}]})", "boards[0].serial: want"},
      {R"({"boards": [{"pid": "8001", "serial": " 12"}]})", "boards[0].serial: want"},
      {R"({"pacing": 2, "boards": []})", "pacing: want a whole number from 0 to 1"},
      {R"({"boards": [{"pid": "8020", "pulses": [{"counter": 4294967296}]}]})",
       "boards[0].pulses[0].counter: want"},
      {R"({"boards": [{"pid": "8001", "faults": {"count": -1}}]})", "boards[0].faults.count: want"},
      {R"({"boards": [{"pid": "8001", "options": {"pacing": -1}}]})", "boards[0].options.pacing: want"},
      {R"({"boards": [{"pid": "12345"}]})", "boards[0].pid: want a whole number from 0 to 65535"},
      {R"({"boards": [{"pid": "8040", "driver": 4}]})", "boards[0].driver: want a whole number from 0 to 3"},
      {R"({"boards": [{"pid": "8040", "driver": 0}]})", "boards[0].driver: 1 (WinUSB)"},
      {R"({"boards": [{"pid": "9999"}]})",
       "boards[0].pid: unknown product ID 9999 (known: 4001-4003, 8001-8006, 8008-800A, "},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "frequency": "fast"}]}]})",
       "boards[0].analog[0].frequency: want a finite number, got \"fast\""},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "offset": 1e400}]}]})",
       "number overflow"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": 5}]}]})",
       "boards[0].analog[0].signal: want a string"},
      {R"({"boards": [{"pid": "8040", "analog": {"channel": 0}}]})", "boards[0].analog: want a list"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "channels": [0, 1]}]}]})",
       "give \"channel\" or \"channels\", not both"},
      {R"({"boards": [{"pid": "8040", "loader": "vid_0000&pid_8040"}]})", "not both"},
      {R"({"boards": [{"pid": "8040", "name": ")" + longName + R"("}]})",
       "boards[0].name: longer than the 126 characters"},
      {manyBoards, "boards: more than the 127 devices a USB bus holds"},
      // What the models refuse.
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 16, "signal": "sine"}]}]})",
       "signal refused for channel 16"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": "saw"}]}]})",
       "unknown signal 'saw'"},
      {R"({"boards": [{"pid": "8001", "digital": [{"port": 0, "values": [1, 2]}]}]})",
       "need a rate"},
      // Sample files: regular files of bounded size only.
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": "file", "file": "none.txt", "rate": 1}]}]})",
       "cannot read sample file"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": "file", "file": ")" +
           kNotARegularFile + R"(", "rate": 1}]}]})",
       "is not a regular file"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": "file", "file": "huge.txt", "rate": 1}]}]})",
       "is larger than 16 MiB"},
      {R"({"boards": [{"pid": "8040", "analog": [{"channel": 0, "signal": "file", "file": "words.txt", "rate": 1}]}]})",
       "words.txt: not a number: ten"},
  };
  // These are the sample files the cases name. The huge file is 16 MiB + 1 = 16777217 bytes, one
  // byte past its limit.
  Write("words.txt", "1, 2, ten\n");
  std::filesystem::create_directory(directory_ + "/folder");
  std::filesystem::resize_file(Write("huge.txt", ""), (16u << 20) + 1);  // sparse
  // Each case replaces the same bad.json. The text is cut to 200 characters in failure output so
  // the 150000-deep case stays readable.
  for (const Case &c : cases) {
    std::string message;
    EXPECT_EQ(Load(Write("bad.json", c.text), &message), 13u) << c.text.substr(0, 200);
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
    EXPECT_TRUE(Boards().empty()) << c.text.substr(0, 200);
  }
  // A file that cannot be read at all gives 2, not the 13 used for content that is refused.
  std::string message;
  EXPECT_EQ(Load(directory_ + "/missing.json", &message), 2u);
  EXPECT_NE(message.find("cannot read"), std::string::npos) << message;
}

// This checks the set file itself, whose limit is 1 MiB (1048577 bytes is one over), not the 16
// MiB allowed for sample files.
TEST_F(BoardSet, AFileThatIsNotARegularFileOrTooLargeIsRefused) {
  struct Case {
    std::string path;
    const char *reason;
  };
  const std::string large = Write("large.json", "");
  std::filesystem::resize_file(large, (1u << 20) + 1);  // sparse
  const Case cases[] = {
#ifndef _WIN32
      {"/dev/zero", "/dev/zero: not a regular file"},
#endif
      {directory_, "not a regular file"},
      {large, "large.json: larger than 1 MiB"},
  };
  for (const Case &c : cases) {
    std::string message;
    EXPECT_EQ(Load(c.path, &message), 13u) << c.path;
    EXPECT_NE(message.find(c.reason), std::string::npos) << message;
  }
}

// Each range end must be taken. The pid is given with a 0x prefix, 32832 is 0x8040, and the
// largest serial is given both as a hex string and as a plain number. The name is exactly 126
// characters, the level is 255, and channels 14 and 15 are used.
TEST_F(BoardSet, TheEndsOfEveryRangeAreTaken) {
  const std::string path = Write("edges.json", R"({
    "pacing": 0,
    "boards": [
      {"pid": "0x8001", "driver": 1, "serial": "0xFFFFFFFFFFFFFFFF", "name": ")" +
                                                   std::string(126, 'n') + R"(",
       "digital": [{"port": 3, "level": 255}, {"ports": [0, 1], "values": [0, 255], "hz": 1}]},
      {"pid": 32832, "serial": 18446744073709551615,
       "analog": [{"channels": [14, 15], "signal": "sine", "frequency": 1.5e3}]}
    ]})");
  std::string message;
  ASSERT_EQ(Load(path, &message), 0u) << message;
  const std::vector<uint32_t> boards = Boards();
  ASSERT_EQ(boards.size(), 2u);
  // Both spellings of the serial must land on the same 64-bit maximum, with no rounding through a
  // double.
  EXPECT_EQ(Option(boards[0], "serial"), UINT64_MAX);
  EXPECT_EQ(Option(boards[1], "serial"), UINT64_MAX);
  EXPECT_EQ(Option(boards[0], "pacing"), 0u);
  uint8_t level = 0;
  ASSERT_EQ(MIRBAXSIM_Peek(boards[0], "dio_inputs", 3, &level, 1), 0u);
  EXPECT_EQ(level, 255);
}

// A 4-byte message room is too small for the text, yet the load result (2) still comes back. The
// room is not left holding its old "xyz", since it starts with a terminator.
TEST_F(BoardSet, AMessageRoomTooSmallDoesNotHideTheResult) {
  char text[4] = "xyz";
  uint32_t size = sizeof text;
  EXPECT_EQ(MIRBAXSIM_LoadBoardSet("/nonexistent/rig.json", text, &size), 2u);
  EXPECT_EQ(text[0], '\0');
  // With no boards plugged in, a null list and zero room succeed.
  uint32_t count = 0;
  EXPECT_EQ(MIRBAXSIM_ListBoards(nullptr, &count), 0u);
  ASSERT_EQ(MIRBAXSIM_LoadBoardSet(nullptr, nullptr, nullptr), 0u);
  // With three boards and zero room, the call fails with 122 but still reports the 3 boards
  // through count, so a caller can size its list.
  EXPECT_EQ(MIRBAXSIM_ListBoards(nullptr, &count), 122u);
  EXPECT_EQ(count, 3u);
}

}  // namespace
}  // namespace mirbax::testing
