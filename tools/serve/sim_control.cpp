/*
 * Finds the simulated board that answers to a hexadecimal serial number and drives it through the
 * simulated library's calls. Those calls set its sample rate, read its log and DAC outputs, and
 * detach and replug it. Each free function looks the board up afresh by listing the boards and
 * comparing their serial option, newest first. SimulatedRig keeps a map from serial to the
 * detached board's handle, under a mutex, so a Replug can follow only an Unplug of that serial.
 */
#include "sim_control.h"

#include <cstdlib>
#include <vector>

#include "library_api.h"

namespace mirbax::tool::serve {

namespace {

// Only this many listed boards are examined.
constexpr uint32_t kMostBoards = 256;

std::optional<uint64_t> SerialNumber(const std::string &serial) {
  char *end = nullptr;
  // Serials are read as base 16, so "1A2B" gives 6699. An empty string, or one with any character
  // after the digits, is refused.
  const uint64_t value = std::strtoull(serial.c_str(), &end, 16);
  if (serial.empty() || *end != '\0') return std::nullopt;
  return value;
}

// The newest simulated board answering to `serial` (a replugged board is
// attached after the one it replaces).
std::optional<uint32_t> SimBoardOf(const std::string &serial) {
  const auto wanted = SerialNumber(serial);
  if (!Simulated() || !wanted) return std::nullopt;
  uint32_t boards[kMostBoards];
  uint32_t count = kMostBoards;
  if (Api().MIRBAXSIM_ListBoards(boards, &count) != 0) return std::nullopt;
  // Walking back from the last listed board finds the newest first. count is clamped in case the
  // library reports more boards than the array holds.
  for (uint32_t i = std::min(count, kMostBoards); i-- > 0;) {
    uint64_t value = 0;
    if (Api().MIRBAXSIM_GetOption(boards[i], "serial", &value) == 0 && value == *wanted)
      return boards[i];
  }
  return std::nullopt;
}

}  // namespace

void SetSimulatedSampleRate(const std::string &serial, double conversionsPerSecond) {
  if (const auto board = SimBoardOf(serial))
    Api().MIRBAXSIM_SetOption(*board, "sample_rate", uint64_t(conversionsPerSecond + 0.5));
}

std::optional<std::string> SimulatedBoardLog(const std::string &serial) {
  const auto board = SimBoardOf(serial);
  if (!board) return std::nullopt;
  uint32_t size = 0;
  // The first call, without a buffer, asks for the log's size. The second fills a zeroed buffer
  // one byte longer, so the text ends in a terminator even when the log fills all size bytes.
  Api().MIRBAXSIM_GetLog(*board, nullptr, &size);
  std::vector<char> text(size + 1);
  size = uint32_t(text.size());
  if (Api().MIRBAXSIM_GetLog(*board, text.data(), &size) != 0) return std::nullopt;
  return std::string(text.data());
}

std::optional<std::vector<uint16_t>> SimulatedDacOutputs(const std::string &serial) {
  const auto board = SimBoardOf(serial);
  if (!board) return std::nullopt;
  std::vector<uint16_t> outputs;
  uint16_t counts = 0;
  // The simulated board answers 87 past its last channel, 50 without DACs.
  while (Api().MIRBAXSIM_GetDACOutput(*board, uint32_t(outputs.size()), &counts) == 0)
    outputs.push_back(counts);
  return outputs;
}

uint32_t SimulatedRig::Unplug(const std::string &serial) {
  std::lock_guard lock(mutex_);
  // A serial that is already unplugged answers 2, as if no board were plugged in.
  if (unplugged_.count(serial)) return 2;
  const auto board = SimBoardOf(serial);
  if (!board) return 2;
  if (const uint32_t result = Api().MIRBAXSIM_Detach(*board)) return result;
  // The handle is kept so that Replug can hand it back to the library.
  unplugged_[serial] = *board;
  return 0;
}

uint32_t SimulatedRig::Replug(const std::string &serial) {
  std::lock_guard lock(mutex_);
  const auto found = unplugged_.find(serial);
  if (found == unplugged_.end()) return 2;
  uint32_t board = 0;
  if (const uint32_t result = Api().MIRBAXSIM_Replug(found->second, &board)) return result;
  // The entry is erased only once the replug has succeeded; on a failure the serial stays
  // unplugged and can be tried again.
  unplugged_.erase(found);
  return 0;
}

}  // namespace mirbax::tool::serve
