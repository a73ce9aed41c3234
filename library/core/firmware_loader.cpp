/*
 * Loads firmware into boards found under the loader device class. Each board's device path gives a
 * product ID, the script's firmware for that ID is chosen, and its data records are written into
 * the board's RAM between two writes to the CPU control register. A problem with one board is
 * shown in a message box and the loop moves on to the next. The exported entry point parses the
 * script, runs the upload, and reports the outcome through the caller's last error.
 */
#include "core/firmware_loader.h"

#include "core/board_memory.h"
#include "core/caller_memory.h"
#include "core/frame.h"
#include "core/links.h"
#include "core/transport.h"
#include "platform/platform.h"

namespace mirbax {

namespace {

void LoaderMessage(const std::string &text) {
  platform::Backend().MessageBox(kLoaderCaption, text, kLoaderMessageType);
}

// Searches from the back, so when the script names a PID more than once, the last entry wins; null
// when none matches.
const TPIDFirmData *FindFirmware(const std::vector<TPIDFirmData> &firmwares, uint16_t pid) {
  for (auto it = firmwares.rbegin(); it != firmwares.rend(); ++it)
    if (it->PID == pid) return &*it;
  return nullptr;
}

// Closes the loader's own handle to a board on every way out.
struct BoardHandle {
  Handle handle;
  ~BoardHandle() { platform::Backend().CloseHandle(handle); }
};

}  // namespace

void UploadFirmwaresByPID(const std::vector<TPIDFirmData> &firmwares, uint32_t &count) {
  for (const std::string &path : GetDevicePaths(D15LoClassGUID)) {
    const TPathPID pid = PIDFromDevicePath(path);
    if (pid.kind == TPathPID::NoTag) continue;
    if (pid.kind == TPathPID::NotHex) {
      LoaderMessage(NotHexMessage(pid.Chars));
      continue;
    }
    const TPIDFirmData *firmware = FindFirmware(firmwares, pid.PID);
    if (firmware == nullptr) {
      LoaderMessage(NotRecognizedMessage(pid.PID));
      continue;
    }
    const Handle opened = platform::Backend().OpenDevicePath(path, /*shared=*/true);
    if (opened == platform::kInvalidHandle) {
      LoaderMessage(OpenFailedMessage());
      continue;
    }
    // From here on, each continue and each next pass closes the handle through BoardHandle's
    // destructor.
    const BoardHandle board{opened};
    // A nonzero driver result skips this board's data records and final write, and the board is
    // not counted.
    if (const uint32_t result = CyHandleVendorWrite(board.handle, CUR_RAM_WRITE,
                                                    kCpuControlRegister, 0,
                                                    std::string_view("\x01", 1))) {
      LoaderMessage(ResetFailedMessage(result));
      continue;
    }
    // One control transfer per data record; the results are not examined.
    for (const THexChunk &chunk : firmware->FirmContent)
      CyHandleVendorWrite(board.handle, CUR_RAM_WRITE, chunk.Addr, 0, chunk.Data);
    CyHandleVendorWrite(board.handle, CUR_RAM_WRITE, kCpuControlRegister, 0,
                        std::string_view("\x00", 1));
    // Counted whatever the record writes and the last control write returned.
    ++count;
  }
}

}  // namespace mirbax

using namespace mirbax;

// Returns the number of boards written. Because count is updated in place, an exception part-way
// still returns the boards reached so far, with last error set to ERROR_INTERNAL_ERROR.
MIRBAX_EXPORT uint32_t MIRBAX_UploadD15LoFirmwaresByPID(const char *pFirmScript) {
  uint32_t count = 0;
  try {
    const std::string script = ReadCallerString(pFirmScript);
    UploadFirmwaresByPID(ParseFirmwareScript(script, ReadFirmwareFile), count);
    SetCallerLastError(ERROR_SUCCESS);
  } catch (...) {
    SetCallerLastError(ERROR_INTERNAL_ERROR);
  }
  return count;
}

MIRBAX_EXPORT uint32_t MIRBAX_UploadFirmware(uint32_t, const void *, uint32_t) {
  return ERROR_NOT_SUPPORTED;
}
