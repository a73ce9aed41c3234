// What the suites need from the operating system, kept out of the headers
// so that <windows.h> meets no test source.
#include "common/last_error.h"
#include "common/protected_pages.h"
#include "common/test_bus.h"
#include "common/unreadable_page.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/mman.h>

#include <cerrno>
#endif

namespace mirbax::testing {

namespace {
// Only MarkSuitesRunOverRig sets this flag and nothing clears it, so once the rig's start-up has
// called it, every later SuitesRunOverRig call in the program answers true.
bool g_suitesRunOverRig = false;
}  // namespace

bool SuitesRunOverRig() { return g_suitesRunOverRig; }
void MarkSuitesRunOverRig() { g_suitesRunOverRig = true; }

#if defined(_WIN32)

// The suites' last error is the thread's Windows error code here and errno on other systems, so a
// test can compare values only within one platform.
int LastErrorValue() { return int(::GetLastError()); }
void SetLastErrorValue(int value) { ::SetLastError(DWORD(value)); }

// Commits the pages with no access at all, so any read or write through the returned pointer
// faults.
void *MapUnreadablePage(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_NOACCESS);
}
// MEM_RELEASE takes a size of 0 and frees the whole reservation, so the size given is not needed
// here, unlike munmap below.
void UnmapUnreadablePage(void *memory, std::size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

void *MapPages(std::size_t bytes) {
  return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
void SetPageAccess(void *first, std::size_t bytes, PageAccess access) {
  // None gives no access and ReadOnly gives read only; every other value gives read-write. The
  // previous protection is not kept.
  const DWORD protection = access == PageAccess::None       ? PAGE_NOACCESS
                           : access == PageAccess::ReadOnly ? PAGE_READONLY
                                                            : PAGE_READWRITE;
  DWORD previous = 0;
  VirtualProtect(first, bytes, protection, &previous);
}
void UnmapPages(void *memory, std::size_t) { VirtualFree(memory, 0, MEM_RELEASE); }

#else

int LastErrorValue() { return errno; }
void SetLastErrorValue(int value) { errno = value; }

// PROT_NONE on a private anonymous mapping makes any access to the page fault, as on Windows.
void *MapUnreadablePage(std::size_t size) {
  return mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}
void UnmapUnreadablePage(void *memory, std::size_t size) { munmap(memory, size); }

void *MapPages(std::size_t bytes) {
  return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
}
void SetPageAccess(void *first, std::size_t bytes, PageAccess access) {
  const int protection = access == PageAccess::None       ? PROT_NONE
                         : access == PageAccess::ReadOnly ? PROT_READ
                                                          : PROT_READ | PROT_WRITE;
  mprotect(first, bytes, protection);
}
void UnmapPages(void *memory, std::size_t bytes) { munmap(memory, bytes); }

#endif

}  // namespace mirbax::testing
