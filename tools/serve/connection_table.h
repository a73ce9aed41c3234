// The server's open connections, so that no crowd can lock a client with
// the token out.  Every connection starts unauthenticated and becomes
// authenticated with its first request (or stream) that carries the token.
//
// - At most `total` connections are open;
// - unauthenticated ones hold at most `total - reserved`, so `reserved`
//   slots are always left for clients with the token;
// - one peer address holds at most `perPeer` unauthenticated ones.
//
// A new connection past one of these bounds is not refused: the oldest
// unauthenticated connection (of its peer, when the peer's bound is the one
// reached) is closed to make room.  A client that sends its request at once
// therefore always gets in, while idle connections opened to fill the
// table only push each other out.  Only when every slot holds an
// authenticated connection is a new one refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace mirbax::tool::serve {

struct ConnectionLimits {
  std::size_t total = 64;
  std::size_t reserved = 16;  // kept for authenticated connections
  std::size_t perPeer = 16;   // unauthenticated connections of one address
};

class ConnectionTable;

// A connection's place in the table, for as long as the connection lives.
class ConnectionSlot {
 public:
  ConnectionSlot(ConnectionTable &table, uint64_t id) : table_(table), id_(id) {}
  ~ConnectionSlot();
  ConnectionSlot(const ConnectionSlot &) = delete;
  ConnectionSlot &operator=(const ConnectionSlot &) = delete;

  // How the connection is closed to make room (called on any thread).
  void SetCloser(std::function<void()> close);
  void Authenticate();
  bool Authenticated() const;

 private:
  ConnectionTable &table_;
  uint64_t id_;
};

class ConnectionTable {
 public:
  explicit ConnectionTable(ConnectionLimits limits) : limits_(limits) {}

  // A slot for a new connection from `peer`, after closing an older
  // unauthenticated one when that is needed to make room; null when every
  // slot is held by an authenticated connection.
  std::unique_ptr<ConnectionSlot> Admit(const std::string &peer);

  std::size_t Open() const;
  std::size_t Unauthenticated() const;

 private:
  friend class ConnectionSlot;
  struct Entry {
    std::string peer;
    bool authenticated = false;
    std::function<void()> close;
  };
  // The oldest unauthenticated connection that can be closed (of `peer`
  // when not empty); end() when none.
  std::map<uint64_t, Entry>::iterator OldestUnauthenticated(const std::string &peer);
  void Remove(uint64_t id);

  const ConnectionLimits limits_;
  mutable std::mutex mutex_;
  std::map<uint64_t, Entry> entries_;  // by id: the oldest first
  uint64_t nextId_ = 0;
};

}  // namespace mirbax::tool::serve
