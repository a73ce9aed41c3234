/**
 * @file mirbax_sim.h
 * @brief Simulated boards: the control API of libmirbax-sim.so.
 *
 * libmirbax-sim.so is the MIRBAX library over a bus of simulated boards
 * instead of real USB hardware.  Applications use it to develop and test
 * without a board; the project's own test suites use it too.  The boards
 * model the firmware: they answer every vendor request the library sends,
 * keep their memories (EEPROM, flash, controller RAM, configuration blocks,
 * calibration tables), digital lines, counters, ADC and DAC state, and stream
 * on their bulk pipes 0x02, 0x06, 0x82 and 0x86.
 *
 * Every function returns 0 or a Windows-style code: 2 no such board,
 * 87 bad argument, 122 buffer too small (the needed size is then stored in
 * `*pSize`), 50 not available on that board.  All functions are thread-safe.
 *
 * Boards appear to the library at its next linking pass (GetDevices,
 * MIRBAX_ReloadDeviceLinks, QueryDeviceInfo on an empty entry, diLoadAndOnly).
 *
 * The functions that hand out a variable amount (text, records, bytes) take
 * a size argument `*pSize` or `*pCount`: the room on entry, what was stored
 * on return; with too little room they give 122 and store the amount needed,
 * and the buffer may be null to ask for it.
 */
#ifndef MIRBAX_SIM_H
#define MIRBAX_SIM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Driver a board is bound to (MIRBAXSIM_Attach). */
#define MIRBAXSIM_DRIVER_WINUSB 1u /**< WinUSB: exclusive open, one interface handle. */
#define MIRBAXSIM_DRIVER_CYUSB2 2u /**< CyUSB, older driver version.                 */
#define MIRBAXSIM_DRIVER_CYUSB3 3u /**< CyUSB, newer driver version.                 */

/** Unplugs and forgets every board; clears the message record.
 * @return 0. */
uint32_t MIRBAXSIM_Reset(void);

/** Plugs in a board.
 * @param pid USB product ID, which selects the board model.
 * @param driver MIRBAXSIM_DRIVER_WINUSB, _CYUSB2 or _CYUSB3.
 * @param[out] pBoard The board's handle for the other calls (never reused
 *        within a process).
 * @return 0, or 87 an unknown driver, a product ID above 0xFFFF or a null
 *         pBoard. */
uint32_t MIRBAXSIM_Attach(uint32_t pid, uint32_t driver, uint32_t *pBoard);

/** Plugs in a board waiting for firmware (the loader class).  Its controller
 * RAM ("ram" region) receives what the firmware loader writes.
 * @param[in] pathTag The end of its device path, e.g. "vid_0000&pid_0001".
 * @param[out] pBoard The board's handle.
 * @return 0, or 87 a null argument. */
uint32_t MIRBAXSIM_AttachLoader(const char *pathTag, uint32_t *pBoard);

/** The boards plugged in now, in attach order.
 * @param[out] boards Receives the handles; may be null to ask the count.
 * @param[in,out] pCount Room in boards on entry, handles stored on return
 *        (122 and the count needed when there is not room for all).
 * @return 0, 122 or 87. */
uint32_t MIRBAXSIM_ListBoards(uint32_t *boards, uint32_t *pCount);

/** Plugs in the boards of a board-set file (JSON: models, serial numbers,
 * options, signals, patterns, faults; docs/simulated-boards.md), or with
 * path null the built-in default set.  Board sets default to "pacing" 1.
 * The variable MIRBAXSIM_BOARDS names a file the simulated bus loads when
 * it is first used, so an unchanged application runs on that rig.
 * @param[in] path The file, or null for the default set.
 * @param[out] message Receives what was wrong, empty on success; may be null
 *        with pSize null.
 * @param[in,out] pSize Room in message on entry, bytes stored on return.
 * @return 0; 2 the file cannot be read; 13 not a valid board set (then no
 *         board of it stays plugged in). */
uint32_t MIRBAXSIM_LoadBoardSet(const char *path, char *message, uint32_t *pSize);

/** Unplugs a board: every later transfer fails as a real driver fails for a
 * vanished device (1167), opens of its path fail (2), and pending bulk reads
 * end.  The board stays known until MIRBAXSIM_Reset(): its log, memories and
 * bulk OUT record can still be read.
 * @param board The board's handle.
 * @return 0, or 2 no such board or already detached. */
uint32_t MIRBAXSIM_Detach(uint32_t board);

