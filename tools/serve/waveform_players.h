// The waveforms the server plays on boards' DACs, one per board at a time,
// each on a thread of its own (a waveform plays for up to some seconds, and
// the server's network threads must not wait for it).  A player is
// "playing" until the board has played the last point (a waveform-FIFO
// board holds much of it after the library is done), or until stopped for a
// waveform repeated until stopped, and ends when its
// waveform has played, when it is stopped (also the board's own FIFO), or
// when its board goes away (the library's calls then fail).  The table
// joins every player when it is destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "board_registry.h"
#include "waveform_play.h"

namespace mirbax::tool::serve {

struct WaveformRequest {
  std::vector<uint16_t> samples;  // points of `channels` counts, channel 0 first
  uint32_t channels = 1;
  double hz = 0;                  // points per second asked
  bool repeat = false;            // the samples are one cycle, played until stopped
  nlohmann::json described;       // what the client asked, shown in the status
};

class WaveformPlayers {
 public:
  WaveformPlayers() = default;
  WaveformPlayers(const WaveformPlayers &) = delete;
  WaveformPlayers &operator=(const WaveformPlayers &) = delete;
  ~WaveformPlayers();

  // Starts playing on the board; false when a waveform plays there already.
  // `played` is called on the player's thread with the outcome when it ends.
  bool Start(const BoardRecord &board, WaveformRequest request,
             std::function<void(const WaveformPlayOutcome &)> played);
  // Asks the board's player to stop; false when none plays.
  bool Stop(const std::string &serial);
  // The last waveform of this coming of the board: the request as described,
  // "state" (playing, played, stopped, failed), "rate_made" once the output
  // is open (and for a shape "frequency_made_hz", with a "warning" when it
  // is more than 0.1 % from the one asked), "error" {function, code} after a
  // failure.  Null when none.
  nlohmann::json Status(const BoardRecord &board) const;

 private:
  struct Player {
    uint32_t comings = 0;
    nlohmann::json status;
    std::jthread thread;
  };

  WaveformPlayOutcome Play(uint32_t entry, const WaveformRequest &request, Player &player,
                           std::stop_token stop);

  mutable std::mutex mutex_;
  std::map<std::string, std::unique_ptr<Player>> players_;  // by serial number
};

}  // namespace mirbax::tool::serve
