/*
 * Carries bulk transfers between the host and a simulated board through each pipe's PipeSignal.
 * Every event (queueing, source change, abort, unplug, stall) changes the signal under its mutex
 * and then notifies the condition variable. Every transfer checks whether it has ended while
 * holding that mutex. A transfer builds a BulkWait that records the abort count it started with
 * and hands it to the source or sink. These run with the mutex released and call WaitUntil or
 * Ended to pace themselves. IN reads serve queued bytes before asking the source; OUT writes go
 * through the sink, if any, and record what the board took.
 */
#include "sim/bulk_pipe.h"

#include <algorithm>
#include <utility>

#include "shared/result_codes.h"

namespace mirbax::sim {

// ---- BulkWait ----------------------------------------------------------------

// Made by a transfer with the signal's mutex held, so the abort count it
// starts from is the one the transfer began with.
BulkWait::BulkWait(PipeSignal &signal, Deadline deadline, HandleClosedFlag handleClosed)
    : signal_(signal), abortsAtStart_(signal.aborts), deadline_(deadline),
      handleClosed_(handleClosed) {}

// The order of checks sets precedence: an unplugged pipe reports not-connected even if it was also
// aborted or stalled, and an abort or closed handle wins over a stall. Deadlines are left to the
// callers.
uint32_t BulkWait::EndCodeLocked() const {
  if (signal_.unplugged) return ERROR_DEVICE_NOT_CONNECTED;
  if (signal_.aborts != abortsAtStart_) return ERROR_OPERATION_ABORTED;
  if (handleClosed_ && handleClosed_->load()) return ERROR_OPERATION_ABORTED;
  if (signal_.stalled) return ERROR_GEN_FAILURE;
  return ERROR_SUCCESS;
}

bool BulkWait::WaitUntil(Clock::time_point when) {
  std::unique_lock lock(signal_.mutex);
  // The earlier of the deadline and `when` bounds the wait. For example, with the deadline 10 ms
  // away and `when` 50 ms away, it sleeps 10 ms, deadlineFirst is true, and it returns false
  // although nothing ended the transfer.
  const bool deadlineFirst = deadline_ && *deadline_ < when;
  const Clock::time_point until = deadlineFirst ? *deadline_ : when;
  const bool ended =
      signal_.changed.wait_until(lock, until, [this] { return EndCodeLocked() != ERROR_SUCCESS; });
  return !ended && !deadlineFirst;
}

bool BulkWait::Ended() {
  std::lock_guard lock(signal_.mutex);
  // Unlike EndCodeLocked, this also counts a deadline that has passed.
  return EndCodeLocked() != ERROR_SUCCESS || (deadline_ && Clock::now() >= *deadline_);
}

// ---- BulkInPipe --------------------------------------------------------------

void BulkInPipe::Queue(std::span<const uint8_t> data) {
  {
    std::lock_guard lock(signal_.mutex);
    queue_.insert(queue_.end(), data.begin(), data.end());
  }
  // Notified after the lock is released, so a woken transfer can take the mutex at once.
  signal_.changed.notify_all();
}

void BulkInPipe::ClearQueue() {
  std::lock_guard lock(signal_.mutex);
  queue_.clear();
}

void BulkInPipe::SetSource(BulkSource source) {
  {
    std::lock_guard lock(signal_.mutex);
    // Held through shared_ptr so that a Read which copied the pointer keeps the old function alive
    // while it runs unlocked, even if SetSource replaces it meanwhile. Bumping `wakes` makes a
    // waiting Read ask again with the new source.
    source_ = source ? std::make_shared<const BulkSource>(std::move(source)) : nullptr;
    ++signal_.wakes;
  }
  signal_.changed.notify_all();
}

void BulkInPipe::Wake() {
  {
    std::lock_guard lock(signal_.mutex);
    ++signal_.wakes;
  }
  signal_.changed.notify_all();
}

void BulkInPipe::Abort() {
  {
    std::lock_guard lock(signal_.mutex);
    // Only transfers whose abortsAtStart_ is below the new count end; a transfer started
    // afterwards is unaffected, and queued data stays.
    ++signal_.aborts;
  }
  signal_.changed.notify_all();
}

void BulkInPipe::WakeAll() {
  // Taken and released so that a transfer between its check and its wait
  // cannot miss the wake-up.
  { std::lock_guard lock(signal_.mutex); }
  signal_.changed.notify_all();
}

void BulkInPipe::Unplug() {
  {
    std::lock_guard lock(signal_.mutex);
    signal_.unplugged = true;
  }
  signal_.changed.notify_all();
}

void BulkInPipe::Stall() {
  {
    std::lock_guard lock(signal_.mutex);
    signal_.stalled = true;
  }
  signal_.changed.notify_all();
}

// Nothing waits for a stall to clear, so no notify is needed; the next transfer reads the flag.
void BulkInPipe::ClearStall() {
  std::lock_guard lock(signal_.mutex);
  signal_.stalled = false;
}

// The caller holds the mutex. It takes bytes from the front: with 10 queued and a 4-byte buffer,
// it returns 4 and leaves 6.
uint32_t BulkInPipe::TakeQueued(std::span<uint8_t> buffer) {
  const std::size_t count = std::min(buffer.size(), queue_.size());
  std::copy_n(queue_.begin(), count, buffer.begin());
  queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(count));
  return static_cast<uint32_t>(count);
}

