/*
 * Resolves the special device indexes, checks the result, and opens the link a call acts on.
 * ResolveDeviceIndex reports the outcome through the last error for callers that receive an index.
 */
#include "core/frame.h"

#include "core/links.h"

namespace mirbax {

// With diOnly and entries 2 and 5 linked, the first pass stores 2 and the second returns
// ERROR_DUP_NAME; with diFirst it returns at 2. If no entry is linked, the result is
// ERROR_FILE_NOT_FOUND.
uint32_t Validate(uint32_t &DeviceIndex) {
  if (DeviceIndex == diLoadAndOnly) {
    // Closes and relinks every entry first, then proceeds as diOnly.
    ReloadDriverLinks();
    DeviceIndex = diOnly;
  }
  if (DeviceIndex == diOnly || DeviceIndex == diFirst) {
    const bool onlyOne = DeviceIndex == diOnly;
    for (uint32_t i = 0; i < kDeviceCount; ++i) {
      if (!Dev[i].bGotHandle) continue;
      if (DeviceIndex < kDeviceCount) return ERROR_DUP_NAME;  // a second linked entry
      DeviceIndex = i;
      if (!onlyOne) return ERROR_SUCCESS;
    }
    return DeviceIndex < kDeviceCount ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  }
  return DeviceIndex < kDeviceCount ? ERROR_SUCCESS : ERROR_INVALID_INDEX;
}

uint32_t OpenCallLink(const TCallLink &call, uint32_t di) {
  TLink *link = call.Get();
  if (link == nullptr) return NoLinkCode(Dev[di]);
  if (link->HasEnded()) return link->EndedCode();
  return link->Open();
}

uint32_t ValidateAndEnsureOpen(uint32_t &DeviceIndex) {
  if (const uint32_t result = Validate(DeviceIndex)) return result;
  return EnsureOpen(DeviceIndex);
}

}  // namespace mirbax

using namespace mirbax;

// On success, returns the resolved index; otherwise returns diNone, with the code left as last
// error.
MIRBAX_EXPORT uint32_t ResolveDeviceIndex(uint32_t DeviceIndex) {
  try {
    const uint32_t result = Validate(DeviceIndex);
    SetCallerLastError(result);
    return result == ERROR_SUCCESS ? DeviceIndex : diNone;
  } catch (...) {
    return ERROR_INTERNAL_ERROR;
  }
}

MIRBAX_EXPORT uint32_t SelectDeviceViaUI(uint32_t, const uint32_t *, const char *, const char *,
                                         const char *, const char *, uint32_t *) {
  return ERROR_NOT_SUPPORTED;
}
