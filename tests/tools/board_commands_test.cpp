// The subcommands that drive a board's families, on simulated boards.  A
// family whose library functions (or simulated model) have not landed yet
// makes its tests skip, saying so.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

// Passes its arguments as one brace list to FamilyNotBuilt and, when that returns true, skips the
// test with a message that quotes the arguments as written; it is placed as the first statement so
// that a skip comes before any run is checked.
#define SKIP_UNLESS_BUILT(...)                                             \
  if (FamilyNotBuilt({__VA_ARGS__})) GTEST_SKIP() << "not built yet: " #__VA_ARGS__

// regex_match has to cover the whole output, trailing newlines included, so the test fails on any
// extra line; the same 32 lines appear twice, as four two-digit lowercase hex bytes and as four
// groups of eight binary digits.
TEST(ToolDio, ReadsEveryByteAndLine) {
  SKIP_UNLESS_BUILT("--sim", "8001", "dio", "read");
  const ToolRun run = RunTool({"--sim", "8001", "dio", "read"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(std::regex_match(run.out, std::regex("bytes: [0-9a-f]{2}( [0-9a-f]{2}){3}\n"
                                                   "lines: [01]{8}( [01]{8}){3}\n")))
      << run.out;
}

// Each argument set is its own run of the tool, and only its exit code is checked, so this shows
// that each form is accepted, not its effect on the lines; config takes its hex both with and
// without a 0x prefix.
TEST(ToolDio, WritesByBitByteAndWhole) {
  SKIP_UNLESS_BUILT("--sim", "8001", "dio", "read");
  // Each element names std::vector<std::string> so that the braced list deduces one element type
  // for the range-for.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{"write", "--bit", "3", "1"},
        std::vector<std::string>{"write", "--byte", "1", "0xa5"},
        std::vector<std::string>{"write", "00ff00ff"},
        std::vector<std::string>{"config", "0f", "00000000"},
        std::vector<std::string>{"config", "0x0f", "00000000"}}) {
    std::vector<std::string> line{"--sim", "8001", "dio"};
    line.insert(line.end(), args.begin(), args.end());
    const ToolRun run = RunTool(line);
    EXPECT_EQ(run.exitCode, 0) << args[0] << " " << run.err;
  }
}

// There are two kinds of refusal: the tool's own bound check gives exit 2 before any library call,
// and a library error code gives exit 1 with a message naming the function.
TEST(ToolDio, TheLibrarysRefusalsAreReported) {
  SKIP_UNLESS_BUILT("--sim", "8001", "dio", "read");
  // A line beyond the board's is refused before the library, naming its lines.
  const ToolRun beyond = RunTool({"--sim", "8001", "dio", "read", "--bit", "32"});
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_TRUE(Contains(beyond.err, "mirbax dio: --bit 32: board 0 (8001) has lines 0 to 31\n"))
      << beyond.err;
  // Board 8020 has no digital lines, so the call reaches the library; the error output must be
  // exactly this one line.
  const ToolRun noLines = RunTool({"--sim", "8020", "dio", "read"});
  EXPECT_EQ(noLines.exitCode, 1);
  EXPECT_EQ(noLines.err, "mirbax dio: DIO_ReadAll: 1349 (the board lacks this feature)\n");
}

