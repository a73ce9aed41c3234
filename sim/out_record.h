// What the host wrote to one bulk OUT pipe, for MIRBAXSIM_ReadBulkOut: the
// most recent bytes, at most a limit (option "bulk_out_record_bytes"), so a
// long stream cannot exhaust memory.  Past the limit the oldest bytes are
// dropped.  A ring: appending costs the copy of the new bytes, whatever the
// size of the record.  Not thread-safe by itself: the pipe's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mirbax::sim {

class OutRecord {
 public:
  static constexpr std::size_t kDefaultLimit = std::size_t{16} << 20;  // 16 MiB

  // Keeps at most `limit` bytes from now on (the most recent, when it holds
  // more); 0 keeps nothing.
  void SetLimit(std::size_t limit);
  void Append(std::span<const uint8_t> data);
  std::size_t size() const { return size_; }
  // The bytes, oldest first; the record is empty afterwards.
  std::vector<uint8_t> Take();

 private:
  // Moves the bytes to the start of a ring of `capacity` bytes (at least
  // size_).
  void Reshape(std::size_t capacity);

  std::size_t limit_ = kDefaultLimit;
  std::vector<uint8_t> ring_;  // grows up to limit_ as bytes come
  std::size_t head_ = 0;       // the oldest byte
  std::size_t size_ = 0;
};

}  // namespace mirbax::sim
