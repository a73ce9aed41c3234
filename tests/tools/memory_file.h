// A FILE that writes into memory, for the tests to read back what a sink or
// a printer wrote.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace mirbax::testing {

struct MemoryFile {
  char *data = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&data, &size);
  MemoryFile() = default;
  MemoryFile(const MemoryFile &) = delete;
  MemoryFile &operator=(const MemoryFile &) = delete;
  ~MemoryFile() {
    if (file) std::fclose(file);
    std::free(data);
  }
  std::string Text() {
    std::fflush(file);
    return std::string(data, size);
  }
};

}  // namespace mirbax::testing
