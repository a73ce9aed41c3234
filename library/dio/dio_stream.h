// The digital stream: 16-bit words moved between host and board in bulk
// blocks, paced by the board's two oscillator clocks (one for writes, one for
// reads).  The exported DIO_Stream* functions wrap these; the DAC-through-
// stream boards (library/dac/waveform.cpp, load_process.cpp) use them
// directly for their waveforms.  Whether the stream is open, and in which
// direction, is the DIO state's (dio/dio_state.h).
//
// All take a resolved, open device index and its entry, and run on the
// caller's thread; one thread at a time moves frames on a device's stream.
#pragma once

#include <cstdint>

#include "core/device_table.h"

namespace mirbax {

inline constexpr uint8_t kStreamInPipe = 0x86;
inline constexpr uint8_t kStreamOutPipe = 0x02;

// Bits of the clock record's first byte.
inline constexpr uint8_t kWriteClockOff = 0x01;
inline constexpr uint8_t kReadClockOff = 0x02;

// Whether the stream of `link` is open (by DIO_StreamOpen or a DAC output).
bool StreamIsOpen(const TLink &link);

// Opens the stream in one direction (1349 no stream, 4 already open).
uint32_t StreamOpen(uint32_t DeviceIndex, TLink &link, bool bIsRead);

// Sends the 5-byte clock record: disables, then the two oscillator codes as
// OctDacFromFreq returns them, each stored little-endian.
uint32_t SendStreamClocks(uint32_t DeviceIndex, uint8_t Disables, uint16_t WriteOctDac,
                          uint16_t ReadOctDac);

// Moves FramePoints words between the caller's memory at pFrameData and the
// stream, in blocks of StreamingBlockSize words.  BytesTransferred counts
// the bytes moved (it is not reset here).  Caller memory is reached only
// through guarded copies: an unreadable or unwritable frame gives 998.
uint32_t StreamFrame(uint32_t DeviceIndex, TLink &link, uint32_t FramePoints,
                     void *pFrameData, uint32_t &BytesTransferred);

// Marks the stream closed (1349 no stream, 2 not open); nothing is sent.
uint32_t StreamClose(TLink &link);

}  // namespace mirbax
