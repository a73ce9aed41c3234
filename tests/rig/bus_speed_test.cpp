// What the emulated bus shows as a kernel would: a full-speed board
// enumerates at 12 Mbit/s with 64-byte bulk packets, the library probes it
// as full speed over libusb and streams from it; a read the board ends
// itself completes without error, while one the host discards ends with the
// abort code.
#include <gtest/gtest.h>
#include <mirbax_sim.h>

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/temporary_directory.h"
#include "library_api.h"
#include "rig/free_running_source.h"
#include "rig/usbfs_rig.h"
#include "sim/bus.h"

namespace mirbax::testing {
namespace {

using namespace mirbax::tool;
using rig::UsbfsRig;

void Forget() {
  for (uint32_t i = 0; i < MIRBAX_MAX_DEVICES; ++i) MIRBAX_CloseDevice(i);
  MIRBAXSIM_Reset();
  MIRBAX_ReloadDeviceLinks();
}

std::vector<std::string> LogLines(uint32_t board, const std::string &prefix) {
  uint32_t size = 0;
  MIRBAXSIM_GetLog(board, nullptr, &size);
  std::string text(size, '\0');
  EXPECT_EQ(MIRBAXSIM_GetLog(board, text.data(), &size), 0u);
  text.resize(size);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

// The speed and bulk packet size libusb reads from the emulated sysfs.
struct Enumerated {
  int speed = LIBUSB_SPEED_UNKNOWN;
  int packet = 0;
};
Enumerated EnumeratedAs(uint16_t productId) {
  Enumerated found;
  libusb_context *usb = nullptr;
  if (libusb_init(&usb) != 0) return found;
  libusb_device **list = nullptr;
  const ssize_t count = libusb_get_device_list(usb, &list);
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor descriptor{};
    libusb_get_device_descriptor(list[i], &descriptor);
    if (descriptor.idVendor != rig::kRigVendorId || descriptor.idProduct != productId) continue;
    found.speed = libusb_get_device_speed(list[i]);
    found.packet = libusb_get_max_packet_size(list[i], 0x86);
  }
  libusb_free_device_list(list, 1);
  libusb_exit(usb);
  return found;
}

class BusSpeed : public ::testing::Test {
 protected:
  void SetUp() override { Forget(); }
  void TearDown() override {
    ADC_BulkContinuousEnd(0, nullptr);
    Forget();
    std::filesystem::remove_all(directory_);
  }
  // Plugs in the boards of a board set (set up before they enumerate).
  uint32_t LoadOne(const std::string &json) {
    const std::string path = directory_ + "/set.json";
    std::ofstream(path) << json;
    char message[512] = {};
    uint32_t size = sizeof message;
    EXPECT_EQ(MIRBAXSIM_LoadBoardSet(path.c_str(), message, &size), 0u) << message;
    uint32_t board = 0, count = 1;
    EXPECT_EQ(MIRBAXSIM_ListBoards(&board, &count), 0u);
    return board;
  }
  const std::string directory_ = MakeTemporaryDirectory("mirbax-rig-speed");
};

struct Stream {
  std::mutex mutex;
  uint64_t bytes = 0;
  uint64_t disorder = 0;
};
Stream *gStream = nullptr;
void Collect(uint16_t *samples, uint32_t size, uint32_t flags, uint32_t) {
  if (flags & 2) return;
  const auto *bytes = reinterpret_cast<const uint8_t *>(samples);
  std::lock_guard lock(gStream->mutex);
  for (uint32_t i = 0; i < size; ++i) gStream->disorder += bytes[i] != uint8_t(gStream->bytes + i);
  gStream->bytes += size;
}

// The calibration table goes to the board in chunks of the bus speed's
// size (the board here takes less than a packet of the first and the load
// ends), and a stream of 4 transfers in flight delivers in order.
TEST_F(BusSpeed, EachBoardIsProbedAtTheSpeedItEnumeratedAtAndStreams) {
  struct Case {
    int highSpeed;
    int libusbSpeed;
    int packet;
    const char *firstChunk;  // the log line of the table's first chunk
  };
  const Case cases[] = {
      {0, LIBUSB_SPEED_FULL, 64, "B 02 00000080 00000032"},   // 64 entries
      {1, LIBUSB_SPEED_HIGH, 512, "B 02 00000400 00000032"},  // 512 entries
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.highSpeed ? "high speed" : "full speed");
    Forget();
    const uint32_t board = LoadOne(R"({"pacing": 0, "boards": [{"pid": "8040", "driver": 1,
        "options": {"adc_table_accept": 50, "high_speed": )" + std::to_string(c.highSpeed) + "}}]}");
    const Enumerated enumerated = EnumeratedAs(0x8040);
    EXPECT_EQ(enumerated.speed, c.libusbSpeed);
    EXPECT_EQ(enumerated.packet, c.packet);
    ASSERT_EQ(GetDevices(), 1u);
    EXPECT_EQ(ADC_SetCal(0, ":AUTO:"), MIRBAX_ERROR_GEN_FAILURE);
    const std::vector<std::string> chunks = LogLines(board, "B 02");
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front(), c.firstChunk);

    Stream stream;
    gStream = &stream;
    auto source = rig::FreeRunningSource::Install(board, 0x86, 1e6);
    ASSERT_EQ(ADC_BulkContinuousCallbackStart(0, 16 * 1024, 4, 0, Collect), 0u);
    for (int i = 0; i < 10000; ++i) {
      {
        std::lock_guard lock(stream.mutex);
        if (stream.bytes >= 256 * 1024) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ADC_BulkContinuousEnd(0, nullptr), 0u);
    std::lock_guard lock(stream.mutex);
    EXPECT_GE(stream.bytes, 256u * 1024);
    EXPECT_EQ(stream.disorder, 0u);
    gStream = nullptr;
  }
}

// A read the board ends (its firmware ends the transfer: a short packet)
// completes with what came, no error; one the host aborts gives 995.
TEST_F(BusSpeed, AReadTheBoardEndsCompletesAndOneTheHostAbortsFails) {
  uint32_t board = 0;
  ASSERT_EQ(MIRBAXSIM_Attach(0x8001, MIRBAXSIM_DRIVER_WINUSB, &board), 0u);
  ASSERT_EQ(GetDevices(), 1u);
  for (const bool byTheBoard : {true, false}) {
    SCOPED_TRACE(byTheBoard ? "ended by the board" : "aborted by the host");
    uint32_t result = 99, read = 99;
    std::vector<uint8_t> data(64);
    std::atomic<bool> done{false};
    std::thread reader([&] {
      result = AWU_GenericBulkIn(0, 0x86, data.data(), 64, &read);
      done = true;
    });
    ASSERT_TRUE(UsbfsRig::Instance().WaitForPendingUrbs(board, 0x86, 1, 5000));
    if (byTheBoard) {
      // The board ends the read it is serving: an end that comes before the
      // emulated device has handed the URB to the board reaches no read, so
      // the board ends it again until the read has come back.
      for (int i = 0; i < 1000 && !done; ++i) {
        sim::Bus::Instance().Find(board)->InPipe(0x86)->Abort();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    } else {
      EXPECT_EQ(MIRBAX_AbortPipe(0, 0x86), 0u);
    }
    reader.join();
    EXPECT_EQ(result, byTheBoard ? 0u : 995u);
    EXPECT_EQ(read, 0u);
  }
}

}  // namespace
}  // namespace mirbax::testing
