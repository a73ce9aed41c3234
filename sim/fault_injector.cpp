/*
 * Spends the skips, then the failures, one per NextTransfer call, with every step taken under one
 * lock.
 */
#include "sim/fault_injector.h"

namespace mirbax::sim {

void FaultInjector::Arm(uint32_t skip, uint32_t count, uint32_t error) {
  MutexLock lock(mutex_);
  skip_ = count == 0 ? 0 : skip;
  remaining_ = count;
  error_ = error;
}

std::optional<uint32_t> FaultInjector::NextTransfer() {
  MutexLock lock(mutex_);
  if (remaining_ == 0) return std::nullopt;
  if (skip_ > 0) {
    --skip_;
    return std::nullopt;
  }
  // With Arm(1, 1, 31), the first transfer passes, the second fails with 31, and later ones pass;
  // kForever is never counted down.
  if (remaining_ != kForever) --remaining_;
  return error_;
}

}  // namespace mirbax::sim