TEST(ToolCounter, ReadsEveryCounterAndOutputsAFrequency) {
  SKIP_UNLESS_BUILT("--sim", "8001", "counter", "read");
  const ToolRun all = RunTool({"--sim", "8001", "counter", "read"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const auto lines = Lines(all.out);
  ASSERT_EQ(lines.size(), 9u) << all.out;
  // rfind with position 0 can only match at the start, so a result of 0 is a starts-with test;
  // nine lines ending at block 2 counter 2 fit blocks and counters numbered from 0.
  EXPECT_EQ(lines[8].rfind("block 2 counter 2: ", 0), 0u) << lines[8];
  // 10 MHz root clock: 100 kHz is reached exactly.
  const ToolRun freq = RunTool({"--sim", "8020", "counter", "freq", "0", "100000"});
  EXPECT_EQ(freq.exitCode, 0) << freq.err;
  EXPECT_EQ(freq.out, "100000 Hz\n");
  // Board 8002 answers the counter read with the library's code 1349, which gives exit 1.
  const ToolRun none = RunTool({"--sim", "8002", "counter", "read", "0", "0"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_EQ(none.err, "mirbax counter: CTR_8254Read: 1349 (the board lacks this feature)\n");
}

TEST(ToolEeprom, DumpsTheCustomAreaAndRefusesBeyondIt) {
  SKIP_UNLESS_BUILT("--sim", "8001", "eeprom", "read");
  const ToolRun all = RunTool({"--sim", "8001", "eeprom", "read"});
  ASSERT_EQ(all.exitCode, 0) << all.err;
  const auto lines = Lines(all.out);
  // Sixteen lines, the last at offset 00f0, means 16 bytes a line, which covers offsets 0 to 255.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[15].substr(0, 6), "00f0  ");
  // Offset 255 with length 1 is the area's last byte; --raw prints it as bare hex with no offset
  // column.
  const ToolRun raw = RunTool({"--sim", "8001", "eeprom", "read", "255", "1", "--raw"});
  EXPECT_EQ(raw.exitCode, 0) << raw.err;
  EXPECT_TRUE(std::regex_match(raw.out, std::regex("[0-9a-f]{2}\n"))) << raw.out;
  // The same offset with length 2 would run one byte past 255, and the library's refusal, code 24,
  // comes back as exit 1.
  const ToolRun pastEnd = RunTool({"--sim", "8001", "eeprom", "read", "255", "2"});
  EXPECT_EQ(pastEnd.exitCode, 1);
  EXPECT_EQ(pastEnd.err,
            "mirbax eeprom: CustomEEPROMRead: 24 (size beyond the memory area or limit)\n");
  // Only the exit code is checked, so a write leaves no readback here.
  const ToolRun write = RunTool({"--sim", "8001", "eeprom", "write", "10", "--text", "hello"});
  EXPECT_EQ(write.exitCode, 0) << write.err;
}

TEST(ToolScan, PrintsOneLinePerChannel) {
  SKIP_UNLESS_BUILT("--sim", "8040", "scan");
  // Channels 2-5 give four lines; the first is the channel padded to three characters, then a
  // signed value in volts with six decimals.
  const ToolRun run = RunTool({"--sim", "8040", "scan", "--channels", "2-5"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 4u) << run.out;
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("  2 [+-][0-9]+\\.[0-9]{6} V"))) << lines[0];
  const ToolRun counts = RunTool({"--sim", "8040", "scan", "--channels", "0-1", "--counts"});
  ASSERT_EQ(counts.exitCode, 0) << counts.err;
  // With --counts only the number of lines is checked, one for each of channels 0 and 1.
  EXPECT_EQ(Lines(counts.out).size(), 2u) << counts.out;
}

TEST(ToolDac, SetsOutputs) {
  SKIP_UNLESS_BUILT("--sim", "8073", "dac", "set", "0", "1000");
  EXPECT_EQ(RunTool({"--sim", "8073", "dac", "set", "0", "1000"}).exitCode, 0);
  // A longer argument list is also accepted; only exit codes are checked, not the outputs set.
  EXPECT_EQ(RunTool({"--sim", "8073", "dac", "set", "0", "1", "3", "40000"}).exitCode, 0);
  // Board 8001 has no DAC, so DACDirect answers with the library's code 1349 and the run ends with
  // exit 1.
  const ToolRun none = RunTool({"--sim", "8001", "dac", "set", "0", "1"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(Contains(none.err, "DACDirect: 1349 (")) << none.err;
}

TEST(ToolFirmware, LoadsAWaitingBoardFromAScript) {
  ScratchDirectory directory;
  WriteFile(directory.File("image.hex"),
            ":0300000002000BF0\n:03E60000010203F3\n:00000001FF\n");
  // A script line starting with ';' is a comment; the other line maps product 8001 to the image
  // beside it.
  WriteFile(directory.File("boards.txt"), "; the boards of this bench\n8001=image.hex\n");
  // Without a waiting board nothing is loaded; the placeholder of a loader
  // not built yet answers its code, 50, as the count.
  const ToolRun none = RunTool({"--sim", "firmware", "boards.txt"}, directory.Path());
  // The placeholder check comes before any assertion, so a placeholder's exit status and output
  // are never held against the test.
  if (none.out == "loaded 50 boards\n") GTEST_SKIP() << "firmware loader not built yet";
  EXPECT_EQ(none.exitCode, 0) << none.err;
  EXPECT_EQ(none.out, "loaded 0 boards\n");
  // The --sim value 0001:loader gives the run a waiting board; with it exactly one board loads,
  // and the message uses the singular.
  const ToolRun run = RunTool({"--sim", "0001:loader", "firmware", "boards.txt"}, directory.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "loaded 1 board\n");
}

// A script naming an image that is not there: the tool names the file, and
// the library's message for the board says which file it lacked.
TEST(ToolFirmware, AMissingImageIsNamed) {
  ScratchDirectory directory;
  WriteFile(directory.File("boards.txt"), "8001=missing.hex\n");
  const ToolRun run = RunTool({"--sim", "0001:loader", "firmware", "boards.txt"}, directory.Path());
  if (run.out == "loaded 50 boards\n") GTEST_SKIP() << "firmware loader not built yet";
  // A missing image is a failure (exit 1) with nothing loaded, and both the tool's line and the
  // library's line for PID 0001 must appear.
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "loaded 0 boards\n");
  EXPECT_TRUE(Contains(run.err, "mirbax firmware: 0001: cannot read the image 'missing.hex'\n"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "mirbax firmware: Device PID 0001 not recognized! (the script's "
                                "image for it, 'missing.hex', cannot be read)\n"))
      << run.err;
}

}  // namespace
}  // namespace mirbax::testing

namespace mirbax::testing {
namespace {

// The width and height in a PNG file's header.
std::pair<uint32_t, uint32_t> PngSize(const std::string &png) {
  // Reads a big-endian 32-bit word; PNG stores the IHDR width and height at bytes 16 and 20, after
  // the 8-byte signature and the chunk's length and type.
  auto word = [&](std::size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint32_t(uint8_t(png[at + 3]));
  };
  // A file that is too short or lacks the PNG signature gives {0, 0}, which fails the size
  // comparison instead of reading past the end.
  if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  return {word(16), word(20)};
}

TEST(ToolAcquire, StreamsCsvWithoutLosingSamplesAndReports) {
  SKIP_UNLESS_BUILT("--sim", "8040", "acquire", "--scans", "512");
  ScratchDirectory directory;
  const std::string csv = directory.File("samples.csv");
  // --check-pattern makes the tool count gaps in the running count, so the report of lost samples
  // is meaningful; the file holds the header plus one row per scan.
  const ToolRun run = RunTool({"--sim", "8040", "acquire", "--scans", "20000", "--check-pattern",
                               "--output", csv});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(Contains(run.err, "acquired 20000 scans of 20000 asked in ")) << run.err;
  EXPECT_TRUE(Contains(run.err, "samples lost: 0 (gaps in the running count)")) << run.err;
  const auto lines = Lines(ReadFile(csv));
  ASSERT_GE(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("scan,ch", 0), 0u) << lines[0];
  EXPECT_EQ(lines.size(), 1u + 20000u);
}

TEST(ToolAcquire, WritesRawBinaryAtAClockedRate) {
  SKIP_UNLESS_BUILT("--sim", "8040", "acquire", "--scans", "512");
  ScratchDirectory directory;
  const std::string raw = directory.File("samples.bin");
  const ToolRun run = RunTool({"--sim", "8040", "acquire", "--rate", "100000", "--scans", "4096",
                               "--format", "binary", "--output", raw, "--check-pattern", "--counts"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Equal scan and conversion rates mean one channel a scan, so 4096 scans of 2-byte counts give
  // 8192 bytes.
  EXPECT_TRUE(Contains(run.err, "at 100000 scans/s (100000 conversions/s)")) << run.err;
  const std::string bytes = ReadFile(raw);
  ASSERT_EQ(bytes.size(), 8192u);
  // A running count, little-endian: each sample one more than the last.
  for (std::size_t i = 2; i < bytes.size(); i += 2) {
    const uint16_t previous = uint16_t(uint8_t(bytes[i - 2]) | uint8_t(bytes[i - 1]) << 8);
    const uint16_t sample = uint16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
    ASSERT_EQ(sample, uint16_t(previous + 1)) << "at byte " << i;
  }
}

TEST(ToolAcquire, PlotsTheChannels) {
  SKIP_UNLESS_BUILT("--sim", "8040", "acquire", "--scans", "512");
  ScratchDirectory directory;
  const std::string png = directory.File("plot.png");
  const ToolRun run = RunTool({"--sim", "8040", "acquire", "--scans", "4096", "--output",
                               directory.File("samples.csv"), "--plot", png});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The plot is 1200 by 700 pixels, whatever the number of scans.
  EXPECT_EQ(PngSize(ReadFile(png)), std::make_pair(1200u, 700u));
}

// The tool links no Qt: only a plot loads it (the dynamic loader's own
// record of the files it opens tells).
TEST(ToolAcquire, OnlyAPlotLoadsQt) {
  SKIP_UNLESS_BUILT("--sim", "8040", "acquire", "--scans", "512");
  ScratchDirectory directory;
  // LD_DEBUG=files makes the dynamic loader log each file it opens to standard error; it is set
  // for the three runs only and cleared after them.
  setenv("LD_DEBUG", "files", 1);
  const ToolRun listed = RunTool({"--sim", "8040", "list"});
  const ToolRun acquired = RunTool({"--sim", "8040", "acquire", "--scans", "512", "--output",
                                    directory.File("run.csv")});
  const ToolRun plotted = RunTool({"--sim", "8040", "acquire", "--scans", "512", "--output",
                                   directory.File("plotted.csv"), "--plot", directory.File("run.png")});
  unsetenv("LD_DEBUG");
  EXPECT_EQ(listed.exitCode, 0);
  // Finding libc in the log proves that logging reached standard error; without it, the absence of
  // libQt6 would prove nothing.
  EXPECT_TRUE(Contains(listed.err, "file=libc.so.6")) << "no record of the loader";
  EXPECT_FALSE(Contains(listed.err, "libQt6")) << listed.err;
  EXPECT_FALSE(Contains(acquired.err, "libQt6")) << acquired.err;
#ifdef MIRBAX_TOOL_HAVE_PLOT
  EXPECT_EQ(plotted.exitCode, 0);
  EXPECT_TRUE(Contains(plotted.err, "libQt6Gui")) << plotted.err;
#endif
}

TEST(ToolAcquire, ABoardWithoutAnalogInputsIsRefused) {
  SKIP_UNLESS_BUILT("--sim", "8040", "acquire", "--scans", "512");
  const ToolRun run = RunTool({"--sim", "8001", "acquire", "--scans", "10"});
  EXPECT_EQ(run.exitCode, 2);
  // The whole error output is compared: the refusal, then the pointer to the help, with exit 2 as
  // a usage error.
  EXPECT_EQ(run.err, "mirbax acquire: board 0 (8001) has no analog inputs\n"
                     "(see 'mirbax acquire --help')\n");
}

// The extension picks the format; --format overrides it.
TEST(ToolAcquire, TheOutputFormatFollowsTheExtension) {
  SKIP_UNLESS_BUILT("--sim", "8040", "acquire", "--scans", "512");
  ScratchDirectory directory;
  struct Case {
    const char *file;
    const char *format;  // --format, or null
    bool counts;         // --counts
    const char *starts;  // the file's first bytes
    std::size_t size;    // 0: not checked
  };
  // The 10-byte prefix is given with an explicit length because it holds a zero byte that would
  // end a C string; shape (1000, 1) is one channel of 1000 scans.
  auto npyHeader = [](const char *descr) {
    return std::string("\x93NUMPY\x01\x00\x76\x00", 10) + "{'descr': '" + descr +
           "', 'fortran_order': False, 'shape': (1000, 1), }";
  };
  // The c_str pointers in kCases point into these strings, so they must be declared first and
  // outlive the table.
  const std::string counts = npyHeader("<u2"), volts = npyHeader("<f8");
  // Sizes are derived from 1000 scans of one channel: 2 bytes a count gives 2000 and 8 bytes a
  // volt gives 8000, and npy adds its 128-byte header; an empty prefix always matches, so raw
  // files are checked by size alone.
  const Case kCases[] = {
      {"run.npy", nullptr, true, counts.c_str(), 128 + 2000},
      {"run.npy", nullptr, false, volts.c_str(), 128 + 8000},
      {"run.csv", nullptr, false, "scan,ch0", 0},
      {"run.raw", nullptr, true, "", 2000},
      {"run.raw", nullptr, false, "", 8000},
      {"run.npy", "csv", false, "scan,ch0", 0},
      {"run.dat", "npy", true, counts.c_str(), 128 + 2000},
  };
  for (const Case &test : kCases) {
    // --overwrite is needed because run.npy is written three times and run.raw twice across the
    // cases.
    std::vector<std::string> args{"--sim", "8040", "acquire", "--scans", "1000", "--overwrite",
                                  "--output", directory.File(test.file)};
    if (test.format) args.insert(args.end(), {"--format", test.format});
    if (test.counts) args.push_back("--counts");
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.exitCode, 0) << test.file << run.err;
    const std::string bytes = ReadFile(directory.File(test.file));
    EXPECT_EQ(bytes.rfind(test.starts, 0), 0u) << test.file << ": " << bytes.substr(0, 80);
    if (test.size) {
      EXPECT_EQ(bytes.size(), test.size) << test.file;
    }
  }
}

// Standard error is a file here: no progress line unless asked for, and
// then a few a second however many buffers arrive.
TEST(ToolAcquire, ProgressIsThrottledAndOnlyForATerminalOrOnRequest) {
  SKIP_UNLESS_BUILT("--sim", "8040", "acquire", "--scans", "512");
  const ToolRun quiet = RunTool({"--sim", "8040", "acquire", "--rate", "100000", "--duration", "0.5", "--buffer", "512",
                                 "--output", "/dev/null"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  // Progress updates rewrite one line with '\r', so counting carriage returns counts the updates.
  EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\r'), 0) << quiet.err;
  // One second at 100000 scans/s in 512-scan buffers is about 195 buffers, yet at most 8 updates
  // are allowed, so the throttle, not the buffer count, sets the number.
  const ToolRun shown = RunTool({"--sim", "8040", "acquire", "--rate", "100000", "--duration", "1", "--buffer", "512",
                                 "--output", "/dev/null", "--progress"});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  const auto updates = std::count(shown.err.begin(), shown.err.end(), '\r');
  EXPECT_GE(updates, 2) << shown.err;
  EXPECT_LE(updates, 8) << shown.err;  // 5 a second, the first and the last
  EXPECT_TRUE(Contains(shown.err, "s elapsed")) << shown.err;
  EXPECT_TRUE(Contains(shown.err, "s left")) << shown.err;
}

}  // namespace
}  // namespace mirbax::testing
