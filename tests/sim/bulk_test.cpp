// Bulk pipes: queued data, sources and sinks of family models, and how a
// pending transfer ends (data, abort, unplug, reset, time-out).
#include <future>
#include <mutex>
#include <thread>

#include "sim/bus.h"
#include "sim_test_support.h"

namespace {

using namespace sim_test;
using mirbax::sim::BulkWait;
using mirbax::sim::Bus;
using mirbax::sim::Clock;

// The fixture holds one CyUSB3 board and an open handle; tests reach the board's internals to
// install sources and sinks.
class BulkTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    board_ = Attach(0x8040, MIRBAXSIM_DRIVER_CYUSB3);
    handle_ = Open(board_, true);
    ASSERT_NE(handle_, platform::kInvalidHandle);
  }
  // This looks up the live board object in the Bus singleton by its handle.
  mirbax::sim::Board &Internal() { return *Bus::Instance().Find(board_); }

  // A source that tells `entered` the first time a read reaches it, then
  // waits for the read to end (as a paced source waits for its next sample).
  void InstallWaitingSource(std::promise<void> &entered) {
    // The once_flag is shared through the lambda, so entered is set only on the first call; a
    // second set_value on the promise would throw.
    Internal().InPipe(0x86)->SetSource([&entered, once = std::make_shared<std::once_flag>()](
                                           std::span<uint8_t>, BulkWait &wait) -> uint32_t {
      std::call_once(*once, [&] { entered.set_value(); });
      // WaitUntil returns false once the transfer ends, so the loop waits out hour-long deadlines
      // until then, and the source returns no data.
      while (wait.WaitUntil(Clock::now() + std::chrono::hours(1))) {
      }
      return 0;
    });
  }

  void Abort(uint8_t pipe) {
    // The pipe address goes in as the 1-byte input of the abort IOCTL.
    ASSERT_TRUE(platform::DeviceIoControl(handle_, platform::IOCTL_ADAPT_ABORT_PIPE, &pipe, 1,
                                          nullptr, 0, nullptr));
  }

  uint32_t board_ = 0;
  platform::Handle handle_ = platform::kInvalidHandle;
};

TEST_F(BulkTest, QueuedDataIsReadInOrderAndInPieces) {
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Ten bytes are queued. A 4-byte read takes the first four, and a 16-byte read returns the
  // remaining six without waiting for more.
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x86, data, 10), 0u);
  const CyResult first = CyBulk(handle_, 0x86, std::vector<uint8_t>(4));
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.bytesReturned, 4u);
  EXPECT_EQ(first.data, (std::vector<uint8_t>{0, 1, 2, 3}));
  const CyResult rest = CyBulk(handle_, 0x86, std::vector<uint8_t>(16));
  ASSERT_TRUE(rest.ok);
  EXPECT_EQ(rest.bytesReturned, 6u);
  EXPECT_EQ(rest.data[0], 4);
  EXPECT_EQ(rest.data[5], 9);
  // Each bulk log line gives the pipe, the requested length and the bytes moved, in hex: 16
  // requested and 6 moved is 00000010 00000006.
  EXPECT_EQ(LogLines(board_),
            (std::vector<std::string>{"B 86 00000004 00000004", "B 86 00000010 00000006"}));
}

TEST_F(BulkTest, PipesAreSeparate) {
  const uint8_t a = 0xA, b = 0xB;
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x82, &a, 1), 0u);
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x86, &b, 1), 0u);
  EXPECT_EQ(CyBulk(handle_, 0x86, std::vector<uint8_t>(1)).data[0], 0xB);
  EXPECT_EQ(CyBulk(handle_, 0x82, std::vector<uint8_t>(1)).data[0], 0xA);
}

