/**
 * @file mirbax.h
 * @brief MIRBAX: host library for the USB data-acquisition boards
 * (digital I/O, 8254 counters, ADC, DAC, watchdog, EEPROM/flash).
 *
 * Every function returns an unsigned 32-bit Windows-style result code, 0 on
 * success (the MIRBAX_ERROR_* constants below), unless its comment in
 * `<mirbax_functions.h>` says it returns an index, a mask or a count.  The
 * functions that return an index or a count report their result code through
 * the thread's last error, set right before they return: `errno` on Linux,
 * GetLastError() on Windows.  Read it at once, on the same thread.
 *
 * Device index: 0..31 selects an entry of the library's device table.  The
 * special values diFirst, diOnly and diLoadAndOnly are resolved by the call;
 * diNone (and anything else from 32 up) is refused with 1413.
 *
 * Threads: any thread may call any function.  Calls that change one device's
 * state (open, close, start, stop) should be serialized by the application.
 *
 * Every function is exported under three names: `Name`, `_Name` (the same
 * entry point, C calling convention) and `VBName` (on Windows an entry point
 * of its own with the `__stdcall` convention, taking the same arguments; on
 * Linux another alias).  The functions are declared from the table
 * `<mirbax_functions.h>`, where each is documented.
 */

/**
 * @mainpage MIRBAX C API reference
 *
 * One header, `<mirbax.h>`, declares the 156 functions of the library; each
 * is documented where the table `<mirbax_functions.h>` declares it, grouped
 * by family:
 *
 *   - @ref mirbax_discovery, @ref mirbax_transfers, @ref mirbax_links,
 *     @ref mirbax_memory
 *   - @ref mirbax_dio, @ref mirbax_ctr, @ref mirbax_wdg
 *   - @ref mirbax_adc
 *   - @ref mirbax_dac
 *
 * Result codes: the MIRBAX_ERROR_* constants of mirbax.h, the codes every
 * device function can give (@ref mirbax_codes), and the text of each code in
 * mirbax_errors.h.  The simulated boards of `libmirbax-sim` are controlled
 * through mirbax_sim.h.
 *
 * Guides: docs/api-guide.md (worked examples of each family) and the family
 * documents beside it.
 */
#ifndef MIRBAX_H
#define MIRBAX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Device index values ---------------------------------------------- */
#define diNone        0xFFFFFFFFu /**< No device; returned on failure.          */
#define diFirst       0xFFFFFFFEu /**< The lowest linked entry.                 */
#define diOnly        0xFFFFFFFDu /**< The single linked entry (52 if several). */
#define diLoadAndOnly 0xFFFFFFFCu /**< Relink every board, then as diOnly.      */
#define MIRBAX_MAX_DEVICES 32u    /**< Entries of the device table (0..31).     */

/* ---- Result codes ------------------------------------------------------ */
#define MIRBAX_ERROR_SUCCESS                 0u    /**< Success.                          */
#define MIRBAX_ERROR_FILE_NOT_FOUND          2u    /**< No board linked there; nothing open. */
#define MIRBAX_ERROR_TOO_MANY_OPEN_FILES     4u    /**< Already streaming or acquiring.   */
#define MIRBAX_ERROR_INVALID_HANDLE          6u    /**< Nothing to close at that index.   */
#define MIRBAX_ERROR_NOT_ENOUGH_MEMORY       8u    /**< Out of memory, or a size too large. */
#define MIRBAX_ERROR_INVALID_DATA            13u   /**< Invalid data or value.            */
#define MIRBAX_ERROR_BAD_LENGTH              24u   /**< Size past an area or limit.       */
#define MIRBAX_ERROR_SEEK                    25u   /**< Address outside an area.          */
#define MIRBAX_ERROR_READ_FAULT              30u   /**< Short device descriptor at open.  */
#define MIRBAX_ERROR_GEN_FAILURE             31u   /**< Driver failed without a code.     */
#define MIRBAX_ERROR_HANDLE_EOF              38u   /**< Nothing running, or a short transfer. */
#define MIRBAX_ERROR_NOT_SUPPORTED           50u   /**< Not supported by board or firmware. */
#define MIRBAX_ERROR_DUP_NAME                52u   /**< Several boards matched.           */
#define MIRBAX_ERROR_INVALID_PARAMETER       87u   /**< Invalid argument.                 */
#define MIRBAX_ERROR_INSUFFICIENT_BUFFER     122u  /**< Buffer too small.                 */
#define MIRBAX_ERROR_INVALID_FLAG_NUMBER     186u  /**< A flag argument must be 0.        */
#define MIRBAX_ERROR_TIMEOUT                 1460u /**< Timed out.                        */
#define MIRBAX_ERROR_INVALID_ADDRESS         487u  /**< Index beyond the board.           */
#define MIRBAX_ERROR_OPERATION_ABORTED       995u  /**< A wait was ended.                 */
#define MIRBAX_ERROR_NOACCESS                998u  /**< Caller buffer not accessible.     */
#define MIRBAX_ERROR_NO_DATA_DETECTED        1104u /**< No new measurement.               */
#define MIRBAX_ERROR_POSSIBLE_DEADLOCK       1131u /**< End asked from its own callback:
                                                        it ends once the callback returns. */