/** Plugs a detached board back in, as a real board is unplugged and plugged
 * in again: a new board (a new handle, a new device path) of the same
 * product and driver, with the detached board's product name, options,
 * EEPROM (its serial number) and flash, and what is wired to it: the signals
 * on its analog inputs, the levels and patterns on its digital inputs, the
 * pulses on its counters' gates.  What its firmware held in RAM starts as at
 * power-up (outputs, directions, counter modes, a run).
 * @param board The detached board's handle.
 * @param[out] pBoard Receives the new board's handle.
 * @return 0; 2 no such board; 87 pBoard null, the board still plugged in,
 *         or a board waiting for firmware. */
uint32_t MIRBAXSIM_Replug(uint32_t board, uint32_t *pBoard);

/** Sets a board option.  Options:
 *   - "firmware20"    1 (default): answers the generation probe as the newer
 *                     firmware generation; 0: the older one.
 *   - "high_speed"    1 (default): high-speed bus; 0: full speed.
 *   - "cal_supported" 1 (default): the ADC calibration feature is present.
 *   - "serial"        the 64-bit serial number in EEPROM (default: a distinct
 *                     non-zero number per board; 0 = not programmed).
 *   - "sample_rate"   0 (default): ADC samples come as fast as they are read;
 *                     else samples per second, paced in real time.
 *   - "adc_pattern"   0 (default): each sample is its channel's input through
 *                     the calibration table; 1: sample n of a stream carries
 *                     n mod 65536.
 *   - "driver_version" the version the CyUSB driver reports.
 *   - "bulk_timeout_ms" how long a bulk read waits for data before it fails
 *                     with a time-out (121); 0 = no limit (default 42000 on
 *                     CyUSB, as the driver's header asks; 0 on WinUSB).
 *   - "bulk_out_record_bytes" how many of the most recent bytes written to
 *                     each bulk OUT pipe MIRBAXSIM_ReadBulkOut() keeps
 *                     (default 16777216); 0 keeps none.
 *   - "pacing"        0 (default here): clocked activities run as fast as the
 *                     host reads or writes; 1 (the default of board-set files,
 *                     mirbax --sim and the Python helper): ADC conversions at
 *                     the counter clock the library programmed, DAC waveform
 *                     points at the waveform clock, counters at their input
 *                     clock, in real time, with a bounded FIFO
 *                     ("adc_fifo_bytes", "dac_fifo_bytes") that overflows when
 *                     the host reads too slowly (pipe 0x86 then stalls: 31).
 *   - "time_scale"    per mille of real time a paced board runs at (1000).
 *   - "dac_fifo_paused" waveform-FIFO boards: 1 = the board takes nothing on
 *                     pipe 0x02 (the transfers wait) until set back to 0.
 *   - "stream_out_limit" digital-stream boards: the most bytes one transfer to
 *                     pipe 0x02 is taken (0, the default: all of it).
 *
 * Variants real boards show: "descriptor_bytes" bytes of the device
 * descriptor answered (18; 0: the request stalls); "iproduct" its product
 * string index (2; 0: no product string); "firmware_id" the 3 bytes the
 * generation probe answers, byte 0 lowest (0: from "firmware20");
 * "stall_request" a vendor request code the board stalls (0: none);
 * "short_reply_request" and "short_reply_bytes" a vendor request whose reads
 * answer at most that many bytes.
 * @param board The board's handle.
 * @param[in] name The option's name.
 * @param value Its new value.
 * @return 0; 2 no such board; 87 an unknown name. */
uint32_t MIRBAXSIM_SetOption(uint32_t board, const char *name, uint64_t value);

/** The current value of a board option (names as MIRBAXSIM_SetOption()).
 * @param board The board's handle.
 * @param[in] name The option's name.
 * @param[out] pValue Receives its value.
 * @return 0; 2 no such board; 87 an unknown name. */
uint32_t MIRBAXSIM_GetOption(uint32_t board, const char *name, uint64_t *pValue);

/** Sets the product string the board reports.
 * @param board The board's handle.
 * @param[in] name The name, UTF-8.
 * @return 0; 2 no such board; 87 name null. */
uint32_t MIRBAXSIM_SetProductName(uint32_t board, const char *name);

/** The device path under which the library finds the board.
 * @param board The board's handle.
 * @param[out] text Receives the path, NUL-terminated; may be null to ask.
 * @param[in,out] pSize Room in text on entry, bytes stored (NUL included)
 *        on return.
 * @return 0; 2 no such board; 122 too little room. */