TEST_F(BulkTest, ReadWaitsForData) {
  // The read starts before any data is queued and must wait; the write from this thread completes
  // it.
  std::future<CyResult> read = std::async(
      std::launch::async, [&] { return CyBulk(handle_, 0x82, std::vector<uint8_t>(3)); });
  const uint8_t data[3] = {7, 8, 9};
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x82, data, 3), 0u);
  const CyResult result = read.get();
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.data, (std::vector<uint8_t>{7, 8, 9}));
}

TEST_F(BulkTest, AbortEndsAPendingReadOnly) {
  std::promise<void> entered;
  InstallWaitingSource(entered);
  std::future<CyResult> read = std::async(
      std::launch::async, [&] { return CyBulk(handle_, 0x86, std::vector<uint8_t>(16)); });
  // Waiting on entered makes sure the read is inside the source before the abort, so the abort
  // hits a pending transfer.
  entered.get_future().wait();
  Abort(0x86);
  const CyResult result = read.get();
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, 995u);
  // The abort line comes first because a bulk line is logged when its transfer ends, here with 16
  // requested and none moved.
  EXPECT_EQ(LogLines(board_), (std::vector<std::string>{"A 86", "B 86 00000010 00000000"}));

  // A later read is not affected by the abort.
  Internal().InPipe(0x86)->SetSource({});
  const uint8_t data = 0x42;
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x86, &data, 1), 0u);
  EXPECT_TRUE(CyBulk(handle_, 0x86, std::vector<uint8_t>(1)).ok);
}

// A source that has produced its data has sent it: an abort that lands
// while it hands the data over finds the transfer complete.  (A board that
// dropped those samples would leave a gap in the stream the host ends.)
TEST_F(BulkTest, AnAbortAfterTheSourceProducedKeepsTheData) {
  mirbax::sim::BulkInPipe &pipe = *Internal().InPipe(0x86);
  auto produced = std::make_shared<int>(0);
  // The source aborts its own pipe on the first call, after filling the buffer. The read still
  // returns 0x10 and the next returns 0x11, so the abort lost neither the data nor later reads.
  pipe.SetSource([&pipe, produced](std::span<uint8_t> buffer, BulkWait &) -> uint32_t {
    buffer[0] = uint8_t(0x10 + *produced);
    if ((*produced)++ == 0) pipe.Abort();  // lands after the sample was taken
    return 1;
  });
  const CyResult first = CyBulk(handle_, 0x86, std::vector<uint8_t>(1));
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.data, std::vector<uint8_t>{0x10});
  const CyResult next = CyBulk(handle_, 0x86, std::vector<uint8_t>(1));
  ASSERT_TRUE(next.ok) << next.error;
  EXPECT_EQ(next.data, std::vector<uint8_t>{0x11});
}

TEST_F(BulkTest, AbortOfAnotherPipeLeavesTheReadPending) {
  std::promise<void> entered;
  InstallWaitingSource(entered);
  std::future<CyResult> read = std::async(
      std::launch::async, [&] { return CyBulk(handle_, 0x86, std::vector<uint8_t>(4)); });
  entered.get_future().wait();
  // Aborting 0x82 and 0x02 must leave the read on 0x86 pending; only the last abort ends it, with
  // 995.
  Abort(0x82);
  Abort(0x02);
  Abort(0x86);
  EXPECT_EQ(read.get().error, 995u);
  // The log holds three abort lines and the one bulk line of the ended read.
  EXPECT_EQ(LogLines(board_).size(), 4u);
}

