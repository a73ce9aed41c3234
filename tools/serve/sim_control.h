// The simulated rig behind `mirbax --sim serve`: pacing a board at the
// clock an acquisition sets, and for the API's /api/sim requests (tests and
// demonstrations of hotplug) unplugging and plugging a board back by its
// serial number, reading its transfer log and what its DACs output.  On the library of real
// boards every call does nothing or fails with 2.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace mirbax::tool::serve {

// Paces the newest simulated board of that serial number at `conversionsPerSecond`.
void SetSimulatedSampleRate(const std::string &serial, double conversionsPerSecond);

// The newest simulated board's transfer log, or nullopt when there is none.
std::optional<std::string> SimulatedBoardLog(const std::string &serial);

// The counts the newest simulated board's DACs output now, channel 0 first
// (empty for a board without DACs), or nullopt when there is no such board.
std::optional<std::vector<uint16_t>> SimulatedDacOutputs(const std::string &serial);

class SimulatedRig {
 public:
  // 0, or the simulated library's code (2: no such board plugged in).
  uint32_t Unplug(const std::string &serial);
  // Plugs the board unplugged here before back in (MIRBAXSIM_Replug): the
  // same product, serial number, options (its pacing) and the rig's signals
  // on its inputs.  0, or 2 when none was.
  uint32_t Replug(const std::string &serial);

 private:
  std::mutex mutex_;
  std::map<std::string, uint32_t> unplugged_;  // serial -> the unplugged board's handle
};

}  // namespace mirbax::tool::serve
