// The ADC board's calibration table store (request 0xBB): it stores the
// chunk last received on pipe 0x02, and a store that comes before any chunk
// stores nothing.
#include "sim_test_support.h"

namespace {

using namespace sim_test;

class AdcTableStore : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    board_ = Attach(0x8040, MIRBAXSIM_DRIVER_CYUSB3);
    handle_ = Open(board_, true);
    ASSERT_NE(handle_, platform::kInvalidHandle);
  }
  // Bytes of the unipolar table (the one a zeroed block selects).
  std::vector<uint8_t> UnipolarTable(uint32_t offset, uint32_t size) const {
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(MIRBAXSIM_Peek(board_, "caltable", 131072 + offset, bytes.data(), size), 0u);
    return bytes;
  }

  uint32_t board_ = 0;
  platform::Handle handle_ = platform::kInvalidHandle;
};

TEST_F(AdcTableStore, AStoreBeforeAnyChunkStoresNothing) {
  const std::vector<uint8_t> before = UnipolarTable(0, 64);
  EXPECT_TRUE(CyWrite(handle_, 0xBB, 0, 16, {}).ok);
  EXPECT_EQ(UnipolarTable(0, 64), before);
}

TEST_F(AdcTableStore, AStoreWritesTheLastChunkAtItsFirstEntry) {
  std::vector<uint8_t> chunk(32);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(0x40 + i);
  ASSERT_TRUE(CyBulk(handle_, 0x02, chunk).ok);
  ASSERT_TRUE(CyWrite(handle_, 0xBB, 4, 16, {}).ok);  // entries 4 to 19
  EXPECT_EQ(UnipolarTable(8, 32), chunk);
}

}  // namespace