TEST_F(BulkTest, UnplugAndResetEndPendingReads) {
  // A fresh WinUSB board is attached on each pass, and both detach and reset must end its pending
  // read with 1167.
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "detach");
    const uint32_t board = Attach(0x8040, MIRBAXSIM_DRIVER_WINUSB);
    const platform::Handle file = Open(board, false);
    platform::Handle interface = 0;
    ASSERT_TRUE(platform::WinUsbInitialize(file, &interface));
    std::future<uint32_t> read = std::async(std::launch::async, [&]() -> uint32_t {
      uint8_t buffer[8];
      uint32_t transferred = 0;
      if (platform::WinUsbReadPipe(interface, 0x86, buffer, 8, &transferred)) return 0;
      return platform::GetLastError();
    });
    if (reset) {
      ASSERT_EQ(MIRBAXSIM_Reset(), 0u);
    } else {
      ASSERT_EQ(MIRBAXSIM_Detach(board), 0u);
    }
    EXPECT_EQ(read.get(), 1167u);
    // The interface and file still close normally after the board has gone.
    EXPECT_TRUE(platform::WinUsbFree(interface));
    EXPECT_TRUE(platform::CloseHandle(file));
  }
}

TEST_F(BulkTest, ReadTimesOut) {
  uint64_t timeout = 0;
  ASSERT_EQ(MIRBAXSIM_GetOption(board_, "bulk_timeout_ms", &timeout), 0u);
  // A CyUSB3 board starts with a 42-second bulk time-out. With 1 ms, a read that has no data and
  // no source fails with 121 and logs zero bytes moved.
  EXPECT_EQ(timeout, 42000u);
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "bulk_timeout_ms", 1), 0u);
  const CyResult read = CyBulk(handle_, 0x86, std::vector<uint8_t>(4));
  EXPECT_FALSE(read.ok);
  EXPECT_EQ(read.error, 121u);
  EXPECT_EQ(LogLines(board_), std::vector<std::string>{"B 86 00000004 00000000"});
}

TEST_F(BulkTest, WinUsbPipesHaveNoTimeOutByDefault) {
  const uint32_t board = Attach(0x8040, MIRBAXSIM_DRIVER_WINUSB);
  // The value starts at 1, so the check shows the option really was read back as 0.
  uint64_t timeout = 1;
  ASSERT_EQ(MIRBAXSIM_GetOption(board, "bulk_timeout_ms", &timeout), 0u);
  EXPECT_EQ(timeout, 0u);
}

TEST_F(BulkTest, PacedSourceProducesData) {
  // Delivers one running count per call, each a moment after the last.
  auto next = std::make_shared<uint8_t>(0);
  Internal().InPipe(0x86)->SetSource([next](std::span<uint8_t> buffer, BulkWait &wait) -> uint32_t {
    // The source waits 100 µs per byte and returns 0 if the transfer ended in the meantime.
    if (!wait.WaitUntil(Clock::now() + std::chrono::microseconds(100))) return 0;
    buffer[0] = (*next)++;
    return 1;
  });
  for (uint8_t expected = 0; expected < 3; ++expected) {
    // An 8-byte read returns only the single byte one source call produced, so each read sees the
    // next count.
    const CyResult read = CyBulk(handle_, 0x86, std::vector<uint8_t>(8));
    ASSERT_TRUE(read.ok);
    EXPECT_EQ(read.bytesReturned, 1u);
    EXPECT_EQ(read.data[0], expected);
  }
}

TEST_F(BulkTest, QueuedDataComesBeforeTheSource) {
  // This source always has data, yet the queued byte must still come out first.
  Internal().InPipe(0x86)->SetSource([](std::span<uint8_t> buffer, BulkWait &) -> uint32_t {
    buffer[0] = 0x55;
    return 1;
  });
  const uint8_t queued = 0x11;
  ASSERT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x86, &queued, 1), 0u);
  EXPECT_EQ(CyBulk(handle_, 0x86, std::vector<uint8_t>(4)).data[0], 0x11);
  EXPECT_EQ(CyBulk(handle_, 0x86, std::vector<uint8_t>(4)).data[0], 0x55);
}

