// The control API: plugging boards, their options and identity.
#include "mirbax_sim.h"
#include "sim/board_replug.h"
#include "sim/control_api_support.h"

using namespace mirbax;
using namespace mirbax::sim;

// Forgets every board, so any handle given out before this gives ERROR_FILE_NOT_FOUND from
// WithBoard afterwards, because Find no longer knows it.
MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_Reset(void) {
  return Guarded([] {
    Bus::Instance().Reset();
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_Attach(uint32_t pid, uint32_t driver, uint32_t *pBoard) {
  return Guarded([&]() -> uint32_t {
    // The product id must fit the 16 bits that Bus::Attach takes, and the driver code must lie
    // between the WINUSB and CYUSB3 codes inclusive before it is cast to Driver.
    if (pid > 0xFFFF || driver < MIRBAXSIM_DRIVER_WINUSB || driver > MIRBAXSIM_DRIVER_CYUSB3 ||
        !pBoard) {
      return ERROR_INVALID_PARAMETER;
    }
    *pBoard = Bus::Instance().Attach(static_cast<uint16_t>(pid), static_cast<Driver>(driver))->id();
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_AttachLoader(const char *pathTag, uint32_t *pBoard) {
  return Guarded([&]() -> uint32_t {
    // An empty tag is refused as well as a null one.
    if (!pathTag || *pathTag == '\0' || !pBoard) return ERROR_INVALID_PARAMETER;
    *pBoard = Bus::Instance().AttachLoader(pathTag)->id();
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_Detach(uint32_t board) {
  return Guarded([&] { return Bus::Instance().Detach(board) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_Replug(uint32_t board, uint32_t *pBoard) {
  return Guarded([&]() -> uint32_t {
    if (!pBoard) return ERROR_INVALID_PARAMETER;
    // Find also returns boards unplugged since the last Reset, so a board can be replugged after
    // MIRBAXSIM_Detach.
    const std::shared_ptr<Board> unplugged = Bus::Instance().Find(board);
    if (!unplugged) return ERROR_FILE_NOT_FOUND;
    const std::shared_ptr<Board> again = ReplugBoard(Bus::Instance(), *unplugged);
    // A null result from ReplugBoard is reported as an invalid parameter; *pBoard is written only
    // on success and gets the handle of the board ReplugBoard returns.
    if (!again) return ERROR_INVALID_PARAMETER;
    *pBoard = again->id();
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetOption(uint32_t board, const char *name, uint64_t value) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!name) return ERROR_INVALID_PARAMETER;
    // Options are read and changed only under the board's lock; any false from Set gives
    // ERROR_INVALID_PARAMETER.
    auto lock = found.Lock();
    return found.options.Set(found, name, value) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetOption(uint32_t board, const char *name, uint64_t *pValue) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!name || !pValue) return ERROR_INVALID_PARAMETER;
    auto lock = found.Lock();
    std::optional<uint64_t> value = found.options.Find(name);
    // An unknown option name gives the same code as a null argument.
    if (!value) return ERROR_INVALID_PARAMETER;
    *pValue = *value;
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_SetProductName(uint32_t board, const char *name) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!name) return ERROR_INVALID_PARAMETER;
    auto lock = found.Lock();
    // The product string descriptor (GetDescriptor in core_requests.cpp) answers from this field,
    // so later descriptor reads return the new name.
    found.core.productName = name;
    return ERROR_SUCCESS;
  });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetDevicePath(uint32_t board, char *text, uint32_t *pSize) {
  // Uses the CopyText size protocol: a small buffer gets ERROR_INSUFFICIENT_BUFFER with *pSize set
  // to the length plus the NUL.
  return WithBoard(board, [&](Board &found) { return CopyText(found.devicePath(), text, pSize); });
}

MIRBAXSIM_EXPORT uint32_t MIRBAXSIM_GetOpenHandleCount(uint32_t board, uint32_t *pCount) {
  return WithBoard(board, [&](Board &found) -> uint32_t {
    if (!pCount) return ERROR_INVALID_PARAMETER;
    *pCount = found.OpenCount();
    return ERROR_SUCCESS;
  });
}
