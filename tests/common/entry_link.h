// The link an entry holds, for tests that look at a link's state directly.
#pragma once

#include <cstdint>
#include <stdexcept>

#include "core/device_table.h"

namespace mirbax::test {

// The entry's current link; throws when the entry holds none, so that a
// test that expects one fails instead of crashing.
inline TLink &EntryLink(uint32_t di) {
  const std::shared_ptr<TLink> link = Dev[di].Link.Load();
  if (!link) throw std::logic_error("the entry holds no link");
  return *link;  // the entry keeps it alive while the test looks
}

}  // namespace mirbax::test
