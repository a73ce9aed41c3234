// A bulk IN pipe that runs free: every transfer is filled at once (or at
// a fixed rate) with the next bytes of a counting sequence, as a board
// streaming samples sends them.  The sequence tells whether data arrived in
// order and whether any was lost.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

#include "sim/bus.h"

namespace mirbax::rig {

struct FreeRunningSource {
  std::atomic<uint64_t> produced{0};  // bytes handed to transfers so far

  // Installs the source on a board's pipe; `bytesPerSecond` 0: no pacing.
  static std::shared_ptr<FreeRunningSource> Install(uint32_t board, uint8_t pipe,
                                                    double bytesPerSecond = 0) {
    auto source = std::make_shared<FreeRunningSource>();
    const auto start = sim::Clock::now();
    sim::Bus::Instance().Find(board)->InPipe(pipe)->SetSource(
        [source, start, bytesPerSecond](std::span<uint8_t> buffer, sim::BulkWait &wait) {
          const uint64_t first = source->produced.load();
          if (bytesPerSecond > 0) {
            const auto due = start + std::chrono::duration_cast<sim::Clock::duration>(
                                         std::chrono::duration<double>(
                                             double(first + buffer.size()) / bytesPerSecond));
            if (!wait.WaitUntil(due)) return uint32_t(0);
          }
          for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = uint8_t(first + i);
          source->produced += buffer.size();
          return uint32_t(buffer.size());
        });
    return source;
  }
};

}  // namespace mirbax::rig