TEST_F(BulkTest, ControlRequestsGoOnWhileAReadWaits) {
  std::promise<void> entered;
  InstallWaitingSource(entered);
  std::future<CyResult> read = std::async(
      std::launch::async, [&] { return CyBulk(handle_, 0x86, std::vector<uint8_t>(4)); });
  entered.get_future().wait();
  // A standard get-descriptor request for the 18-byte device descriptor and a Peek of the EEPROM
  // both complete while the bulk read is blocked in its source.
  EXPECT_TRUE(CyRead(handle_, 0x06, 0x0100, 0, 18).ok);
  uint8_t byte = 0;
  EXPECT_EQ(MIRBAXSIM_Peek(board_, "eeprom", 0, &byte, 1), 0u);
  // The abort then releases the read so the future cannot hang the test.
  Abort(0x86);
  EXPECT_EQ(read.get().error, 995u);
}

TEST_F(BulkTest, WritesAreRecordedUntilTaken) {
  ASSERT_TRUE(CyBulk(handle_, 0x06, {1, 2, 3}).ok);
  ASSERT_TRUE(CyBulk(handle_, 0x06, {4}).ok);
  uint32_t size = 0;
  // With 4 bytes recorded, both a null buffer and a size that is too small (0, then 3) fail with
  // 122 and report the 4 bytes needed.
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, nullptr, &size), 122u);
  EXPECT_EQ(size, 4u);
  uint8_t taken[4] = {};
  size = 3;
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, taken, &size), 122u);
  EXPECT_EQ(size, 4u);
  size = 4;
  // A read with enough room takes the bytes out of the record, so the next query finds 0.
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, taken, &size), 0u);
  EXPECT_EQ(std::vector<uint8_t>(taken, taken + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  size = 0;
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
  // A pipe that was never written reports an empty record; size is still 0 from the previous call.
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x02, nullptr, &size), 0u);
}

// A model's sink consumes the data, and the record still shows what the
// board took: the bytes the sink accepted.
TEST_F(BulkTest, SinkTakesWritesAndTheRecordShowsWhatItAccepted) {
  auto received = std::make_shared<std::vector<uint8_t>>();
  Internal().OutPipe(0x02)->SetSink([received](std::span<const uint8_t> data, BulkWait &) {
    received->insert(received->end(), data.begin(), data.end());
    // The sink returns one less than it was offered. 3 bytes are sent, 2 are reported moved and
    // only 9, 8 are kept in the record, although the sink saw all three.
    return static_cast<uint32_t>(data.size() - 1);  // takes all but the last byte
  });
  const CyResult write = CyBulk(handle_, 0x02, {9, 8, 7});
  ASSERT_TRUE(write.ok);
  EXPECT_EQ(write.bytesReturned, 2u);
  EXPECT_EQ(*received, (std::vector<uint8_t>{9, 8, 7}));
  uint8_t taken[4] = {};
  uint32_t size = sizeof taken;
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x02, taken, &size), 0u);
  EXPECT_EQ(std::vector<uint8_t>(taken, taken + size), (std::vector<uint8_t>{9, 8}));
  EXPECT_EQ(LogLines(board_), std::vector<std::string>{"B 02 00000003 00000002"});
}