uint32_t MIRBAXSIM_GetDevicePath(uint32_t board, char *text, uint32_t *pSize);

/** The number of driver handles open on the board: files of its device path
 * and WinUSB interfaces not yet freed.
 * @param board The board's handle.
 * @param[out] pCount Receives the count.
 * @return 0, or 2 no such board. */
uint32_t MIRBAXSIM_GetOpenHandleCount(uint32_t board, uint32_t *pCount);

/** Writes a board memory region directly, bypassing the USB protocol.
 * Regions:
 *   - "eeprom"    8192 bytes
 *   - "flash"     2 MiB (erased bytes read 0xFF)
 *   - "ram"       controller memory, 65536 bytes; 0xE600 is the CPU control
 *                 register (1 = held in reset)
 *   - "pnp"       the capability record the board reports (15 bytes)
 *   - "adcconfig" the ADC configuration block
 *   - "caltable"  the ADC calibration tables, bipolar then unipolar
 *                 (65536 16-bit entries each)
 *   - "dacrange"  the 2 bytes a DAC-through-stream board reports for its
 *                 range read
 *
 * Board families add regions of their own (docs/simulated-boards.md).
 * @param board The board's handle.
 * @param[in] region The region's name.
 * @param address Offset of the first byte in the region.
 * @param[in] data The bytes to write.
 * @param size Bytes to write.
 * @return 0; 2 no such board; 87 an unknown region or a range past its end. */
uint32_t MIRBAXSIM_Poke(uint32_t board, const char *region, uint32_t address, const void *data,
                        uint32_t size);
/** Reads a board memory region directly (regions as MIRBAXSIM_Poke()).
 * @param board The board's handle.
 * @param[in] region The region's name.
 * @param address Offset of the first byte in the region.
 * @param[out] data Receives the bytes.
 * @param size Bytes to read.
 * @return 0; 2 no such board; 87 an unknown region or a range past its end. */
uint32_t MIRBAXSIM_Peek(uint32_t board, const char *region, uint32_t address, void *data,
                        uint32_t size);

/** Sets the raw counts an ADC channel reads (before the calibration table);
 * ends a signal the channel had.
 * @param board The board's handle.
 * @param channel Analog input channel.
 * @param counts The counts.
 * @return 0; 2 no such board; 87 a channel beyond the board; 50 no analog
 *         inputs. */
uint32_t MIRBAXSIM_SetAnalogInput(uint32_t board, uint32_t channel, uint16_t counts);

/* ---- Signals -----------------------------------------------------------------
 * An analog input can follow a generator, evaluated at the time of each
 * conversion (the tick of the programmed clock when one paces the
 * acquisition, paced or not; else the moment it is made).  Values are raw
 * counts (0-65535, clipped), before the calibration table. */
#define MIRBAXSIM_SIGNAL_CONSTANT 0u /**< Offset.                                    */
#define MIRBAXSIM_SIGNAL_SINE 1u     /**< Offset + Amplitude sin(2 pi (Frequency t + Phase / 360)). */
#define MIRBAXSIM_SIGNAL_SQUARE 2u   /**< Offset + Amplitude for the first half of each
                                          period, then Offset - Amplitude.       */
#define MIRBAXSIM_SIGNAL_RAMP 3u     /**< From Offset - Amplitude up to Offset +
                                          Amplitude once a period.               */

/** A signal generator for an analog input (MIRBAXSIM_SetAnalogSignal()). */
typedef struct MIRBAXSIM_AnalogSignal {
  uint32_t Kind;      /**< MIRBAXSIM_SIGNAL_CONSTANT, _SINE, _SQUARE or _RAMP. */
  uint32_t Reserved;  /**< 0.                                  */
  double Offset;      /**< Counts.                             */
  double Amplitude;   /**< Counts.                             */
  double Frequency;   /**< Hz.                                 */
  double Phase;       /**< Degrees.                            */
  double NoiseRms;    /**< Gaussian noise added, counts RMS.   */
} MIRBAXSIM_AnalogSignal;

/** Makes an analog input follow a generator.
 * @param board The board's handle.
 * @param channel Analog input channel.
 * @param[in] signal The generator.
 * @return 0; 2 no such board; 87 a channel beyond the board, a kind not
 *         listed, or a frequency or noise that is negative or not finite;
 *         50 no analog inputs. */
