// The library on the variants real boards show, each made by one option of
// the simulated board: short or missing descriptors, no product string, a
// serial number never programmed, the older firmware generation, a
// full-speed bus, each driver generation, short replies and stalls.
#include <cstring>
#include <string>
#include <vector>

#include "common/sim_fixture.h"

namespace mirbax::testing {
namespace {

class BoardVariants : public SimBoardsTest {
 protected:
  // A board with one option set before the library first sees it.
  uint32_t Plug(uint32_t pid, uint32_t driver, const char *option = nullptr, uint64_t value = 0) {
    board_ = Attach(pid, driver);
    if (option) {
      EXPECT_EQ(MIRBAXSIM_SetOption(board_, option, value), 0u) << option;
    }
    MIRBAX_ReloadDeviceLinks();
    return board_;
  }
  uint32_t Query(uint32_t &pid, std::string &name) {
    char text[64] = {};
    uint32_t size = sizeof text;
    const uint32_t result = QueryDeviceInfo(0, &pid, &size, text, nullptr, nullptr);
    name.assign(text, std::min<uint32_t>(size, sizeof text));
    return result;
  }
  uint32_t board_ = 0;
};

TEST_F(BoardVariants, EveryDriverGenerationIsFound) {
  for (const uint32_t driver : {MIRBAXSIM_DRIVER_WINUSB, MIRBAXSIM_DRIVER_CYUSB2,
                                MIRBAXSIM_DRIVER_CYUSB3}) {
    ForgetEverything();
    Plug(0x8001, driver);
    uint32_t pid = 0;
    std::string name;
    EXPECT_EQ(Query(pid, name), 0u) << "driver " << driver;
    EXPECT_EQ(pid, 0x8001u) << "driver " << driver;
    EXPECT_EQ(name, "SIM-8001") << "driver " << driver;
  }
}

TEST_F(BoardVariants, ShortOrMissingDescriptors) {
  struct Case {
    uint32_t driver;
    uint64_t bytes;
    uint32_t result;
  };
  // Short: a read fault at open (30); missing: the stall (31).
  const Case cases[] = {{MIRBAXSIM_DRIVER_WINUSB, 10, 30}, {MIRBAXSIM_DRIVER_WINUSB, 0, 31},
                        {MIRBAXSIM_DRIVER_CYUSB3, 10, 30}, {MIRBAXSIM_DRIVER_CYUSB3, 0, 31}};
  for (const Case &c : cases) {
    ForgetEverything();
    Plug(0x8001, c.driver, "descriptor_bytes", c.bytes);
    uint32_t pid = 0;
    std::string name;
    EXPECT_EQ(Query(pid, name), c.result) << "driver " << c.driver << ", " << c.bytes << " bytes";
  }
}

// iProduct 0 is read as string 2, which such a board does not have: the
// query fails with the stall, after the product ID was stored; without a
// name asked for it succeeds.
TEST_F(BoardVariants, NoProductString) {
  Plug(0x8001, MIRBAXSIM_DRIVER_CYUSB3, "iproduct", 0);
  uint32_t pid = 0;
  std::string name;
  EXPECT_EQ(Query(pid, name), 31u);
  EXPECT_EQ(pid, 0x8001u);
  pid = 0;
  EXPECT_EQ(QueryDeviceInfo(0, &pid, nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(pid, 0x8001u);
}

// Erased (all ones) or zero: 50, and the all-ones "no serial number".
TEST_F(BoardVariants, SerialNumberNeverProgrammed) {
  for (const uint64_t serial : {uint64_t(0), ~uint64_t(0)}) {
    ForgetEverything();
    Plug(0x8001, MIRBAXSIM_DRIVER_CYUSB3, "serial", serial);
    uint64_t read = 1;
    EXPECT_EQ(GetDeviceSerialNumber(0, &read), 50u);
    EXPECT_EQ(read, ~uint64_t(0));
  }
}

// The generation probe's three bytes: the newer generation needs byte 0 at
// least 3 and not 0xFF, and bit 1 of byte 2.
TEST_F(BoardVariants, FirmwareGenerations) {
  struct Case {
    uint64_t id;
    uint32_t result;
  };
  const Case cases[] = {{0x020004, 0}, {0x000002, 50}, {0x0200FF, 50}, {0x000004, 50},
                        {0x020003, 0}};
  for (const Case &c : cases) {
    ForgetEverything();
    Plug(0x8001, MIRBAXSIM_DRIVER_CYUSB3, "firmware_id", c.id);
    uint8_t pnp[15] = {};
    uint32_t size = sizeof pnp;
    EXPECT_EQ(MIRBAX_QuerySimplePNPData(0, pnp, &size), c.result) << std::hex << c.id;
  }
}

// The calibration table goes in packets an eighth the size at full speed.
TEST_F(BoardVariants, FullSpeedBusLoadsCalibrationInSmallPackets) {
  for (const uint64_t highSpeed : {1u, 0u}) {
    ForgetEverything();
    const uint32_t board = Plug(0x8040, MIRBAXSIM_DRIVER_CYUSB3, "high_speed", highSpeed);
    ASSERT_EQ(ADC_SetCal(0, ":1TO1:"), 0u);
    uint32_t largest = 0;
    for (const std::string &line : Log(board)) {
      if (line.rfind("B 02 ", 0) == 0) largest = std::max<uint32_t>(largest, std::stoul(line.substr(5, 8), nullptr, 16));
    }
    EXPECT_EQ(largest, highSpeed ? 1024u : 128u);
  }
}

// A serial number read short is not a serial number; a configuration block
// read short is passed on as it came (the caller's bytes past it stay).
TEST_F(BoardVariants, ShortRepliesToVendorReads) {
  Plug(0x8040, MIRBAXSIM_DRIVER_CYUSB3, "short_reply_request", 0xA2);
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "short_reply_bytes", 4), 0u);
  uint64_t serial = 0;
  EXPECT_NE(GetDeviceSerialNumber(0, &serial), 0u);

  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "short_reply_request", 0xD2), 0u);
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "short_reply_bytes", 8), 0u);
  std::vector<uint8_t> block(20, 0xEE);
  uint32_t size = 20;
  EXPECT_EQ(ADC_GetConfig(0, block.data(), &size), 0u);
  EXPECT_EQ(block[7], 0x00);
  EXPECT_EQ(block[8], 0xEE);
}

TEST_F(BoardVariants, AStalledRequestGives31) {
  Plug(0x8001, MIRBAXSIM_DRIVER_CYUSB3, "stall_request", 0x11);
  uint8_t lines[4] = {};
  EXPECT_EQ(DIO_ReadAll(0, lines), 31u);
  ASSERT_EQ(MIRBAXSIM_SetOption(board_, "stall_request", 0), 0u);
  EXPECT_EQ(DIO_ReadAll(0, lines), 0u);
}

}  // namespace
}  // namespace mirbax::testing