// A sink that lets a transfer go without taking anything (a paused FIFO
// that times out) leaves nothing in the record; bytes it took before an
// abort ended the transfer stay there.
TEST_F(BulkTest, TheRecordHoldsOnlyWhatASinkTook) {
  // With a 20 ms time-out, a write whose sink takes nothing ends with 121 and leaves the record
  // empty.
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "bulk_timeout_ms", 20), 0u);
  Internal().OutPipe(0x02)->SetSink([](std::span<const uint8_t>, BulkWait &wait) -> uint32_t {
    while (wait.WaitUntil(Clock::now() + std::chrono::hours(1))) {
    }
    return 0;
  });
  EXPECT_EQ(CyBulk(handle_, 0x02, {1, 2, 3}).error, 121u);
  uint32_t size = 0;
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x02, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);

  // With a time-out of 0 there is no limit, so only the abort ends the second write.
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "bulk_timeout_ms", 0), 0u);
  std::promise<void> entered;
  Internal().OutPipe(0x02)->SetSink(
      [&entered](std::span<const uint8_t> data, BulkWait &wait) -> uint32_t {
        entered.set_value();
        while (wait.WaitUntil(Clock::now() + std::chrono::hours(1))) {
        }
        // After the abort the sink reports taking 2 of the 3 bytes. The write fails with 995 but
        // still reports those 2 as moved, and they stay in the record.
        return uint32_t(data.size() - 1);  // took all but one byte before the end
      });
  std::future<CyResult> write =
      std::async(std::launch::async, [&] { return CyBulk(handle_, 0x02, {4, 5, 6}); });
  entered.get_future().wait();
  Abort(0x02);
  const CyResult aborted = write.get();
  EXPECT_EQ(aborted.error, 995u);
  EXPECT_EQ(aborted.bytesReturned, 2u) << "the bytes the board took before the abort";
  uint8_t taken[4] = {};
  size = sizeof taken;
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x02, taken, &size), 0u);
  EXPECT_EQ(std::vector<uint8_t>(taken, taken + size), (std::vector<uint8_t>{4, 5}));
}

// The record keeps the most recent "bulk_out_record_bytes" of each pipe.
TEST_F(BulkTest, TheRecordKeepsTheMostRecentBytesUpToItsOption) {
  uint64_t limit = 0;
  ASSERT_EQ(MIRBAXSIM_GetOption(board_, "bulk_out_record_bytes", &limit), 0u);
  // The default limit is 16 MiB (16 << 20 bytes).
  EXPECT_EQ(limit, 16u << 20);
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "bulk_out_record_bytes", 1000), 0u);
  std::vector<uint8_t> all;
  for (int write = 0; write < 3; ++write) {
    std::vector<uint8_t> data(600);
    // Each byte depends on its position in the whole stream, so the kept tail can be compared with
    // the last 1000 bytes of all.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(all.size() + i * 7);
    // 1800 bytes through a 1000-byte record keep bytes 800 to 1799: the last 200 of the second
    // write and all of the third.
    ASSERT_TRUE(CyBulk(handle_, 0x06, data).ok);
    all.insert(all.end(), data.begin(), data.end());
  }
  ASSERT_TRUE(CyBulk(handle_, 0x02, {1, 2}).ok) << "each pipe has its own record";
  std::vector<uint8_t> taken(2000);
  uint32_t size = uint32_t(taken.size());
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, taken.data(), &size), 0u);
  taken.resize(size);
  EXPECT_EQ(taken, std::vector<uint8_t>(all.end() - 1000, all.end()));
  size = uint32_t(taken.size());
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x02, taken.data(), &size), 0u);
  EXPECT_EQ(size, 2u);

  // A limit of 0 records nothing.
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "bulk_out_record_bytes", 0), 0u);
  ASSERT_TRUE(CyBulk(handle_, 0x06, {1, 2, 3}).ok);
  size = 0;
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, nullptr, &size), 0u);
  EXPECT_EQ(size, 0u);
}

