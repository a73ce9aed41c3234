// The tool's waveform routine (tools/waveform_play.h) repeating a cycle until
// stopped, on the simulated boards of each kind with waveform output.  It
// runs on the library as the tool loads it (dlopen of libmirbax-sim.so);
// what each board received is read back through the same library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_api.h"
#include "waveform_play.h"

namespace mirbax::tool {
namespace {

constexpr uint16_t kCountBits = 0x0FFF;
constexpr uint16_t kLastChannelOfPoint = 0x2000;

// The simulated boards' functions the tool's table leaves out.
struct SimReaders {
  decltype(&::MIRBAXSIM_Reset) Reset = nullptr;
  decltype(&::MIRBAXSIM_ReadBulkOut) ReadBulkOut = nullptr;
  decltype(&::MIRBAXSIM_GetDACState) GetDACState = nullptr;
};

class RepeatedWaveform : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(LoadLibrary(true, error)) << error;
    void *library = dlopen(MIRBAX_SIM_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << dlerror();
    sim_.Reset = reinterpret_cast<decltype(sim_.Reset)>(dlsym(library, "MIRBAXSIM_Reset"));
    sim_.ReadBulkOut =
        reinterpret_cast<decltype(sim_.ReadBulkOut)>(dlsym(library, "MIRBAXSIM_ReadBulkOut"));
    sim_.GetDACState =
        reinterpret_cast<decltype(sim_.GetDACState)>(dlsym(library, "MIRBAXSIM_GetDACState"));
    ASSERT_TRUE(sim_.Reset && sim_.ReadBulkOut && sim_.GetDACState);
  }

  // One board of `pid`, linked as entry 0.
  uint32_t Plug(uint32_t pid, bool paced) {
    EXPECT_EQ(sim_.Reset(), 0u);
    uint32_t board = 0;
    EXPECT_EQ(Api().MIRBAXSIM_Attach(pid, MIRBAXSIM_DRIVER_CYUSB3, &board), 0u);
    EXPECT_EQ(Api().MIRBAXSIM_SetOption(board, "pacing", paced ? 1 : 0), 0u);
    MIRBAX_ReloadDeviceLinks();
    EXPECT_EQ(GetDevices(), 1u);
    return board;
  }

  // The words the board took on `pipe`, little-endian as sent.
  static std::vector<uint16_t> Received(uint32_t board, uint32_t pipe) {
    uint32_t size = 0;
    sim_.ReadBulkOut(board, pipe, nullptr, &size);  // asks for the size
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(sim_.ReadBulkOut(board, pipe, bytes.data(), &size), 0u);
    std::vector<uint16_t> words;
    for (uint32_t i = 0; i + 1 < size; i += 2) words.push_back(uint16_t(bytes[i] | bytes[i + 1] << 8));
    return words;
  }

  static SimReaders sim_;
};

SimReaders RepeatedWaveform::sim_;

// A cycle of 7 points (a count that no frame size divides, so the frames
// cut it anywhere), each channel's count telling its point and channel.
std::vector<uint16_t> Cycle(uint32_t channels) {
  std::vector<uint16_t> samples;
  for (uint16_t point = 0; point < 7; ++point)
    for (uint16_t channel = 0; channel < channels; ++channel)
      samples.push_back(uint16_t(100 * point + channel + 1));
  return samples;
}

TEST_F(RepeatedWaveform, PlaysTheCycleOnWithoutSeamsUntilStopped) {
  struct Case {
    const char *kind;
    uint32_t pid;
    uint32_t pipe;  // where the board takes the samples
    uint32_t channels;
    double hz;
    bool paced;
    int stopAtCall;  // the call of `stopping` that says stop
  };
  const Case cases[] = {
      {"waveform FIFO", 0x4001, 0x02, 2, 100000, false, 200},
      // Paced, the board plays at its clock and its FIFO fills: the feed
      // must start it and stay within what it has room for, or the close
      // after the stop would wait for the board.
      {"waveform FIFO, paced", 0x4001, 0x02, 1, 20000, true, 200},
      {"digital stream", 0x800C, 0x02, 1, 100000, false, 200},
      {"slow waveform", 0x8070, 0x06, 3, 100000, false, 200},
      {"waveform FIFO stopped at once", 0x4001, 0x02, 2, 100000, false, 1},
      {"slow waveform stopped at once", 0x8070, 0x06, 3, 100000, false, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    const uint32_t board = Plug(c.pid, c.paced);
    const std::vector<uint16_t> cycle = Cycle(c.channels);
    int calls = 0;
    const WaveformPlayHooks hooks{{}, [&] { return ++calls >= c.stopAtCall; }};
    const WaveformPlayOutcome outcome =
        PlayWaveform(0, cycle, c.channels, c.hz, hooks, WaveformRepeat::UntilStopped);
    EXPECT_EQ(outcome.code, 0u) << outcome.function;
    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(calls, c.stopAtCall);
    const std::vector<uint16_t> words = Received(board, c.pipe);
    // Everything fed reached the board, points whole, the cycle continued
    // word for word across every seam.
    ASSERT_EQ(words.size(), outcome.points * c.channels);
    for (std::size_t i = 0; i < words.size(); ++i) {
      ASSERT_EQ(words[i] & kCountBits, cycle[i % cycle.size()]) << "word " << i;
      if (c.pid == 0x4001) {  // the FIFO's words mark each point's last channel
        ASSERT_EQ((words[i] & kLastChannelOfPoint) != 0, i % c.channels == c.channels - 1)
            << "word " << i;
      }
    }
    if (c.stopAtCall == 1) {
      EXPECT_EQ(outcome.points, 0u);
    } else {
      EXPECT_GT(outcome.points, 3 * cycle.size() / c.channels);
    }
    if (c.pid == 0x4001) {
      MIRBAXSIM_DACState state{};
      ASSERT_EQ(sim_.GetDACState(board, &state), 0u);
      EXPECT_EQ(state.Started, 0u) << "the FIFO board plays on after the stop";
    }
  }
}

}  // namespace
}  // namespace mirbax::tool