uint32_t MIRBAXSIM_SetAnalogSignal(uint32_t board, uint32_t channel,
                                   const MIRBAXSIM_AnalogSignal *signal);

/** Makes an analog input play recorded counts in a loop.
 * @param board The board's handle.
 * @param channel Analog input channel.
 * @param[in] counts The recorded counts.
 * @param count Counts in the recording, at least 1.
 * @param rate Counts played per second, above 0.
 * @param noiseRms Gaussian noise added, counts RMS.
 * @return 0; 2 no such board; 87 no samples, a rate not above 0 or a channel
 *         beyond the board; 50 no analog inputs. */
uint32_t MIRBAXSIM_SetAnalogSamples(uint32_t board, uint32_t channel, const uint16_t *counts,
                                    uint32_t count, double rate, double noiseRms);

/** Plays a pattern on digital input port `port` (8 lines): the port shows
 * values[k] during the k-th period of 1/hz seconds, in a loop.  Patterns run
 * in real time scaled by "time_scale".
 * @param board The board's handle.
 * @param port Digital byte.
 * @param[in] values The pattern; null (count 0): the port counts 0, 1, ...
 *        255, 0, ...
 * @param count Values in the pattern.
 * @param hz Values per second; 0 ends the pattern (the port keeps its level).
 * @return 0; 2 no such board; 87 a port beyond the board or a bad rate; 50
 *         no digital I/O. */
uint32_t MIRBAXSIM_SetDigitalPattern(uint32_t board, uint32_t port, const uint8_t *values,
                                     uint32_t count, double hz);

/** Puts a pulse train on the gate of a counter: high for highSeconds of every
 * periodSeconds.  The counter counts down from its load at its input clock
 * while the pulse is high and holds the width's count after it (what the
 * pulse-width monitor measures); unpaced it shows that count at once.
 * @param board The board's handle.
 * @param counter Counter, block * 3 + counter.
 * @param highSeconds Seconds high per period; 0 removes the pulse.
 * @param periodSeconds Period in seconds.
 * @return 0; 2 no such board; 87 a counter beyond the board, a negative
 *         time or a period not longer than the high time. */
uint32_t MIRBAXSIM_SetCounterPulse(uint32_t board, uint32_t counter, double highSeconds,
                                   double periodSeconds);

/** Sets the levels on the digital input lines.
 * @param board The board's handle.
 * @param[in] data One byte per 8 lines.
 * @param size Bytes in data.
 * @return 0; 2 no such board; 87 more bytes than the board has. */
uint32_t MIRBAXSIM_SetDigitalInputs(uint32_t board, const uint8_t *data, uint32_t size);

/** The count a DAC channel outputs now.
 * @param board The board's handle.
 * @param channel DAC channel.
 * @param[out] pCounts Receives the count.
 * @return 0; 2 no such board; 87 a channel beyond the board; 50 no DACs. */
uint32_t MIRBAXSIM_GetDACOutput(uint32_t board, uint32_t channel, uint16_t *pCounts);

/** One count a DAC channel took: set directly, played from the waveform FIFO
 * (at its tick of the waveform clock on a paced board) or from the digital
 * stream. */
typedef struct MIRBAXSIM_DACPoint {
  double Time;        /**< Seconds since the board was plugged in. */
  uint32_t Channel;   /**< DAC channel.                            */
  uint16_t Counts;    /**< The count.                              */
  uint16_t Reserved;  /**< 0.                                      */
} MIRBAXSIM_DACPoint;

/** Takes the DAC counts recorded since the last call, oldest first (the
 * newest 1000000 are kept).
 * @param board The board's handle.
 * @param[out] points Receives the points; may be null to ask.
 * @param[in,out] pCount Room in points on entry, points stored on return
 *        (122 and the count needed when there is not room for all).
 * @return 0; 2 no such board; 122 too little room; 50 no DACs. */
uint32_t MIRBAXSIM_ReadDACWaveform(uint32_t board, MIRBAXSIM_DACPoint *points, uint32_t *pCount);

/** Queues data the board sends on a bulk IN pipe.
 * @param board The board's handle.
 * @param pipe 0x82 or 0x86.
 * @param[in] data The bytes.
 * @param size Bytes in data.
 * @return 0; 2 no such board; 87 another pipe. */
uint32_t MIRBAXSIM_WriteBulkIn(uint32_t board, uint32_t pipe, const void *data, uint32_t size);

