// The Windows-style codes the simulated boards and their drivers give, under
// the names the models use; each is the table's code of that name
// (mirbax_errors.h, through platform/result_codes.h), never a number of its
// own.
#pragma once

#include <cstdint>

#include "platform/result_codes.h"

namespace mirbax::sim {

inline constexpr uint32_t kOk = ERROR_SUCCESS;
inline constexpr uint32_t kErrorInvalidFunction = ERROR_INVALID_FUNCTION;  // the driver has no such call
inline constexpr uint32_t kErrorFileNotFound = ERROR_FILE_NOT_FOUND;       // no such path or board
inline constexpr uint32_t kErrorAccessDenied = ERROR_ACCESS_DENIED;  // path already open exclusively
inline constexpr uint32_t kErrorInvalidHandle = ERROR_INVALID_HANDLE;  // closed or unknown handle
inline constexpr uint32_t kErrorGenFailure = ERROR_GEN_FAILURE;        // the device stalled the request
inline constexpr uint32_t kErrorNotSupported = ERROR_NOT_SUPPORTED;    // the board model lacks it
inline constexpr uint32_t kErrorInvalidParameter = ERROR_INVALID_PARAMETER;
inline constexpr uint32_t kErrorSemTimeout = ERROR_SEM_TIMEOUT;  // a bulk transfer timed out
inline constexpr uint32_t kErrorInsufficientBuffer = ERROR_INSUFFICIENT_BUFFER;
inline constexpr uint32_t kErrorNoMoreItems = ERROR_NO_MORE_ITEMS;  // pipe or setting index past the end
inline constexpr uint32_t kErrorOperationAborted = ERROR_OPERATION_ABORTED;  // the pipe was aborted
inline constexpr uint32_t kErrorNoAccess = ERROR_NOACCESS;  // a bulk buffer the driver cannot use
inline constexpr uint32_t kErrorDeviceNotConnected = ERROR_DEVICE_NOT_CONNECTED;

}  // namespace mirbax::sim
