// The transfer primitives: every exchange with a board goes through here.
//
// Each primitive has one branch per driver path.  WinUSB: one interface
// handle shared by every thread.  CyUSB: one file handle per calling thread,
// opened at the thread's first transfer, and the 38-byte transfer header in
// front of the data.  Driver failures become result codes; a failure that
// shows the board has gone closes the entry and marks it removed (1617).
//
// The exported functions in transport_api.cpp add the call frame.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/device_table.h"
#include "core/link.h"

namespace mirbax {

// The length of a USB device descriptor, read at every open.
inline constexpr uint32_t kDeviceDescriptorSize = 18;

// Vendor request codes.
enum : uint8_t {
  VRQ_GET_DESCRIPTOR = 0x06,
  VRQ_DIO_WRITE = 0x10,
  VRQ_DIO_READ = 0x11,
  VRQ_DIO_CONFIG = 0x12,
  VRQ_DIO_CONFIG_QUERY = 0x13,
  VRQ_DIO_LATCH_READ = 0x14,
  VRQ_DIO_DEB_READ = 0x15,
  VRQ_DIO_ADVANCED = 0x18,
  VRQ_DIO_CONFIG_MASKED = 0x1F,
  VRQ_CTR_READ = 0x20,
  VRQ_CTR_MODE = 0x21,
  VRQ_CTR_LOAD = 0x22,
  VRQ_CTR_MODELOAD = 0x23,
  VRQ_CTR_SELGATE = 0x24,
  VRQ_CTR_READALL = 0x25,
  VRQ_CTR_READLATCHED = 0x26,
  VRQ_CTR_COS_BULK_GATE2 = 0x27,
  VRQ_CTR_COS_BULK_ABORT = 0x29,
  VRQ_WDG_STATUS = 0x2E,
  VRQ_DIO_WDG16_DEPREC = 0x2F,
  VRQ_GEN_CLEAR_FIFO_NEXT = 0x34,
  VRQ_GEN_CLEAR_FIFO = 0x35,
  VRQ_GEN_CLEAR_FIFO_WAIT = 0x36,
  VRQ_GEN_ABORT_AND_CLEAR = 0x38,
  VRQ_SET_GPIF_MODE = 0x39,
  VRQ_GEN_REGISTER = 0x3C,
  VRQ_PNP_DATA = 0x3F,
  VRQ_PCIE_WDG = 0x40,
  VRQ_WDG = 0x44,
  VRQ_OFFLINE_READWRITE = 0x50,
  VRQ_DACDIO_WRITEALL = 0x8C,
  VRQ_SELF_TEST_1 = 0x91,
  CUR_RAM_WRITE = 0xA0,
  CUR_EEPROM_READWRITE = 0xA2,
  CUR_RAM_READ = 0xA3,
  VRQ_DAC_CONTROL = 0xB0,
  VRQ_DAC_DATAPTR = 0xB1,
  VRQ_DAC_DIVISOR = 0xB2,
  VRQ_DAC_IMMEDIATE = 0xB3,
  VRQ_GEN_STREAM_STATUS = 0xB4,
  VRQ_FLASH_READWRITE = 0xB5,
  VRQ_DAC_RANGE = 0xB7,
  VRQ_PROBE_CALFEATURE = 0xBA,
  VRQ_BULK_SRAM = 0xBB,
  VRQ_BC_CONTROL = 0xBC,
  VRQ_DIO_SETCLOCKS = 0xBD,
  VRQ_ADC_SET_CONFIG = 0xBE,
  VRQ_ADC_IMMEDIATE = 0xBF,
  VRQ_DIO_SPI_WRITE = 0xC0,
  VRQ_DIO_SPI_READ = 0xC1,
  VRQ_SET_CUSTOM_CLOCKS = 0xC4,
  VRQ_ADC_CLOCKED_START = 0xC5,
  VRQ_SLOW_WAVE_SETUP = 0xC7,
  VRQ_ADC_GET_CONFIG = 0xD2,
  VRQ_DEBUG_DEBUG = 0xD4,
  VRQ_DEBUG_FLASH_1TO1 = 0xF0,
  VRQ_DEBUG_FLASH_ERASE = 0xFC,
};

// ---- Handles and failures -------------------------------------------------

// The calling thread's driver handle on the link the caller acts on in
// entry `DeviceIndex`; kInvalidHandle without a live link.
Handle GetThreadHandleForDevice(uint32_t DeviceIndex);
// Turns the thread's last driver error into a result code; a removal-type
// error ends `link` as removed (1617), or gives 2 when the link was closed
// under the transfer.
uint32_t GetMappedFailure(TLink &link);

// Every primitive comes twice: on a link, and on the link the caller acts
// on in an entry (the call's own link, core/link_owner.h); the second is
// for family code that names its device by index.  A link that has ended
// fails every primitive at once with its end code (2 closed, 1617 removed),
// before anything reaches a driver.

// ---- Control transfers ----------------------------------------------------

// Vendor read: DataSize is the room on entry, the bytes received on return.
// pData is the caller's memory (copied in and out with fault checks: 998).
uint32_t VendorRequestRead(TLink &link, uint8_t Request, uint16_t Value, uint16_t Index,
                           uint32_t &DataSize, void *pData);
uint32_t VendorRequestRead(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                           uint32_t &DataSize, void *pData);
uint32_t VendorRequestWrite(TLink &link, uint8_t Request, uint16_t Value, uint16_t Index,
                            uint32_t DataSize, const void *pData);
uint32_t VendorRequestWrite(uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index,
                            uint32_t DataSize, const void *pData);
// A control read with a caller-chosen request type, always on the CyUSB path.
// A failure is the driver's code, unless the link ended meanwhile: then it is
// the link's end code (the driver's error then says only that the library
// closed the handle).
uint32_t CyControlRead(TLink &link, uint8_t RequestType, uint8_t Request, uint16_t Value,
                       uint16_t Index, uint32_t &DataSize, void *pData);
uint32_t CyControlRead(uint32_t DeviceIndex, uint8_t RequestType, uint8_t Request,
                       uint16_t Value, uint16_t Index, uint32_t &DataSize, void *pData);
// A control read with a caller-chosen request type on the board's own driver
// path (the probes of the firmware generation and the capability record);
// failures are the driver's code, never mapped.
uint32_t DriverControlRead(TLink &link, uint8_t RequestType, uint8_t Request, uint16_t Value,
                           uint16_t Index, uint32_t &DataSize, void *pData);
// A vendor write on a raw CyUSB handle that belongs to no entry.
uint32_t CyHandleVendorWrite(Handle hDevice, uint8_t Request, uint16_t Value,
                             uint16_t Index, std::string_view Data);

// ---- Bulk -------------------------------------------------------------------

// One bulk transfer; bit 7 of PipeID selects IN.  pData goes to the driver
// as it is (no copy).
uint32_t BulkPipeTransfer(TLink &link, uint32_t PipeID, void *pData, uint32_t DataSize,
                          uint32_t &BytesTransferred);
uint32_t BulkPipeTransfer(uint32_t DeviceIndex, uint32_t PipeID, void *pData, uint32_t DataSize,
                          uint32_t &BytesTransferred);

// Stream marks: the reads (or writes) that follow on the pipe, until the
// end, are one stream, which the platform may keep several transfers in
// flight for.  EndBulkStream gives back in `rest` what reads queued ahead
// received that no read took (to be handed on before anything read later),
// and waits for queued writes: a write that failed meanwhile is its result.
void BeginBulkStream(uint32_t DeviceIndex, uint8_t PipeID);
uint32_t EndBulkStream(uint32_t DeviceIndex, uint8_t PipeID, std::vector<uint8_t> &rest);

// The writes of the OUT stream on the pipe that the driver still holds
// (queued, not yet taken by the board), on the calling thread's handle of
// the link.
uint32_t BulkStreamWritesHeld(TLink &link, uint8_t PipeID);

// Aborts a pipe through the board's own driver path.
uint32_t AbortPipe(TLink &link, uint8_t PipeID);
uint32_t AbortPipe(uint32_t DeviceIndex, uint8_t PipeID);

}  // namespace mirbax