/** Takes what the host wrote to a bulk OUT pipe and has not been taken yet:
 * every byte the board took, also on a pipe whose data a board model
 * consumes (waveform FIFO, digital stream).  The most recent
 * "bulk_out_record_bytes" bytes per pipe are kept (16 MiB by default); older
 * ones are dropped.
 * @param board The board's handle.
 * @param pipe 0x02 or 0x06.
 * @param[out] data Receives the bytes; may be null to ask.
 * @param[in,out] pSize Room in data on entry, bytes stored on return (122
 *        and the size needed when data is too small).
 * @return 0; 2 no such board; 87 another pipe; 122 too little room. */
uint32_t MIRBAXSIM_ReadBulkOut(uint32_t board, uint32_t pipe, void *data, uint32_t *pSize);

/** Fault injection: the next transfers of the board (control, bulk or abort)
 * fail with a driver error.  A failed transfer never reaches the board: it is
 * not logged.  Driver queries (version, speed, pipe information) are not
 * transfers.
 * @param board The board's handle.
 * @param count Transfers to fail; 0 clears a pending fault; 0xFFFFFFFF fails
 *        every transfer until cleared.
 * @param error The driver error, e.g. 31 or 1167.
 * @return 0, or 2 no such board. */
uint32_t MIRBAXSIM_FailTransfers(uint32_t board, uint32_t count, uint32_t error);

/** As MIRBAXSIM_FailTransfers(), after letting some transfers pass: fault
 * sweeps fail step 1, 2, 3 ... of an operation.
 * @param board The board's handle.
 * @param skip Transfers to let pass first.
 * @param count Transfers to fail then (as MIRBAXSIM_FailTransfers()).
 * @param error The driver error.
 * @return 0, or 2 no such board. */
uint32_t MIRBAXSIM_FailTransfersAfter(uint32_t board, uint32_t skip, uint32_t count, uint32_t error);

/** The transfer log of the board, oldest first, one line each, lower-case
 * hex:
 *   - `C <type:2> <request:2> <value:4> <index:4> <length:4>[ <data>]`:
 *     a control transfer; the data stage as it crossed the bus (sent for
 *     writes, returned for reads), when there is one;
 *   - `B <endpoint:2> <requested:8> <transferred:8>`: a bulk transfer;
 *   - `A <endpoint:2>`: a pipe abort.
 *
 * A request the board refuses (a stall, 31) is logged without data; a
 * transfer that failed by fault injection or on an unplugged board is not
 * logged.  A bulk line is added when the transfer ends.
 * @param board The board's handle.
 * @param[out] text Receives the log, NUL-terminated; may be null to ask.
 * @param[in,out] pSize Room in text on entry; on return the bytes stored
 *        including the terminating NUL (122 and the size needed when text
 *        is too small).
 * @return 0; 2 no such board; 122 too little room. */
uint32_t MIRBAXSIM_GetLog(uint32_t board, char *text, uint32_t *pSize);
/** Empties the board's transfer log.
 * @param board The board's handle.
 * @return 0, or 2 no such board. */
uint32_t MIRBAXSIM_ClearLog(uint32_t board);

/** The message boxes the library has shown, one line each:
 * caption TAB text TAB type.
 * @param[out] text Receives the lines, NUL-terminated; may be null to ask.
 * @param[in,out] pSize As MIRBAXSIM_GetLog().
 * @return 0, or 122 too little room. */
uint32_t MIRBAXSIM_GetMessages(char *text, uint32_t *pSize);

/* ---- Counters (sim/counter_model.h tells what the board answers) ------------ */

/** Sets the count a counter reads now.
 * @param board The board's handle.
 * @param counter Counter, block * 3 + counter.
 * @param count The count.
 * @param step 0 holds it stable; otherwise the count changes by step after
 *        every read.
 * @return 0; 2 no such board; 87 a counter beyond the board. */
uint32_t MIRBAXSIM_SetCounter(uint32_t board, uint32_t counter, uint16_t count, int32_t step);

/** An edge on a counter gate.  While the gate wait is armed
 * (CTR_SetWaitGates), the board reports it on pipe 0x82 when `gate` is gate A
 * and on 0x86 when it is gate B: 2 bytes, the number of events of that gate
 * since arming.
 * @param board The board's handle.
 * @param gate The gate.
 * @return 0; 2 no such board; 87 a gate beyond the board. */
uint32_t MIRBAXSIM_TriggerGate(uint32_t board, uint32_t gate);