Outcome BulkInPipe::Read(std::span<uint8_t> buffer, Deadline deadline,
                         HandleClosedFlag handleClosed) {
  std::unique_lock lock(signal_.mutex);
  BulkWait wait(signal_, deadline, handleClosed);
  for (;;) {
    if (uint32_t code = wait.EndCodeLocked()) return {code, 0};
    // A zero-length read succeeds at once without touching the queue or the source.
    if (buffer.empty()) return {ERROR_SUCCESS, 0};
    if (!queue_.empty()) return {ERROR_SUCCESS, TakeQueued(buffer)};

    // Snapshot taken before the source runs, so a Wake or SetSource during the run makes the loop
    // retry instead of sleeping.
    const uint64_t wakesSeen = signal_.wakes;
    if (std::shared_ptr<const BulkSource> source = source_) {
      // The source may pace itself; it runs unlocked so that queueing,
      // aborts and unplugging reach it through `wait`.
      lock.unlock();
      const uint32_t produced = (*source)(buffer, wait);
      lock.lock();
      // What the source produced has left the board (a pattern or a FIFO has
      // moved past it): an abort or a closed handle that came meanwhile found
      // the transfer complete and ends nothing.  Only an unplugging fails it.
      const uint32_t code = wait.EndCodeLocked();
      if (produced > 0 && code != ERROR_DEVICE_NOT_CONNECTED)
        return {ERROR_SUCCESS, static_cast<uint32_t>(std::min<std::size_t>(produced, buffer.size()))};
      if (code != ERROR_SUCCESS) return {code, 0};
      // New queued data or a wake that came while the source ran is handled at once by going round
      // the loop.
      if (!queue_.empty() || signal_.wakes != wakesSeen) continue;
    }

    auto progress = [&] {
      return wait.EndCodeLocked() != ERROR_SUCCESS || !queue_.empty() || signal_.wakes != wakesSeen;
    };
    if (!deadline) {
      signal_.changed.wait(lock, progress);
    } else if (!signal_.changed.wait_until(lock, *deadline, progress)) {
      return {ERROR_SEM_TIMEOUT, 0};
    }
  }
}

// ---- BulkOutPipe -------------------------------------------------------------

void BulkOutPipe::SetSink(BulkSink sink) {
  std::lock_guard lock(signal_.mutex);
  sink_ = sink ? std::make_shared<const BulkSink>(std::move(sink)) : nullptr;
}

void BulkOutPipe::Abort() {
  {
    std::lock_guard lock(signal_.mutex);
    ++signal_.aborts;
  }
  signal_.changed.notify_all();
}

void BulkOutPipe::WakeAll() {
  { std::lock_guard lock(signal_.mutex); }
  signal_.changed.notify_all();
}

void BulkOutPipe::Unplug() {
  {
    std::lock_guard lock(signal_.mutex);
    signal_.unplugged = true;
  }
  signal_.changed.notify_all();
}

Outcome BulkOutPipe::Write(std::span<const uint8_t> data, Deadline deadline,
                           HandleClosedFlag handleClosed) {
  std::unique_lock lock(signal_.mutex);
  BulkWait wait(signal_, deadline, handleClosed);
  // A transfer that started after an abort counter change is fine, but one started on an
  // unplugged, stalled or closed-handle pipe fails before reaching the sink.
  if (uint32_t code = wait.EndCodeLocked()) return {code, 0};
  const std::shared_ptr<const BulkSink> sink = sink_;
  if (!sink) {
    record_.Append(data);
    return {ERROR_SUCCESS, static_cast<uint32_t>(data.size())};
  }
  lock.unlock();
  // Clamped so that a sink reporting more than it was given cannot make the record read past
  // `data`.
  const uint32_t accepted =
      static_cast<uint32_t>(std::min<std::size_t>((*sink)(data, wait), data.size()));
  lock.lock();
  record_.Append(data.first(accepted));
  // An abort that comes while the sink waits for room ends the transfer with
  // what the board took until then.
  if (uint32_t code = wait.EndCodeLocked()) return {code, accepted};
  // A time-out is reported only when the sink took less than everything and the deadline has
  // passed; a full acceptance after the deadline still succeeds.
  if (accepted < data.size() && deadline && Clock::now() >= *deadline) {
    return {ERROR_SEM_TIMEOUT, accepted};
  }
  return {ERROR_SUCCESS, accepted};
}

void BulkOutPipe::SetRecordLimit(std::size_t limit) {
  std::lock_guard lock(signal_.mutex);
  record_.SetLimit(limit);
}

std::optional<std::vector<uint8_t>> BulkOutPipe::TakeRecord(std::size_t room,
                                                            std::size_t &recorded) {
  std::lock_guard lock(signal_.mutex);
  recorded = record_.size();
  // A record too large for `room` is left whole, and `recorded` tells the caller how much room it
  // needs.
  if (recorded > room) return std::nullopt;
  return record_.Take();
}

}  // namespace mirbax::sim