// The pipes a board model consumes show their data too: the waveform FIFO
// takes the words, and the transfer log and the record show them.
TEST_F(SimTest, AModelsPipeShowsItsDataInTheLogAndTheRecord) {
  const uint32_t board = Attach(0x4001, MIRBAXSIM_DRIVER_CYUSB3);
  const platform::Handle file = Open(board, true);
  ASSERT_NE(file, platform::kInvalidHandle);
  // These are three little-endian words, 0x1234, 0x5678 and 0x9ABC. The FIFO gets three entries,
  // and the record keeps the six raw bytes.
  const std::vector<uint8_t> words = {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
  const CyResult write = CyBulk(file, 0x02, words);
  ASSERT_TRUE(write.ok) << write.error;
  EXPECT_EQ(write.bytesReturned, 6u);
  MIRBAXSIM_DACFifoEntry fifo[4] = {};
  uint32_t count = 4;
  ASSERT_EQ(MIRBAXSIM_ReadDACFifo(board, fifo, &count), 0u);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(fifo[2].Word, 0x9ABC);
  uint8_t taken[8] = {};
  uint32_t size = sizeof taken;
  ASSERT_EQ(MIRBAXSIM_ReadBulkOut(board, 0x02, taken, &size), 0u);
  EXPECT_EQ(std::vector<uint8_t>(taken, taken + size), words);
  EXPECT_EQ(LogLines(board), std::vector<std::string>{"B 02 00000006 00000006"});
  platform::CloseHandle(file);
}

// The FIFO record keeps the newest 1,000,000 words a test has not read
// back: a waveform fed for hours cannot exhaust the simulator's memory.
TEST_F(SimTest, TheFifoRecordKeepsTheNewestWords) {
  constexpr uint32_t kKept = 1'000'000, kOver = 100;
  const uint32_t board = Attach(0x4001, MIRBAXSIM_DRIVER_CYUSB3);
  const platform::Handle file = Open(board, true);
  ASSERT_NE(file, platform::kInvalidHandle);
  // The byte record is turned off so that only the FIFO record holds the 2,000,200 bytes sent.
  ASSERT_EQ(MIRBAXSIM_SetOption(board, "bulk_out_record_bytes", 0), 0u);
  std::vector<uint8_t> words(2 * std::size_t(kKept + kOver));
  // Word i carries i in its low 12 bits, so the kept words can be checked by position: the first
  // one kept is word 100, which reads 100.
  for (uint32_t i = 0; i < kKept + kOver; ++i) {
    words[2 * i] = uint8_t(i);
    words[2 * i + 1] = uint8_t((i >> 8) & 0x0F);
  }
  ASSERT_TRUE(CyBulk(file, 0x02, words).ok);
  std::vector<MIRBAXSIM_DACFifoEntry> fifo(kKept + kOver);
  uint32_t count = uint32_t(fifo.size());
  ASSERT_EQ(MIRBAXSIM_ReadDACFifo(board, fifo.data(), &count), 0u);
  ASSERT_EQ(count, kKept);
  EXPECT_EQ(fifo[0].Word, kOver & 0x0FFF) << "the oldest kept is the first word past the limit";
  EXPECT_EQ(fifo[kKept - 1].Word, (kKept + kOver - 1) & 0x0FFF);
  platform::CloseHandle(file);
}

TEST_F(BulkTest, EmptyReadCompletesAtOnce) {
  // There is no data and no source, yet an empty read ends at once with 0 bytes.
  const CyResult read = CyBulk(handle_, 0x86, {});
  EXPECT_TRUE(read.ok);
  EXPECT_EQ(read.bytesReturned, 0u);
}

TEST_F(BulkTest, ControlApiRefusesOtherPipes) {
  const uint8_t byte = 0;
  uint32_t size = 0;
  // WriteBulkIn accepts only the IN pipes 0x82 and 0x86. OUT pipes, 0x81 and a value wider than a
  // byte all fail with 87.
  for (uint32_t pipe : {0x02u, 0x06u, 0x81u, 0x186u}) {
    EXPECT_EQ(MIRBAXSIM_WriteBulkIn(board_, pipe, &byte, 1), 87u) << pipe;
  }
  // Likewise, ReadBulkOut accepts only the OUT pipes 0x02 and 0x06.
  for (uint32_t pipe : {0x82u, 0x86u, 0x01u, 0x102u}) {
    EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, pipe, nullptr, &size), 87u) << pipe;
  }
  // A null buffer with a nonzero length, or a null size pointer, also fails with 87.
  EXPECT_EQ(MIRBAXSIM_WriteBulkIn(board_, 0x86, nullptr, 1), 87u);
  EXPECT_EQ(MIRBAXSIM_ReadBulkOut(board_, 0x06, nullptr, nullptr), 87u);
}

}  // namespace
