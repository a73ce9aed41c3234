/*
 * Plays one waveform per board serial, each on its own jthread, and keeps a JSON status for each
 * player that request threads read. Start builds a Player under mutex_. Its thread runs Play,
 * calls the caller's callback, then writes the final state. Stop only requests a stop on that
 * thread, and Status hands out a copy. mutex_ guards both the table and every status, because
 * player threads write while other threads read.
 */
#include "waveform_players.h"

#include <chrono>
#include <condition_variable>

#include "acquire_plan.h"
#include "library_api.h"

namespace mirbax::tool::serve {

// Hands the waveform to the library, then waits while the board plays what
// it holds (a waveform-FIFO board takes the whole waveform long before it
// has played it), so that the state says "playing" as long as it plays.
WaveformPlayOutcome WaveformPlayers::Play(uint32_t entry, const WaveformRequest &request,
                                          Player &player, std::stop_token stop) {
  using Clock = std::chrono::steady_clock;
  // Set by the open hook, so the end of playback is measured from when the output opened.
  Clock::time_point opened;
  const WaveformPlayHooks hooks{
      [&](double hz) {
        opened = Clock::now();
        std::lock_guard lock(mutex_);
        // Written under mutex_ because Status copies this object on other threads.
        player.status["rate_made"] = hz;
        const auto &asked = request.described;
        if (!asked.contains("frequency_hz")) return;
        const double frequency = asked["frequency_hz"].get<double>();
        // The rate made over the points per cycle: 10000 points/s at 64 points a cycle gives
        // 156.25 Hz.
        const double made = hz / asked["points_per_cycle"].get<double>();
        player.status["frequency_made_hz"] = made;
        if (RateDiffers(frequency, made))
          player.status["warning"] = "the waveform's frequency is " + Number(made) +
                                     " Hz, not the " + Number(frequency) +
                                     " Hz asked: a cycle is a whole number of points";
      },
      [&] { return stop.stop_requested(); }};
  // Repeated, the waveform plays until stopped, and the routine halts the
  // board's FIFO itself.
  const WaveformPlayOutcome outcome =
      PlayWaveform(entry, request.samples, request.channels, request.hz, hooks,
                   request.repeat ? WaveformRepeat::UntilStopped : WaveformRepeat::Once);
  if (outcome.code != 0 || outcome.stopped) return outcome;
  const double points = double(request.samples.size() / request.channels);
  // Integer points over the rate made: 3000 samples on 2 channels at 1000 points/s end 1.5 s after
  // opened.
  const auto end = opened + std::chrono::duration_cast<Clock::duration>(
                                std::chrono::duration<double>(points / outcome.hz));
  std::mutex waiting;
  std::condition_variable_any woken;
  std::unique_lock lock(waiting);
  // The predicate never holds and nothing notifies, so this sleeps until end unless a stop request
  // cuts it short. A stopped wait empties the board's FIFO instead of returning the outcome.
  if (woken.wait_until(lock, stop, end, [] { return false; }), stop.stop_requested())
    return EmptyWaveformFifo(entry, outcome.hz);
  return outcome;
}

WaveformPlayers::~WaveformPlayers() {
  // Stopped and joined outside the lock: a player takes it to tell its state.
  std::map<std::string, std::unique_ptr<Player>> players;
  {
    std::lock_guard lock(mutex_);
    // players_ is left empty, and the local map's jthreads join when it is destroyed at the end of
    // the destructor.
    players.swap(players_);
  }
  for (auto &[serial, player] : players) player->thread.request_stop();
}

bool WaveformPlayers::Start(const BoardRecord &board, WaveformRequest request,
                            std::function<void(const WaveformPlayOutcome &)> played) {
  std::unique_ptr<Player> finished;  // joined outside the lock
  std::lock_guard lock(mutex_);
  auto &slot = players_[board.serial];
  // Only a player still playing refuses; a played, stopped or failed one is replaced.
  if (slot && slot->status.value("state", "") == "playing") return false;
  // finished is declared before the guard, so it is destroyed after the guard releases mutex_. The
  // old thread may still be returning after writing its state, and it is joined with the lock
  // free.
  finished = std::move(slot);
  slot = std::make_unique<Player>();
  // The raw pointer stays valid for the thread, because Player's thread member is destroyed, and
  // so joined, before its status.
  Player *player = slot.get();
  player->comings = board.comings;
  player->status = request.described;
  player->status["state"] = "playing";
  player->thread = std::jthread([this, player, entry = board.entry, request = std::move(request),
                                 played = std::move(played)](std::stop_token stop) {
    auto outcome = Play(entry, request, *player, stop);
    // Runs before the final state is written, so during the callback Status still says playing.
    played(outcome);
    std::lock_guard lock(mutex_);
    // A nonzero code wins over stopped: failed, else stopped, else played.
    player->status["state"] = outcome.code ? "failed" : outcome.stopped ? "stopped" : "played";
    if (outcome.code)
      player->status["error"] = {{"function", outcome.function}, {"code", outcome.code}};
  });
  return true;
}

bool WaveformPlayers::Stop(const std::string &serial) {
  std::lock_guard lock(mutex_);
  const auto found = players_.find(serial);
  if (found == players_.end() || found->second->status.value("state", "") != "playing")
    return false;
  found->second->thread.request_stop();
  return true;
}

nlohmann::json WaveformPlayers::Status(const BoardRecord &board) const {
  std::lock_guard lock(mutex_);
  const auto found = players_.find(board.serial);
  if (found == players_.end() || found->second->comings != board.comings) return nullptr;
  return found->second->status;
}

}  // namespace mirbax::tool::serve
