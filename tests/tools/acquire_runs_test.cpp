// mirbax acquire as a user runs it, on simulated boards that keep their
// clocks in real time: exact scan counts at rates from 0.5 to 100000 scans
// per second, each scan written soon after its conversion, files that load
// after a full disk or a stop signal, and exit codes that say what happened.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <random>
#include <thread>

#include <nlohmann/json.hpp>

#include "tool_runner.h"

namespace mirbax::testing {
namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A tool run whose standard output is read as it comes: each line with the
// seconds from the spawn at which it arrived.
struct TimedRun {
  int exitCode = -1;
  std::vector<std::string> lines;
  std::vector<double> arrivals;
  std::string err;
};

TimedRun RunTimed(const std::vector<std::string> &args) {
  ScratchDirectory scratch;
  const std::string errPath = scratch.File("err");
  int pipeEnds[2];
  EXPECT_EQ(pipe(pipeEnds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> words{kToolPath};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  TimedRun run;
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const bool spawned =
      posix_spawn(&pid, kToolPath, &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  std::string pending;
  char chunk[65536];
  for (ssize_t got; spawned && (got = read(pipeEnds[0], chunk, sizeof chunk)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    const double now = SecondsSince(start);
    pending.append(chunk, std::size_t(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      run.lines.push_back(pending.substr(0, end));
      run.arrivals.push_back(now);
      pending.erase(0, end + 1);
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  if (spawned && waitpid(pid, &status, 0) == pid)
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = ReadFile(errPath);
  return run;
}

// "... at 0.5 scans/s (128 conversions/s)": the scan rate and conversion
// rate the report gives (standard output carries no description).
std::pair<double, double> ReportedRates(const std::string &err) {
  const auto at = err.find(" at ");
  const auto open = err.find(" scans/s (", at);
  if (at == std::string::npos || open == std::string::npos) return {0, 0};
  return {std::stod(err.substr(at + 4)), std::stod(err.substr(open + 10))};
}

// Runs at rates from the slow end (padded scans) to the fast, by count and
// by duration.  Each gives exactly the scans asked for, with
// times at the scan rate, and each scan arrives within about max(one scan
// period, 100 ms) of its conversion.
TEST(AcquireRuns, EveryRateGivesTheScansAskedForPromptly) {
  struct Case {
    double rate;
    const char *channels;
    const char *count;  // --scans or --duration
    const char *value;
    uint64_t scans;
  };
  const Case cases[] = {
      {0.5, "0-0", "--scans", "2", 2},         {2, "0-0", "--duration", "1.5", 3},
      {10, "0-3", "--scans", "5", 5},          {10, "0-0", "--duration", "0.5", 5},
      {1000, "0-0", "--duration", "0.3", 300}, {1000, "0-3", "--scans", "400", 400},
      {100000, "0-0", "--duration", "0.2", 20000}, {100000, "0-3", "--scans", "20000", 20000},
  };
  // Scheduling on a busy machine, beyond the delivery the tool promises;
  // a tool built with a sanitizer converts and writes several times more
  // slowly, so there the bound only catches a scan held back for seconds.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr double kSlack = 5.0;
#else
  constexpr double kSlack = 0.5;
#endif
  // Starting the tool and the board, before the first scan is converted.
  constexpr double kStartup = 3.0;
  for (const Case &c : cases) {
    const std::string rate = std::to_string(c.rate);
    SCOPED_TRACE(rate + " scans/s, channels " + c.channels + ", " + c.count + " " + c.value);
    const TimedRun run = RunTimed({"--sim", "default", "acquire", "--channels", c.channels,
                                   "--rate", rate, c.count, c.value});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.lines.size(), 1 + c.scans) << run.err;  // the column names, the rows
    const auto [scanRate, conversionsPerSecond] = ReportedRates(run.err);
    EXPECT_EQ(scanRate, c.rate) << run.err;
    // A slow run is padded: each channel converted often enough to fill a
    // read within 100 ms (or a whole read a scan), the mean written.
    const double channels = c.channels[2] == '3' ? 4 : 1;
    const double conversions = conversionsPerSecond / c.rate / channels;
    EXPECT_TRUE(conversionsPerSecond >= 2560 || int(channels * conversions) % 256 == 0)
        << run.err;
    const double period = 1 / c.rate;
    const double promised = std::max(period, 0.1) + kSlack;
    // The earliest time the first scan can have been converted, from the
    // scan that came soonest after its own.
    double first = INFINITY;
    for (uint64_t k = 0; k < c.scans; ++k) first = std::min(first, run.arrivals[1 + k] - k * period);
    EXPECT_LE(run.arrivals[1], kStartup + period + promised);
    for (uint64_t k = 0; k < c.scans; ++k) {
      const auto fields = Fields(run.lines[1 + k]);
      ASSERT_EQ(fields[0], std::to_string(k));
      ASSERT_NEAR(std::stod(fields[1]), k * period, 1e-9 * (k + 1)) << run.lines[1 + k];
      ASSERT_LE(run.arrivals[1 + k] - (first + k * period), promised) << "scan " << k;
    }
    EXPECT_TRUE(Contains(run.err, "acquired " + std::to_string(c.scans) + " scans of " +
                                      std::to_string(c.scans) + " asked"))
        << run.err;
  }
}

// The header and size of an npy file agree, and with its sidecar: the rows
// it holds.
uint64_t NpyRows(const std::string &path, std::size_t rowBytes) {
  const std::string bytes = ReadFile(path);
  EXPECT_GE(bytes.size(), 128u) << path;
  if (bytes.size() < 128) return 0;
  const std::size_t at = bytes.find("'shape': (");
  EXPECT_NE(at, std::string::npos);
  const uint64_t rows = std::stoull(bytes.substr(at + 10));
  EXPECT_EQ(bytes.size(), 128 + rows * rowBytes) << path;
  const nlohmann::json sidecar = nlohmann::json::parse(ReadFile(path + ".json"));
  EXPECT_EQ(sidecar["scans"], rows);
  EXPECT_EQ(sidecar["shape"][0], rows);
  return rows;
}

// Every line of a CSV file is whole: the rows it holds.
uint64_t CsvRows(const std::string &path, std::size_t fields) {
  const std::string text = ReadFile(path);
  EXPECT_TRUE(!text.empty() && text.back() == '\n') << path;
  const auto lines = Lines(text);
  EXPECT_GE(lines.size(), 1u);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(Fields(lines[i]).size(), fields) << lines[i];
    EXPECT_EQ(Fields(lines[i])[0], std::to_string(i - 1));
  }
  return lines.size() < 1 ? 0 : lines.size() - 1;
}

// A file size limit (ulimit -f) or a full device stops the run with exit 5
// and a file that loads with every whole row written.
TEST(AcquireRuns, AFullDiskLeavesAFileThatLoads) {
  ScratchDirectory directory;
  const std::string tool = kToolPath;
  const std::string run = " --sim default acquire --channels 0-3 --rate 20000 --scans 1000000 --output ";
  struct Case {
    const char *file;
    std::size_t rowBytes;  // npy: bytes a row; csv: fields a row
  };
  for (const Case &c : {Case{"run.npy", 4 * 8}, Case{"run.csv", 6}, Case{"run.raw", 4 * 8}}) {
    SCOPED_TRACE(c.file);
    const std::string path = directory.File(c.file);
    const ToolRun limited =
        RunTool({"-c", "ulimit -f 200 && exec " + tool + run + path}, "", "/bin/sh");
    EXPECT_EQ(limited.exitCode, 5) << limited.err;
    EXPECT_TRUE(Contains(limited.err, "failed: File too large; it holds the ")) << limited.err;
    uint64_t rows = 0;
    if (std::string(c.file).ends_with(".npy")) {
      rows = NpyRows(path, c.rowBytes);
    } else if (std::string(c.file).ends_with(".csv")) {
      rows = CsvRows(path, c.rowBytes);
    } else {
      const std::string bytes = ReadFile(path);
      EXPECT_EQ(bytes.size() % c.rowBytes, 0u);
      rows = bytes.size() / c.rowBytes;
      EXPECT_EQ(nlohmann::json::parse(ReadFile(path + ".json"))["scans"], rows);
    }
    EXPECT_GT(rows, 0u);
    EXPECT_TRUE(Contains(limited.err, "it holds the " + std::to_string(rows) + " whole rows"))
        << limited.err;
  }
  const ToolRun full = RunTool({"--sim", "default", "acquire", "--rate", "1000", "--scans", "100",
                                "--output", "/dev/full"});
  EXPECT_EQ(full.exitCode, 5) << full.err;
  EXPECT_TRUE(Contains(full.err, "writing '/dev/full' failed: No space left on device")) << full.err;
}

// No file is lost: an existing file is refused without --overwrite, a device
// gets no description beside it, a reader that goes away ends the run as a
// failed write (the board's block given back), and a size limit reached by
// the description leaves none rather than part of one.
TEST(AcquireRuns, NoFileIsLost) {
  ScratchDirectory directory;
  const std::string kept = directory.File("kept.csv");
  WriteFile(kept, "precious\n");
  const std::string small = directory.File("small.csv");
  const std::string acquire =
      std::string(kToolPath) + " --sim default acquire --channels 0-3 --rate 1000 ";
  const bool fullHadOne = access("/dev/full.json", F_OK) == 0;
  struct Case {
    std::string shell;
    int exitCode;
    std::string says;
  };
  const Case cases[] = {
      {acquire + "--scans 5 --output " + kept, 2,
       "'" + kept + "' exists: give --overwrite to replace it"},
      {acquire + "--scans 5 --output /dev/full", 5,
       "no description written: '/dev/full' is not a regular file"},
      {"set -o pipefail; " + acquire + "--scans 100000 --format raw --counts | head -c 10",
       5, "writing '-' failed: Broken pipe"},
      {"ulimit -f 1 && exec " + acquire + "--scans 3 --output " + small, 5,
       "cannot write '" + small + ".json': File too large; no description is left"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shell);
    const ToolRun run = RunTool({"-c", c.shell}, "", "/bin/bash");
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_FALSE(Contains(run.err, "configuration block back failed")) << run.err;
  }
  EXPECT_EQ(ReadFile(kept), "precious\n");
  // A file beside a device is not the device's description: it neither
  // stops a run nor is replaced.
  const std::string fifo = directory.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  WriteFile(fifo + ".json", "mine\n");
  const ToolRun throughFifo = RunTool(
      {"-c", "cat " + fifo + " > /dev/null & " + acquire + "--scans 5 --format raw --output " + fifo},
      "", "/bin/bash");
  EXPECT_EQ(throughFifo.exitCode, 0) << throughFifo.err;
  EXPECT_EQ(ReadFile(fifo + ".json"), "mine\n");
  unlink(fifo.c_str());
  unlink((fifo + ".json").c_str());
  EXPECT_EQ(fullHadOne, access("/dev/full.json", F_OK) == 0);
  EXPECT_EQ(CsvRows(small, 6), 3u);
  EXPECT_NE(access((small + ".json").c_str(), F_OK), 0);
  EXPECT_EQ(Lines(RunTool({"-c", "ls " + directory.File("")}, "", "/bin/sh").out).size(), 2u)
      << "kept.csv and small.csv only";
  const ToolRun replaced = RunTool({"--sim", "default", "acquire", "--channels", "0-3", "--rate",
                                    "1000", "--scans", "5", "--overwrite", "--output", kept});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_EQ(CsvRows(kept, 6), 5u);
}

// SIGINT, SIGTERM and SIGHUP at a random moment of a run (fast, and slow
// with padded scans) all complete the file; the exit code tells which.
TEST(AcquireRuns, StopSignalsCompleteTheFile) {
  const unsigned seed = unsigned(Clock::now().time_since_epoch().count());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> moment(0.0, 0.6);
  ScratchDirectory directory;
  struct Case {
    int signal;
    int exitCode;
    const char *name;
  };
  const Case signals[] = {{SIGINT, 0, "SIGINT"}, {SIGTERM, 143, "SIGTERM"}, {SIGHUP, 129, "SIGHUP"}};
  for (const char *rate : {"5000", "2"}) {
    for (const Case &c : signals) {
      const double delay = moment(random);
      SCOPED_TRACE(std::string(c.name) + " at " + rate + " scans/s after " + std::to_string(delay) + " s");
      const std::string path = directory.File(std::string(c.name) + rate + ".npy");
      std::vector<std::string> words{kToolPath, "--sim", "default", "acquire", "--channels",
                                     "0-1", "--rate", rate, "--output", path};
      std::vector<char *> argv;
      for (std::string &word : words) argv.push_back(word.data());
      argv.push_back(nullptr);
      const std::string errPath = directory.File("err");
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      pid_t pid = 0;
      ASSERT_EQ(posix_spawn(&pid, kToolPath, &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      // The file exists once the tool is ready to complete it.
      struct stat info {};
      const Clock::time_point start = Clock::now();
      while (stat(path.c_str(), &info) != 0 && SecondsSince(start) < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::duration<double>(delay));
      kill(pid, c.signal);
      int status = 0;
      ASSERT_EQ(waitpid(pid, &status, 0), pid);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      const std::string err = ReadFile(errPath);
      EXPECT_EQ(WEXITSTATUS(status), c.exitCode) << err;
      const uint64_t rows = NpyRows(path, 2 * 8);
      EXPECT_TRUE(Contains(err, std::string("stopped by ") + c.name + " after " +
                                    std::to_string(rows) + " scans"))
          << err;
    }
  }
}

}  // namespace
}  // namespace mirbax::testing
