// The simulated USB bus: the one process-wide set of simulated boards, in
// attach order.  A board stays known after it is unplugged (its log and
// memories can still be read) until Reset forgets every board.  Thread-safe
// under its own mutex; a board's own state is under the board's lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shared/mutex.h"
#include "sim/board.h"

namespace mirbax::sim {

class Bus {
 public:
  static Bus &Instance();

  // Sets a new board up before anyone is told it is plugged in (as a board
  // comes up configured): what an emulated USB bus shows when the board
  // enumerates (its bus speed) then follows the board's options.  A board
  // whose preparation throws stays unplugged, and the exception goes on.
  using Prepare = std::function<void(Board &board)>;
  // Plugs in a board; its handle is unique within the process.
  std::shared_ptr<Board> Attach(uint16_t productId, Driver driver, const Prepare &prepare = {});
  // Plugs in a board waiting for firmware; its path ends with `pathTag`.
  std::shared_ptr<Board> AttachLoader(std::string pathTag, const Prepare &prepare = {});
  // Unplugs a board; false when no attached board has that handle.
  bool Detach(uint32_t board);
  // Unplugs and forgets every board and clears the message record.
  void Reset();

  // A known board (attached or unplugged since the last Reset), or null.
  std::shared_ptr<Board> Find(uint32_t board) const;
  // The boards plugged in now, in attach order.
  std::vector<std::shared_ptr<Board>> AttachedBoards() const;
  // Told of every board plugged in (true) or unplugged (false), after the
  // fact and with no lock held: how an emulated USB bus that serves these
  // boards to a real USB stack follows this one (tests/rig).  One observer.
  using PlugObserver = std::function<void(const std::shared_ptr<Board> &board, bool plugged)>;
  void SetPlugObserver(PlugObserver observer);

  // The plugged-in board with that device path (compared ignoring ASCII
  // case, as Windows compares paths), or null.
  std::shared_ptr<Board> FindAttachedByPath(std::string_view path) const;

 private:
  std::shared_ptr<Board> Add(BoardIdentity identity);
  std::shared_ptr<Board> Plug(BoardIdentity identity, const Prepare &prepare);
  void Tell(const std::shared_ptr<Board> &board, bool plugged) const;

  mutable Mutex mutex_;
  std::vector<std::shared_ptr<Board>> boards_ GUARDED_BY(mutex_);
  uint32_t nextId_ GUARDED_BY(mutex_) = 1;
  PlugObserver observer_ GUARDED_BY(mutex_);
};

}  // namespace mirbax::sim
