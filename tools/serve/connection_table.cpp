/*
 * Keeps the table's bounds as connections come and go. Admit counts the unauthenticated entries,
 * in all and of the peer, and evicts the oldest closable ones until the new entry fits. The slot
 * it returns removes its entry when destroyed. Every slot method finds its entry by id under the
 * table's lock, so an entry already evicted is passed over.
 */
#include "connection_table.h"

#include <vector>

namespace mirbax::tool::serve {

ConnectionSlot::~ConnectionSlot() { table_.Remove(id_); }

void ConnectionSlot::SetCloser(std::function<void()> close) {
  std::lock_guard lock(table_.mutex_);
  if (const auto found = table_.entries_.find(id_); found != table_.entries_.end())
    found->second.close = std::move(close);
}

void ConnectionSlot::Authenticate() {
  std::lock_guard lock(table_.mutex_);
  if (const auto found = table_.entries_.find(id_); found != table_.entries_.end())
    found->second.authenticated = true;
}

bool ConnectionSlot::Authenticated() const {
  std::lock_guard lock(table_.mutex_);
  const auto found = table_.entries_.find(id_);
  return found != table_.entries_.end() && found->second.authenticated;
}

std::map<uint64_t, ConnectionTable::Entry>::iterator ConnectionTable::OldestUnauthenticated(
    const std::string &peer) {
  // The map runs by rising id, so the first match is the oldest; entries with no closer yet cannot
  // be closed and are skipped.
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry)
    if (!entry->second.authenticated && entry->second.close &&
        (peer.empty() || entry->second.peer == peer))
      return entry;
  return entries_.end();
}

std::unique_ptr<ConnectionSlot> ConnectionTable::Admit(const std::string &peer) {
  std::vector<std::function<void()>> closers;
  std::unique_ptr<ConnectionSlot> slot;
  {
    std::lock_guard lock(mutex_);
    std::size_t unauthenticated = 0, ofPeer = 0;
    for (const auto &[id, entry] : entries_) {
      if (entry.authenticated) continue;
      ++unauthenticated;
      if (entry.peer == peer) ++ofPeer;
    }
    // Example: total 64, reserved 16 leaves 48 for unauthenticated connections; with reserved not
    // below total, 1.
    const std::size_t unauthenticatedRoom =
        limits_.total > limits_.reserved ? limits_.total - limits_.reserved : 1;
    // Room is made by closing the oldest unauthenticated connections; the
    // ones closed leave the table now, whenever their sockets close.
    while (ofPeer + 1 > limits_.perPeer || unauthenticated + 1 > unauthenticatedRoom ||
           entries_.size() + 1 > limits_.total) {
      // Only when the peer's own bound is the one hit must the victim be that peer's; otherwise
      // the oldest of any peer goes.
      const bool peerFull = ofPeer + 1 > limits_.perPeer;
      const auto victim = OldestUnauthenticated(peerFull ? peer : std::string());
      // Nothing closable is left, so the new connection is refused.
      if (victim == entries_.end()) return nullptr;
      // The closers are gathered here and called only once the lock is released.
      closers.push_back(std::move(victim->second.close));
      if (victim->second.peer == peer) --ofPeer;
      --unauthenticated;
      entries_.erase(victim);
    }
    const uint64_t id = nextId_++;
    // A new entry has no closer, so it cannot be evicted until SetCloser gives it one.
    entries_[id] = Entry{peer, false, {}};
    slot = std::make_unique<ConnectionSlot>(*this, id);
  }
  for (const auto &close : closers) close();
  return slot;
}

// Erasing an id no longer in the map does nothing, so a slot whose entry was evicted is still
// destroyed without harm.
void ConnectionTable::Remove(uint64_t id) {
  std::lock_guard lock(mutex_);
  entries_.erase(id);
}

std::size_t ConnectionTable::Open() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

std::size_t ConnectionTable::Unauthenticated() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto &[id, entry] : entries_) count += entry.authenticated ? 0 : 1;
  return count;
}

}  // namespace mirbax::tool::serve