/** Waits until the board has answered more reads of all counters.
 * @param board The board's handle.
 * @param reads Reads to wait for.
 * @param timeoutMs 0 waits without limit.
 * @return 0; 2 no such board; 1460 the time ran out. */
uint32_t MIRBAXSIM_WaitForCounterReads(uint32_t board, uint32_t reads, uint32_t timeoutMs);

/** Waits until a host read is waiting for an event of a gate, one not
 * reported before.
 * @param board The board's handle.
 * @param gate 0 gate A (pipe 0x82), 1 gate B (pipe 0x86).
 * @param timeoutMs 0 waits without limit.
 * @return 0; 2 no such board; 87 another gate; 1460 the time ran out. */
uint32_t MIRBAXSIM_WaitForGateReader(uint32_t board, uint32_t gate, uint32_t timeoutMs);

/* ---- Analog output and the digital stream --------------------------------
 * See docs/analog-output.md for what each board kind does with the DAC
 * requests; "dac_fifo_paused" and "stream_out_limit" are among the options of
 * MIRBAXSIM_SetOption(). */

/** One word that reached the waveform FIFO (pipe 0x02), with the board's state
 * when it arrived. */
typedef struct MIRBAXSIM_DACFifoEntry {
  uint16_t Word;      /**< The sample word as sent: count and flag bits. */
  uint16_t Divisor;   /**< The clock divisor set then.                  */
  uint8_t Started;    /**< 1: the output had been started.              */
  uint8_t Interlock;  /**< 1: the interlock was on.                     */
  uint16_t Reserved;  /**< 0.                                           */
} MIRBAXSIM_DACFifoEntry;

/** Takes the FIFO words recorded since the last call, oldest first (the
 * newest 1000000 are kept).
 * @param board The board's handle.
 * @param[out] entries Receives the words; may be null to ask.
 * @param[in,out] pCount Room in entries on entry, entries stored on return
 *        (122 and the count needed when there is not room for all).
 * @return 0; 2 no such board; 122 too little room; 50 no waveform FIFO. */
uint32_t MIRBAXSIM_ReadDACFifo(uint32_t board, MIRBAXSIM_DACFifoEntry *entries, uint32_t *pCount);

/** The analog-output state of a board. */
typedef struct MIRBAXSIM_DACState {
  uint32_t RangeCode;          /**< The last range code written.                 */
  uint32_t Divisor;            /**< Waveform clock divisor of the 12 MHz clock.   */
  uint32_t Started;            /**< The waveform output runs.                     */
  uint32_t Interlock;          /**< The interlock is on.                          */
  uint32_t Prepares;           /**< Prepare requests so far.                      */
  uint32_t DataPointerResets;  /**< Data-pointer resets so far.                   */
  uint32_t SlowWaveSetup;      /**< Value of the last slow-waveform set-up (0: none). */
} MIRBAXSIM_DACState;

/** The analog-output state.
 * @param board The board's handle.
 * @param[out] pState Receives the state.
 * @return 0; 2 no such board; 50 no DACs. */
uint32_t MIRBAXSIM_GetDACState(uint32_t board, MIRBAXSIM_DACState *pState);

/** The state of a board's digital stream. */
typedef struct MIRBAXSIM_DigitalStreamState {
  uint32_t Direction;  /**< 0 never opened, 1 opened for writing, 2 for reading. */
  uint32_t Disables;   /**< Bit 0 write clock off, bit 1 read clock off.        */
  double WriteHz;      /**< The write clock the oscillator makes (0 = off).      */
  double ReadHz;       /**< The read clock the oscillator makes (0 = off).       */
} MIRBAXSIM_DigitalStreamState;

/** The digital stream's state.
 * @param board The board's handle.
 * @param[out] pState Receives the state.
 * @return 0; 2 no such board; 50 no digital stream. */
uint32_t MIRBAXSIM_GetDigitalStreamState(uint32_t board, MIRBAXSIM_DigitalStreamState *pState);

/** Takes the words the digital stream has received on pipe 0x02 since the
 * last call, oldest first (the newest 1000000 are kept).
 * @param board The board's handle.
 * @param[out] words Receives the words; may be null to ask.
 * @param[in,out] pCount As MIRBAXSIM_ReadDACFifo().
 * @return 0; 2 no such board; 122 too little room; 50 no digital stream. */
uint32_t MIRBAXSIM_ReadDigitalStream(uint32_t board, uint16_t *words, uint32_t *pCount);

#ifdef __cplusplus
}
#endif

#endif /* MIRBAX_SIM_H */
