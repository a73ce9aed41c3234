/**
 * @file mirbax_errors.h
 * @brief MIRBAX: the text of every result code the library returns.
 *
 *     #include <mirbax_errors.h>
 *     uint32_t result = DIO_Write8(0, 0, 0x55);
 *     const char *text = MIRBAX_ErrorText(result);
 *     printf("%u (%s)\n", result, text ? text : "system error");
 *
 * MIRBAX_ErrorText(code) gives a short lower-case text, MIRBAX_ErrorName(code)
 * the Windows name without its prefix ("DEVICE_REMOVED"); both give NULL for
 * a code that is not in the table (a system error passed on unchanged).
 * Both are inline here, so nothing is added to the library's exports.
 *
 * MIRBAX_ERROR_TABLE is the one list of codes, names and texts: the mirbax
 * tool prints from it and the Python package reads it from this file.  Keep
 * one entry per line, in the form X(code, NAME, "text").
 */
#ifndef MIRBAX_ERRORS_H
#define MIRBAX_ERRORS_H

#include <stddef.h>
#include <stdint.h>

/** The one list of result codes, names and texts: X(code, NAME, "text") for
 * each code the library returns, in ascending order.
 * @param X A macro taking (code, NAME, text). */
/* clang-format off */
#define MIRBAX_ERROR_TABLE(X) \
  X(0u,    SUCCESS,              "success") \
  X(1u,    INVALID_FUNCTION,     "the driver does not know the request") \
  X(2u,    FILE_NOT_FOUND,       "no board at that index, or nothing open there") \
  X(3u,    PATH_NOT_FOUND,       "path not found") \
  X(4u,    TOO_MANY_OPEN_FILES,  "a stream or acquisition is already running") \
  X(5u,    ACCESS_DENIED,        "access denied: the board is in use, or the udev rules are not installed") \
  X(6u,    INVALID_HANDLE,       "nothing to close at that index") \
  X(8u,    NOT_ENOUGH_MEMORY,    "out of memory") \
  X(13u,   INVALID_DATA,         "invalid data") \
  X(14u,   OUTOFMEMORY,          "more than the library can hold") \
  X(21u,   NOT_READY,            "not ready: the queue is full or the setup is incomplete; try again later") \
  X(24u,   BAD_LENGTH,           "size beyond the memory area or limit") \
  X(25u,   SEEK,                 "address outside the memory area") \
  X(30u,   READ_FAULT,           "short device descriptor") \
  X(31u,   GEN_FAILURE,          "the driver failed without saying why") \
  X(38u,   HANDLE_EOF,           "nothing running, or a short transfer") \
  X(50u,   NOT_SUPPORTED,        "not supported by this board or firmware") \
  X(52u,   DUP_NAME,             "more than one board matches") \
  X(87u,   INVALID_PARAMETER,    "invalid argument") \
  X(121u,  SEM_TIMEOUT,          "the board did not answer in time") \
  X(122u,  INSUFFICIENT_BUFFER,  "buffer too small") \
  X(126u,  MOD_NOT_FOUND,        "no calibration table of that name") \
  X(170u,  BUSY,                 "the board is in use by another program") \
  X(183u,  ALREADY_EXISTS,       "already started") \
  X(186u,  INVALID_FLAG_NUMBER,  "a flag argument must be 0") \
  X(232u,  NO_DATA,              "no data: the acquisition has ended or the wait timed out") \
  X(234u,  MORE_DATA,            "the board sent more data than asked for") \
  X(259u,  NO_MORE_ITEMS,        "the board has no such endpoint") \
  X(433u,  NO_SUCH_DEVICE,       "no such device") \
  X(487u,  INVALID_ADDRESS,      "index beyond what the board has") \
  X(995u,  OPERATION_ABORTED,    "the operation was aborted") \
  X(998u,  NOACCESS,             "a buffer could not be read or written") \
  X(1104u, NO_DATA_DETECTED,     "no new measurement yet") \
  X(1117u, IO_DEVICE,            "input/output error, or samples were overwritten before they were read") \
  X(1131u, POSSIBLE_DEADLOCK,    "ended from its own callback: it ends once the callback returns") \
  X(1167u, DEVICE_NOT_CONNECTED, "the board is not connected") \
  X(1168u, NOT_FOUND,            "the board does not know the request") \
  X(1349u, BAD_TOKEN_TYPE,       "the board lacks this feature") \
  X(1359u, INTERNAL_ERROR,       "internal error in the library") \
  X(1413u, INVALID_INDEX,        "device index out of range") \
  X(1460u, TIMEOUT,              "timed out") \
  X(1617u, DEVICE_REMOVED,       "the board has been removed; close the index and relink") \
  X(1784u, INVALID_USER_BUFFER,  "buffer size not allowed")
/* clang-format on */

#define MIRBAX_ERROR_TEXT_CASE_(code, name, text) \
  case code:                                      \
    return text;
#define MIRBAX_ERROR_NAME_CASE_(code, name, text) \
  case code:                                      \
    return #name;

/** The text of a result code.
 * @param code A result code.
 * @return A short lower-case text, or NULL for a code that is not in the
 *         table (a system error passed on unchanged). */
static inline const char *MIRBAX_ErrorText(uint32_t code) {
  switch (code) {
    MIRBAX_ERROR_TABLE(MIRBAX_ERROR_TEXT_CASE_)
    default:
      return NULL;
  }
}

/** The Windows name of a result code without its "ERROR_" prefix, such as
 * "DEVICE_REMOVED".
 * @param code A result code.
 * @return The name, or NULL for a code that is not in the table. */
static inline const char *MIRBAX_ErrorName(uint32_t code) {
  switch (code) {
    MIRBAX_ERROR_TABLE(MIRBAX_ERROR_NAME_CASE_)
    default:
      return NULL;
  }
}

#undef MIRBAX_ERROR_TEXT_CASE_
#undef MIRBAX_ERROR_NAME_CASE_

#endif /* MIRBAX_ERRORS_H */
