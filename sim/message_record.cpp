/*
 * Appends each message as one tab-separated line to a single text buffer, shared process-wide
 * through Instance and guarded by one mutex.
 */
#include "sim/message_record.h"

namespace mirbax::sim {

MessageRecord &MessageRecord::Instance() {
  static MessageRecord record;
  return record;
}

void MessageRecord::Add(std::string_view caption, std::string_view text, uint32_t type) {
  MutexLock lock(mutex_);
  text_.append(caption).append("\t").append(text).append("\t").append(std::to_string(type));
  text_ += '\n';
}

void MessageRecord::Clear() {
  MutexLock lock(mutex_);
  text_.clear();
}

std::string MessageRecord::Text() const {
  MutexLock lock(mutex_);
  // Returns a copy taken under the lock, so the caller never sees a line half written.
  return text_;
}

}  // namespace mirbax::sim