#define MIRBAX_ERROR_DEVICE_NOT_CONNECTED    1167u /**< The board is not connected.       */
#define MIRBAX_ERROR_BAD_TOKEN_TYPE          1349u /**< Board lacks the feature.          */
#define MIRBAX_ERROR_INTERNAL_ERROR          1359u /**< Internal error, or an unreadable argument. */
#define MIRBAX_ERROR_INVALID_INDEX           1413u /**< Device index out of range.        */
#define MIRBAX_ERROR_DEVICE_REMOVED          1617u /**< Board gone; close the index.      */
#define MIRBAX_ERROR_INVALID_USER_BUFFER     1784u /**< Buffer size not allowed.          */

/* ---- Records ----------------------------------------------------------- */

#pragma pack(push, 1)
/** The capability record a board reports (15 bytes, little-endian).  Only the
 * first PNPSize bytes are valid; MIRBAX_QuerySimplePNPData() hands it out
 * from `Rev` on.  The meaning of the counts is the board's. */
typedef struct TPNPData {
  uint8_t PNPSize;          /**< Valid bytes of the record, this one included; 0 none. */
  uint16_t Rev;             /**< Record revision.                          */
  uint8_t nADCConfigBytes;  /**< ADC configuration bytes.                  */
  uint8_t nDIOControlBytes; /**< Digital control bytes.                    */
  uint8_t nDIOBytes;        /**< Digital I/O bytes.                        */
  uint8_t nCounterBlocks;   /**< 8254 counter blocks.                      */
  uint8_t nDACWords;        /**< DAC words.                                */
  uint8_t HasDeb;           /**< Non-zero: debounced inputs.               */
  uint8_t HasLatch;         /**< Non-zero: input latches.                  */
  uint8_t PWMTableMaxLen;   /**< Longest PWM table.                        */
  uint8_t MapTableMaxLen;   /**< Longest automap table.                    */
  uint8_t MapHighSrcBit;    /**< Highest automap source bit.               */
  uint8_t MapHighDstBit;    /**< Highest automap destination bit.          */
  uint8_t HasDIOWrite1;     /**< Non-zero: the board takes single-bit writes. */
} TPNPData;

/** One immediate DAC output of DACMultiDirect(): channel and count. */
typedef struct TDACEntry {
  uint16_t Channel; /**< DAC channel.  */
  uint16_t Value;   /**< Output count. */
} TDACEntry, *PDACEntry;
#pragma pack(pop)
/** @typedef PDACEntry
 * A pointer to a TDACEntry. */

/** Callback of a continuous acquisition (ADC_BulkContinuousCallbackStart()).
 * Runs on a library thread, one call at a time, while the acquisition goes
 * on.  Inside it, ADC_BulkContinuousEnd() on its board gives 1131 and a new
 * start on its board gives 4.
 * @param pBuf The samples (16-bit counts), lent for the duration of the call;
 *        null in the last call.
 * @param BufSize Bytes of valid data in pBuf; 0 in the last call.
 * @param Flags 2 the last call (end of the stream, no buffer); 4 the buffer
 *        was added to the pool because the callback fell behind (nothing is
 *        lost).
 * @param Context The value given at the start. */
typedef void (*PContCallback)(uint16_t *pBuf, uint32_t BufSize, uint32_t Flags, uint32_t Context);

/* ---- Functions ----------------------------------------------------------- */

#if defined(_WIN32)
#  define MIRBAX_CDECL __cdecl
#  define MIRBAX_STDCALL __stdcall
#else
#  define MIRBAX_CDECL
#  define MIRBAX_STDCALL
#endif

#define MIRBAX_DECL_NAME(name, params) uint32_t MIRBAX_CDECL name params;
#define MIRBAX_DECL_UNDERSCORE(name, params) uint32_t MIRBAX_CDECL _##name params;
#define MIRBAX_DECL_VB(name, params) uint32_t MIRBAX_STDCALL VB##name params;

#define MIRBAX_DECL_ALL(name, params) \
  MIRBAX_DECL_NAME(name, params) MIRBAX_DECL_UNDERSCORE(name, params) MIRBAX_DECL_VB(name, params)
#define MIRBAX_DECL_NO_VB(name, params) \
  MIRBAX_DECL_NAME(name, params) MIRBAX_DECL_UNDERSCORE(name, params)
#define MIRBAX_DECL_C_ONLY(name, params) MIRBAX_DECL_NAME(name, params)
#define MIRBAX_DECL_PNP(name, params) \
  MIRBAX_DECL_NAME(name, params) uint32_t MIRBAX_CDECL _MIRBAX_GetPNPData params; \
  MIRBAX_DECL_VB(name, params)

#define MIRBAX_FN(flavour, name, params) MIRBAX_DECL_##flavour(name, params)
#define MIRBAX_FN_ALIAS(name, target, params) MIRBAX_DECL_ALL(name, params)
#include "mirbax_functions.h"
#undef MIRBAX_FN
#undef MIRBAX_FN_ALIAS

#ifdef __cplusplus
}
#endif

#endif /* MIRBAX_H */
