/*
 * Keeps the list of simulated boards, gives each a numeric id, and reports plugging and unplugging
 * to one observer. A new board is listed first, then readied by the caller's Prepare callback, and
 * only then announced as plugged. Removal is announced only when Board::Unplug returns true, so no
 * board is reported unplugged twice. Detach leaves a board listed but unattached, while Reset
 * drops every board.
 */
#include "sim/bus.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "sim/board_set.h"
#include "sim/message_record.h"

namespace mirbax::sim {

namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  // The four-iterator std::equal makes strings of different lengths unequal. Letters compare after
  // tolower.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// A loader's product ID is the one its path shows after "pid_", if any.
uint16_t ProductIdInTag(std::string_view tag) {
  std::string lower(tag);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::size_t at = lower.find("pid_");
  if (at == std::string::npos) return 0;
  // Reads up to four characters after "pid_" as hex: "USB#VID_04B4&PID_00F1" yields 0xF1. strtoul
  // stops at the first non-hex character, so "pid_12zz" gives 0x12.
  return static_cast<uint16_t>(std::strtoul(lower.substr(at + 4, 4).c_str(), nullptr, 16));
}

}  // namespace

Bus &Bus::Instance() {
  static Bus bus;
  // The rig the environment names is plugged in before the bus is first
  // used (the loader works on `bus` itself, never through Instance()).
  static std::once_flag environmentLoaded;
  // call_once makes concurrent first callers wait for a single load instead of loading twice.
  std::call_once(environmentLoaded, [] { LoadBoardSetFromEnvironment(bus); });
  return bus;
}

std::shared_ptr<Board> Bus::Add(BoardIdentity identity) {
  MutexLock lock(mutex_);
  // Ids go up by one per Add and are not reused, because Reset leaves nextId_ alone.
  identity.id = nextId_++;
  auto board = std::make_shared<Board>(std::move(identity));
  boards_.push_back(board);
  return board;
}

void Bus::SetPlugObserver(PlugObserver observer) {
  MutexLock lock(mutex_);
  observer_ = std::move(observer);
}

void Bus::Tell(const std::shared_ptr<Board> &board, bool plugged) const {
  PlugObserver observer;
  {
    MutexLock lock(mutex_);
    observer = observer_;
  }
  // The observer is copied under the lock and called without it, so an observer that calls back
  // into the bus does not wait on mutex_.
  if (observer) observer(board, plugged);
}

std::shared_ptr<Board> Bus::Plug(BoardIdentity identity, const Prepare &prepare) {
  auto board = Add(std::move(identity));
  // The board is already in boards_ while `prepare` runs; after an exception it stays listed,
  // unplugged.
  if (prepare) {
    try {
      prepare(*board);
    } catch (...) {
      board->Unplug();  // never told plugged in, so not told unplugged either
      throw;
    }
  }
  Tell(board, true);
  return board;
}

std::shared_ptr<Board> Bus::Attach(uint16_t productId, Driver driver, const Prepare &prepare) {
  BoardIdentity identity;
  identity.productId = productId;
  identity.driver = driver;
  return Plug(std::move(identity), prepare);
}

std::shared_ptr<Board> Bus::AttachLoader(std::string pathTag, const Prepare &prepare) {
  BoardIdentity identity;
  identity.productId = ProductIdInTag(pathTag);
  identity.driver = Driver::CyUsb3;  // loaders wait under the CyUSB driver
  identity.loaderPathTag = std::move(pathTag);
  return Plug(std::move(identity), prepare);
}

bool Bus::Detach(uint32_t board) {
  std::shared_ptr<Board> found = Find(board);
  // Returns false for an unknown id or a board already unplugged; a detached board stays findable
  // by id.
  if (!found || !found->Unplug()) return false;
  Tell(found, false);
  return true;
}

void Bus::Reset() {
  std::vector<std::shared_ptr<Board>> forgotten;
  {
    MutexLock lock(mutex_);
    // Swapped out so that Unplug and the observer run without mutex_ held.
    forgotten.swap(boards_);
  }
  for (const auto &board : forgotten)
    if (board->Unplug()) Tell(board, false);
  MessageRecord::Instance().Clear();
}

std::shared_ptr<Board> Bus::Find(uint32_t board) const {
  MutexLock lock(mutex_);
  for (const auto &candidate : boards_) {
    if (candidate->id() == board) return candidate;
  }
  return nullptr;
}

std::vector<std::shared_ptr<Board>> Bus::AttachedBoards() const {
  MutexLock lock(mutex_);
  std::vector<std::shared_ptr<Board>> attached;
  for (const auto &board : boards_) {
    if (board->IsAttached()) attached.push_back(board);
  }
  return attached;
}

std::shared_ptr<Board> Bus::FindAttachedByPath(std::string_view path) const {
  MutexLock lock(mutex_);
  for (const auto &board : boards_) {
    if (board->IsAttached() && SameIgnoringCase(board->devicePath(), path)) return board;
  }
  return nullptr;
}

}  // namespace mirbax::sim
