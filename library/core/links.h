// Driver links: finding the attached boards and binding each to a free
// entry of the device table (driver handles, driver type, path).  Linking
// opens no board; EnsureOpen does that at the entry's first use.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/device_table.h"
#include "platform/platform.h"

namespace mirbax {

using platform::DeviceClass;

// The device-interface classes the boards appear under.
inline constexpr DeviceClass QELCyUSBClassGUID = DeviceClass::CyUSB;
inline constexpr DeviceClass QELWinUSBClassGUID = DeviceClass::WinUSB;
inline constexpr DeviceClass D15LoClassGUID = DeviceClass::Loader;

// True once the WinUSB entry points are available (set at library load).
extern bool bWinUSBLoaded;
void LoadWinUSB();

std::vector<std::string> GetDevicePaths(DeviceClass ClassGUID);
TUSBDriverType GetCyUSBDriverType(Handle hDevice);
void LoadCyUSBLinks(DeviceClass ByGUID);
void LoadWinUSBLinks(DeviceClass ByGUID);
// CyUSB-bound boards first, so they take the lower entries.  Each linking
// pass holds LinkingMutex: one pass at a time, also against closes.
void LoadDriverLinks();
// Closes every entry, then links the boards found, as one pass.
void ReloadDriverLinks();

// MIRBAX_CloseDevice on a resolved index: 0, 6 (nothing to close) or the
// driver's error while releasing handles; the link is dropped in any case.
// A call that acts on `callerLink` (a worker's callback) closes that link
// only: when the entry holds another link by then, it gives 6 and leaves
// the board linked there alone.
uint32_t CloseDeviceEntry(uint32_t DeviceIndex, const TLink *callerLink);

// The board of `link` has gone: a live link ends as removed (its handles
// released; the entry, when it holds the link, keeps the removal mark); a
// link that has ended already is left as it is.
void MarkLinkRemoved(TLink &link);
// Clears the removal mark of an entry that holds no link (ClearDevices).
void ClearRemovalMark(uint32_t DeviceIndex);

}  // namespace mirbax
