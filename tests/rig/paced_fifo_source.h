// A board converting at a fixed rate into a FIFO of bounded size, sending
// from it on a bulk IN pipe as a board's USB controller does: a transfer
// takes what the FIFO holds, then each sample as it is converted, until the
// transfer is full (a controller ends a transfer early only with a short
// packet, which a board streaming at full rate never sends).  So the FIFO
// fills only while no transfer is pending: when the host leaves the
// endpoint without one for longer than the FIFO lasts, it overflows, and
// the samples that found no room are lost (counted; the pattern skips
// them).  Sample n carries n mod 65536, the ADC model's counting pattern.
// The board starts converting at the first transfer.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "sim/bus.h"

namespace mirbax::rig {

struct PacedFifoSource {
  std::atomic<uint64_t> sent{0};       // samples handed to transfers
  std::atomic<uint64_t> overflows{0};  // transfers that found the FIFO overflowed
  std::atomic<uint64_t> dropped{0};    // samples that found no room
  std::atomic<uint64_t> mostHeld{0};   // samples the FIFO held at a transfer's start, at most

  static std::shared_ptr<PacedFifoSource> Install(uint32_t board, uint8_t pipe,
                                                  double samplesPerSecond, uint64_t fifoBytes) {
    auto source = std::make_shared<PacedFifoSource>();
    source->rate_ = samplesPerSecond;
    source->capacity_ = std::max<uint64_t>(fifoBytes / 2, 1);
    sim::Bus::Instance().Find(board)->InPipe(pipe)->SetSource(
        [source](std::span<uint8_t> buffer, sim::BulkWait &wait) {
          return source->Fill(buffer, wait);
        });
    return source;
  }

 private:
  // Samples converted since the start, at `when`.
  uint64_t ConvertedAt(sim::Clock::time_point when) const {
    return uint64_t(std::chrono::duration<double>(when - *start_).count() * rate_);
  }
  sim::Clock::time_point DueOf(uint64_t sample) const {
    return *start_ + std::chrono::duration_cast<sim::Clock::duration>(
                         std::chrono::duration<double>(double(sample) / rate_));
  }

  // One transfer (the pipe runs one at a time).
  uint32_t Fill(std::span<uint8_t> buffer, sim::BulkWait &wait) {
    const auto now = sim::Clock::now();
    if (!start_) start_ = now;
    const uint64_t converted = ConvertedAt(now);
    const uint64_t held = converted > next_ ? converted - next_ : 0;
    if (held > mostHeld.load()) mostHeld = held;
    if (held > capacity_) {
      ++overflows;
      dropped += held - capacity_;
      next_ = converted - capacity_;
    }
    const uint64_t count = buffer.size() / 2;
    if (count == 0) return 0;
    // Ends early (nothing sent, the FIFO keeps it) when the host aborts.
    if (!wait.WaitUntil(DueOf(next_ + count))) return 0;
    for (uint64_t i = 0; i < count; ++i) {
      const uint16_t sample = uint16_t(next_ + i);
      std::memcpy(&buffer[2 * i], &sample, 2);
    }
    next_ += count;
    sent += count;
    return uint32_t(count * 2);
  }

  double rate_ = 0;
  uint64_t capacity_ = 1;
  std::optional<sim::Clock::time_point> start_;
  uint64_t next_ = 0;  // the next sample to send
};

}  // namespace mirbax::rig
