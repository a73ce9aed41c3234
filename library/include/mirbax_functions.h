/**
 * @file mirbax_functions.h
 * @brief The table of every function MIRBAX exports, each documented on its row.
 *
 * This one table drives the declarations of `<mirbax.h>`, the linker's export
 * list and the alias names, so the three can never drift apart.  Each row is
 *
 *     MIRBAX_FN(flavour, Name, (parameters))
 *     MIRBAX_FN_ALIAS(Name, Target, (parameters))   same entry point as Target
 *
 * and the comment in front of a row is that function's documentation: what it
 * does, each argument, what it returns.  `make docs` renders it with Doxygen
 * (build/docs/html/index.html); the build fails on a function or an argument
 * left undocumented.  Include `<mirbax.h>`, not this file.
 *
 * Every function returns an unsigned 32-bit value: a Windows-style result code
 * (0 = success) unless its comment says otherwise.  Flavours:
 *
 *   - `ALL`     Name, `_Name` and `VBName`
 *   - `NO_VB`   Name and `_Name`
 *   - `C_ONLY`  Name alone
 *   - `PNP`     Name, the underscore name `_MIRBAX_GetPNPData`, and `VBName`
 *
 * `Name` and `_Name` are one entry point.  On Linux the `VB` names are plain
 * aliases of that entry point too; the Windows DLL gives them entry points
 * of their own with the standard calling convention (`__stdcall`), generated
 * from this table.
 *
 * Conventions that hold for every device function:
 *   - DeviceIndex 0..31 selects an entry; diFirst, diOnly and diLoadAndOnly
 *     are resolved first; any other value from 32 up gives 1413.
 *   - Checks run in a fixed order (index and open, capability -> 1349,
 *     arguments) and nothing is sent to the board when one fails.
 *   - A null or unreadable caller pointer never crashes the library: it gives
 *     998 where a caller buffer is copied, 1359 elsewhere.
 *   - What is started on a board (acquisitions, outputs, monitors, streams)
 *     belongs to its link: a board unplugged gives 1617 until its index is
 *     closed, and a board linked into that index later starts idle; nothing
 *     of the earlier link reaches it.
 *   - Rates and durations passed by address come back as the value actually
 *     set.
 *
 * @section mirbax_codes Result codes every device function can give
 *
 * Besides the codes listed with each function, a function that names a
 * device can return:
 *   - 1413 `MIRBAX_ERROR_INVALID_INDEX`: an index from 32 up that is not
 *     diFirst, diOnly or diLoadAndOnly;
 *   - 2 `MIRBAX_ERROR_FILE_NOT_FOUND`: no board linked at that index (or
 *     diFirst / diOnly found none), or the link the call was working on was
 *     closed (MIRBAX_CloseDevice(), a relink) while the call ran;
 *   - 52 `MIRBAX_ERROR_DUP_NAME`: diOnly with more than one board linked;
 *   - 1617 `MIRBAX_ERROR_DEVICE_REMOVED`: the board has gone; every call on
 *     the index gives it until MIRBAX_CloseDevice();
 *   - 30 `MIRBAX_ERROR_READ_FAULT`: the device descriptor read at the first
 *     use of the entry came back short;
 *   - a transfer's failure: a driver error that shows the board has gone
 *     becomes 1617; any other passes on, such as 31 (the driver gave no
 *     code, or the board refused the request), 121 (time-out), 995
 *     (aborted);
 *   - on a board bound to the CyUSB driver, a control read (what the
 *     functions that ask the board for a value send) passes the driver's
 *     own code on and marks nothing: 1167 `MIRBAX_ERROR_DEVICE_NOT_CONNECTED`
 *     when the board has been unplugged (the next write or bulk transfer
 *     gives 1617 and marks it removed), 6 `MIRBAX_ERROR_INVALID_HANDLE`
 *     when the link the read went out on was closed or replaced meanwhile
 *     (MIRBAX_CloseDevice(), a relink).  Treat both as 1617: the board, or
 *     the link, the call was working on has gone;
 *   - 998 `MIRBAX_ERROR_NOACCESS`: a caller buffer the library copies cannot
 *     be read or written;
 *   - 1359 `MIRBAX_ERROR_INTERNAL_ERROR`: any other failure inside the call,
 *     such as an unreadable argument passed by address.
 *
 * The texts of all codes are in `<mirbax_errors.h>`.
 */

/** @defgroup mirbax_discovery Device layer: discovery and identification
 *  Finding the boards, naming them and telling them apart.
 *  @{ */

/** Links newly attached boards into free entries and opens every linked entry.
 * @return A bit mask (not a result code): bit i set when entry i holds a
 *         board and opens.  Entries without a board or removed give a clear
 *         bit; a failure part-way returns the bits found so far. */
MIRBAX_FN(ALL, GetDevices, (void))
/** The product ID, product name, digital bytes and counter blocks of a board.
 * Links the attached boards first when the entry holds none.  Outputs already
 * stored stay stored when a later step fails.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pPID USB product ID; may be null.
 * @param[in,out] pNameSize Room in `pName` in bytes on entry, the name's
 *        length in characters (without NUL) on return; 0 for a model the
 *        library does not know.  May be null: no name is read.
 * @param[out] pName The product name (Latin-1), min(length + 1, room) bytes;
 *        holds the terminating NUL only when the room exceeds the length.
 *        May be null.
 * @param[out] pDIOBytes Digital I/O bytes (8 lines each); may be null.
 * @param[out] pCounters 8254 counter blocks (3 counters each); may be null.
 * @return 0; 38 the board's device descriptor came back short; 87 a room
 *         of 32767 bytes or more; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, QueryDeviceInfo, (uint32_t DeviceIndex, uint32_t *pPID, uint32_t *pNameSize, char *pName, uint32_t *pDIOBytes, uint32_t *pCounters))
/** Resolves a device index without opening the device: diFirst is the lowest
 * linked entry, diOnly the single one, diLoadAndOnly relinks every board
 * first, then resolves as diOnly.
 * @param DeviceIndex The index to resolve.
 * @return The resolved entry 0-31, or diNone.  The result code (0, 2 none
 *         linked, 52 several with diOnly, 1413 out of range) is left as the
 *         thread's last error: `errno` on Linux, GetLastError() on Windows. */
MIRBAX_FN(ALL, ResolveDeviceIndex, (uint32_t DeviceIndex))
/** Forgets boards that went away (clears the removal mark of entries without a
 * link) and asks every linked board of a known model for its name, so that a
 * board that has gone since is marked removed.
 * @return Always 0. */
MIRBAX_FN(ALL, ClearDevices, (void))
/** Finds the board with a serial number.
 * @param SerialNumber The 64-bit serial number; 0 and all ones never match.
 * @return The lowest entry whose serial number reads and matches, or diNone. */
MIRBAX_FN(ALL, GetDeviceBySerialNumber, (uint64_t SerialNumber))
/** Finds the board whose first custom EEPROM byte (custom address 0) is Data.
 * @param Data The byte to match.
 * @return The lowest matching entry, or diNone.  Last error (`errno` on
 *         Linux): 0 one match, 52 several (the lowest is returned), 2 none. */
MIRBAX_FN(ALL, GetDeviceByEEPROMByte, (uint8_t Data))
/** Finds the board whose custom EEPROM area holds the given bytes.
 * @param StartAddress Custom-area address of the first byte (0-255).
 * @param DataSize Bytes to compare, at most 256; 0 gives
 *        ResolveDeviceIndex(diFirst).
 * @param[in] pData The DataSize bytes to match.
 * @return The lowest matching entry, or diNone.  Last error: 0 one match,
 *         52 several, 2 none, 24 DataSize above 256, 1359 pData unreadable. */
MIRBAX_FN(ALL, GetDeviceByEEPROMData, (uint32_t StartAddress, uint32_t DataSize, const void *pData))
/** Reads the board's 64-bit serial number (EEPROM 0x1DF8, little-endian).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pSerialNumber The serial number; all ones when none is
 *        programmed (a stored 0 reads as all ones too).
 * @return 0; 50 no serial number programmed (all ones stored); 31 a short
 *         read; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, GetDeviceSerialNumber, (uint32_t DeviceIndex, uint64_t *pSerialNumber))
/** Copies the first bytes of the serial number, little-endian.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pIIDSize Room in pIID; min(room, 8) bytes are copied.  Not
 *        written.
 * @param[out] pIID Receives the bytes.
 * @return 0, or what GetDeviceSerialNumber() gives (50 none programmed). */
MIRBAX_FN(ALL, GetDeviceUniqueStr, (uint32_t DeviceIndex, uint32_t *pIIDSize, void *pIID))
/** Lists the pipes (endpoints) of a WinUSB board.  A board without a driver
 * path returns 0 and writes nothing.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] PipeCount Room in pPipeData (elements) on entry, the
 *        interface's endpoint count on return (0 when the query fails).
 * @param[out] pPipeData One element per pipe, up to the room: pipe ID +
 *        256 * pipe type (0 control, 1 isochronous, 2 bulk, 3 interrupt).
 * @return 0; 50 a CyUSB board; or a @ref mirbax_codes "common code". */
MIRBAX_FN(C_ONLY, GetPipes, (uint32_t DeviceIndex, uint32_t *PipeCount, uint32_t *pPipeData))
/** The calling thread's driver handle for the device (the WinUSB interface
 * handle, or the thread's CyUSB file handle, opened now if it had none).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pData The handle as a 32-bit value; 0xFFFFFFFF for a board
 *        without a driver path.
 * @return 0, or a @ref mirbax_codes "common code". */
MIRBAX_FN(C_ONLY, GetDeviceHandle, (uint32_t DeviceIndex, uint32_t *pData))

/** @} */

/** @defgroup mirbax_transfers Device layer: transfers
 *  Raw vendor requests and bulk transfers, for requests the library has no
 *  function for.
 *  @{ */

/** Vendor control read (request type 0xC0) on endpoint 0.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Request Vendor request code.
 * @param Value Request value (wValue).
 * @param Index Request index (wIndex).
 * @param[in,out] DataSize Bytes wanted on entry, bytes received on return
 *        (written on success only).
 * @param[out] pData Buffer of DataSize bytes; bytes past the received count
 *        are left as they were.
 * @return 0, or a @ref mirbax_codes "common code" (a request the board
 *         refuses gives 31). */
MIRBAX_FN(ALL, GenericVendorRead, (uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index, uint32_t *DataSize, void *pData))
/** Vendor control write (request type 0x40) on endpoint 0.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Request Vendor request code.
 * @param Value Request value (wValue).
 * @param Index Request index (wIndex).
 * @param DataSize Bytes of the data stage; 0 sends no data stage.
 * @param[in] pData The data; may be null when DataSize is 0.
 * @return 0, or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, GenericVendorWrite, (uint32_t DeviceIndex, uint8_t Request, uint16_t Value, uint16_t Index, uint32_t DataSize, const void *pData))
/** Bulk read from pipe PipeID | 0x80; blocks until the transfer completes,
 * is aborted (MIRBAX_AbortPipe()) or the board goes away.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param PipeID Endpoint number; bit 7 is forced on.
 * @param[out] pData Buffer of DataSize bytes.
 * @param DataSize Bytes to read.
 * @param[out] BytesRead Bytes received, at most DataSize.
 * @return 0; 87 the board has no such pipe (the driver's refusal, passed
 *         on); or a @ref mirbax_codes "common code" (998 a buffer the
 *         driver cannot fill). */
MIRBAX_FN(C_ONLY, AWU_GenericBulkIn, (uint32_t DeviceIndex, uint32_t PipeID, void *pData, uint32_t DataSize, uint32_t *BytesRead))
/** Bulk write to pipe PipeID & 0x7F.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param PipeID Endpoint number; bit 7 is forced off.
 * @param[in] pData The DataSize bytes to send.
 * @param DataSize Bytes to write.
 * @param[out] BytesWritten Bytes the board took.
 * @return 0; 87 the board has no such pipe (the driver's refusal, passed
 *         on); or a @ref mirbax_codes "common code" (998 a buffer the
 *         driver cannot read). */
MIRBAX_FN(C_ONLY, AWU_GenericBulkOut, (uint32_t DeviceIndex, uint32_t PipeID, const void *pData, uint32_t DataSize, uint32_t *BytesWritten))
/** Aborts the pending transfers of a pipe: a bulk transfer waiting on it ends
 * with a failure.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param PipeID Endpoint address, bit 7 set for IN (e.g. 0x86).
 * @return 0; 87 the board has no such pipe (the driver's refusal, passed
 *         on); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_AbortPipe, (uint32_t DeviceIndex, uint8_t PipeID))

/** @} */

/** @defgroup mirbax_links Device layer: links
 *  Selecting, closing and relinking boards.
 *  @{ */

/** A board-choosing dialog on the original platform; not available here.
 * Touches nothing.
 * @param NumPIDs Number of product IDs in pPIDs (not used).
 * @param[in] pPIDs Product IDs to offer (not used).
 * @param[in] CaptionStr Dialog caption (not used).
 * @param[in] FindMultiPromptStr Prompt for several boards (not used).
 * @param[in] Find1PromptStr Prompt for one board (not used).
 * @param[in] NoFindPromptStr Prompt for no board (not used).
 * @param[out] SelectedDeviceIndex The chosen index (not written).
 * @return Always 50. */
MIRBAX_FN(ALL, SelectDeviceViaUI, (uint32_t NumPIDs, const uint32_t *pPIDs, const char *CaptionStr, const char *FindMultiPromptStr, const char *Find1PromptStr, const char *NoFindPromptStr, uint32_t *SelectedDeviceIndex))
/** Drops the link of an entry: closes its driver handles and clears its
 * removal mark, so the entry is free for the next linking pass.  Stops no
 * worker: end acquisitions, outputs and monitors first.  Safe from any
 * thread, also from inside a continuous-acquisition callback.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 6 the entry holds neither a board nor a removal mark; 1413,
 *         2, 52 as in @ref mirbax_codes "the common codes"; 31 releasing a
 *         handle failed (the link is dropped all the same). */
MIRBAX_FN(ALL, MIRBAX_CloseDevice, (uint32_t DeviceIndex))
/** Closes every entry (removal marks included) and links the attached boards
 * again from entry 0, in discovery order.
 * @return Always 0. */
MIRBAX_FN(ALL, MIRBAX_ReloadDeviceLinks, (void))

/** @} */

/** @defgroup mirbax_memory Device layer: board memory and maintenance
 *  The custom EEPROM area, the flash, the defaults table, the global tick,
 *  stream housekeeping, the firmware loader and the debug entry points.
 *  @{ */

/** Reads the custom EEPROM area (256 bytes, custom addresses 0-255, EEPROM
 * 0x1E00-0x1EFF).  The range is checked before the index is resolved.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param StartAddress Custom address of the first byte, 0-255.
 * @param[in,out] DataSize Bytes wanted on entry (at most 256 - StartAddress),
 *        bytes received on return.
 * @param[out] Data Buffer of DataSize bytes.
 * @return 0; 25 StartAddress from 256 up; 24 the range runs past the area;
 *         or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CustomEEPROMRead, (uint32_t DeviceIndex, uint32_t StartAddress, uint32_t *DataSize, void *Data))
/** Writes the custom EEPROM area in blocks of 32 bytes, stopping at the first
 * failing block (blocks written before it stay written).  The whole buffer is
 * copied before the first block; 0 bytes sends one write without data.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param StartAddress Custom address of the first byte, 0-255.
 * @param DataSize Bytes to write, at most 256 - StartAddress.
 * @param[in] Data The bytes.
 * @return 0; 25 StartAddress from 256 up; 24 the range runs past the area;
 *         998 Data unreadable (nothing written); or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CustomEEPROMWrite, (uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, const void *Data))
/** Reads the board's 2 MiB flash in blocks of 4096 bytes.  A block that comes
 * back short ends the read with success.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param StartAddress Byte address, 0 to 0x1FFFFF.
 * @param[in,out] DataSize Bytes wanted on entry (an odd count is cut to
 *        even); on return the total of bytes read (on a failure, the bytes of
 *        the blocks before it).
 * @param[out] Data Buffer of DataSize bytes.
 * @return 0; 1349 no flash; 25 StartAddress from 0x200000 up; 24 the range
 *         runs past the flash; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_FlashRead, (uint32_t DeviceIndex, uint32_t StartAddress, uint32_t *DataSize, void *Data))
/** Writes the flash in blocks of 4096 bytes.  Programming only clears bits:
 * erase the sectors first (MIRBAX_FlashEraseSector()).  The whole buffer is
 * copied before the first block; a failing block ends the write.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param StartAddress Byte address, 0 to 0x1FFFFF.
 * @param DataSize Bytes to write; an odd count is cut to even.
 * @param[in] Data The bytes.
 * @return 0; 1349 no flash; 25 StartAddress from 0x200000 up; 24 the range
 *         runs past the flash; 998 Data unreadable (nothing written); or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_FlashWrite, (uint32_t DeviceIndex, uint32_t StartAddress, uint32_t DataSize, const void *Data))
/** Erases one 64 KiB flash sector (its bytes read 0xFF afterwards).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Sector Sector number, 0 to the board's sector count - 1 (32 sectors
 *        on the boards with flash); sector s starts at byte s * 65536.
 * @return 0; 1349 no flash; 25 a negative sector or one past the last; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_FlashEraseSector, (uint32_t DeviceIndex, int32_t Sector))
/** Not available: does nothing.
 * @param DeviceIndex Board (not used).
 * @param[in] FirmBuf Firmware image (not used).
 * @param BufLen Bytes in FirmBuf (not used).
 * @return Always 50.  Use MIRBAX_UploadD15LoFirmwaresByPID(). */
MIRBAX_FN(NO_VB, MIRBAX_UploadFirmware, (uint32_t DeviceIndex, const void *FirmBuf, uint32_t BufLen))
/** Loads firmware into every board waiting for it (the loader class), each
 * with the Intel-hex image the script names for its product ID: holds the
 * controller's CPU in reset, writes each data record into its RAM, lets it
 * run.  Boards that cannot be loaded (ID not hex, no image, open or reset
 * failure) are told to the user as a message (standard error on Linux) and
 * skipped.  The device table is not touched.
 * @param[in] pFirmScript NUL-terminated text, one `PID=path` line per
 *        product ID (hex ID, reduced to 15 bits; the last line for an ID
 *        wins); empty lines and lines starting with ";" are skipped.
 * @return The number of boards loaded (not a result code).  Last error
 *         (`errno` on Linux): 0, or 1359 when the run ended early (an
 *         unreadable or null script), with the count so far. */
MIRBAX_FN(ALL, MIRBAX_UploadD15LoFirmwaresByPID, (const char *pFirmScript))
/** Not available: does nothing.
 * @param DeviceIndex Board (not used).
 * @param SampleIndex Sample index (not used).
 * @param Buf Sample value (not used).
 * @return Always 50. */
MIRBAX_FN(ALL, MIRBAX_OfflineWrite1, (uint32_t DeviceIndex, uint32_t SampleIndex, uint16_t Buf))
/** Not available: does nothing.
 * @param DeviceIndex Board (not used).
 * @param SampleIndex Sample index (not used).
 * @param[out] pBuf Sample value (not written).
 * @return Always 50. */
MIRBAX_FN(ALL, MIRBAX_OfflineRead1, (uint32_t DeviceIndex, uint32_t SampleIndex, uint16_t *pBuf))
/** Clears the board's FIFO of streamed data.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param TimeMethod 0 at once, 1 at the next block, 5 abort streaming and
 *        clear, 86 clear and wait.
 * @return 0; 1349 the board has no FIFO to clear; 87 any other TimeMethod
 *         (nothing sent); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_ClearFIFO, (uint32_t DeviceIndex, uint32_t TimeMethod))
/** Reads the board's 4-byte stream status word.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] Status The status word, little-endian; bytes the board does
 *        not send read as 0.  Its meaning is the board's.
 * @return 0; 1349 the board has no stream status; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_GetStreamStatus, (uint32_t DeviceIndex, uint32_t *Status))
/** Sets the transfer block of the next streamed acquisition or digital stream;
 * nothing is sent.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockSize Bytes for ADC acquisition, 16-bit words for the digital
 *        stream; 1 to 0x1F00000.  Raised to the board's floor, then to a
 *        multiple of 512 (ADC) or 256 (digital stream).
 * @return 0; 1349 neither ADC bulk inputs nor a digital stream; 87 BlockSize
 *         0 or above 0x1F00000; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_SetStreamingBlockSize, (uint32_t DeviceIndex, uint32_t BlockSize))
/** Resets the board's USB controller: holds its CPU in reset, then lets it
 * run again (the second write only when the first succeeds).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0, or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_ResetChip, (uint32_t DeviceIndex))
/** Copies the capability record the board reported when it was opened
 * (TPNPData from `Rev` on, without its size byte).  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pPNPData Receives min(room, record length) bytes.
 * @param[in,out] pPNPDataBytes Room in pPNPData on entry; the record's
 *        length (PNPSize - 1, at most 14) on return; 0 when the board sent
 *        no record.
 * @return 0; 50 older firmware; 998 pPNPData not writable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(PNP, MIRBAX_QuerySimplePNPData, (uint32_t DeviceIndex, void *pPNPData, uint32_t *pPNPDataBytes))
/** Saves the board's current settings as its power-on defaults.  Newer
 * firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 50 older firmware; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_SaveStateAsDefaults, (uint32_t DeviceIndex))
/** Restores the board's factory defaults.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 50 older firmware; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_RestoreFactoryDefaults, (uint32_t DeviceIndex))
/** Writes the board's defaults table (its content is the board's).  Newer
 * firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pDefTable The table.
 * @param[in] pDefTableBytes Its size in bytes, at most 1024; not written.
 * @return 0; 50 older firmware; 24 more than 1024 bytes; 998 pDefTable
 *         unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_SetDefaultsTable, (uint32_t DeviceIndex, const void *pDefTable, uint32_t *pDefTableBytes))
/** Reads the board's defaults table.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] pDefTable Buffer; receives what the board sent (left as it
 *        was when the read fails).
 * @param[in,out] pDefTableBytes Room on entry (at most 1024), bytes received
 *        on return.
 * @return 0; 50 older firmware; 24 room above 1024; 998 pDefTable not
 *         accessible; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_GetDefaultsTable, (uint32_t DeviceIndex, void *pDefTable, uint32_t *pDefTableBytes))
/** Sets the board's global tick: the 12 MHz processor clock divided by a
 * 16-bit divisor.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] pHz Wanted rate in Hz on entry, the rate set on return:
 *        12 MHz / divisor, at least 183.108 Hz (the largest divisor); 0 turns
 *        the tick off and stays 0; above 24 MHz gives 12 MHz.
 * @return 0; 50 older firmware; 87 a negative, infinite or not-a-number rate
 *         (nothing sent, `*pHz` unchanged); or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, MIRBAX_SetGlobalTickRate, (uint32_t DeviceIndex, double *pHz))
/** Debug entry: links the boards waiting for firmware, then reads the
 * caller's buffer; sends nothing.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param VR Vendor request (not sent).
 * @param VI Request index (not sent).
 * @param[in] pData Buffer of DataSize bytes, read.
 * @param DataSize Bytes in pData.
 * @return 50 on a CyUSB board; 998 pData unreadable; 1349 any other board;
 *         or a @ref mirbax_codes "common code". */
MIRBAX_FN(C_ONLY, DEB_BufTest, (uint32_t DeviceIndex, uint8_t VR, uint32_t VI, const void *pData, uint32_t DataSize))
/** Debug entry: resolves and opens the device, then does nothing.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param TargetInterface Interface number (not used).
 * @return 50, or a @ref mirbax_codes "common code". */
MIRBAX_FN(C_ONLY, DEB_SetInterface, (uint32_t DeviceIndex, uint16_t TargetInterface))
/** Debug entry: not available.
 * @param DeviceIndex Board (not used).
 * @return Always 50. */
MIRBAX_FN(C_ONLY, DEB_BulkIn, (uint32_t DeviceIndex))
/** Debug entry: AWU_GenericBulkOut() without a count returned.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param TargetPipe Endpoint number; bit 7 is forced off.
 * @param[in] pBuf The BufLen bytes to send.
 * @param BufLen Bytes to write.
 * @return As AWU_GenericBulkOut(). */
MIRBAX_FN(C_ONLY, DEB_BulkOut, (uint32_t DeviceIndex, uint32_t TargetPipe, const void *pBuf, uint32_t BufLen))

/** @} */

/** @defgroup mirbax_dac Analog output
 *  Immediate DAC writes, ranges, channel calibration, waveform output.
 *
 *  Boards feed their DACs one of four ways: immediate only; a waveform FIFO
 *  filled by a library worker thread (bulk pipe 0x02); through the digital
 *  stream; or a slow-waveform pipe (0x06).  The waveform functions serve the
 *  last three the same way.  While a waveform output is open or closing,
 *  immediate writes and load-and-process calls give 4.
 *  @{ */

/** Sets one DAC channel at once.  On a board fed through the digital stream
 * the value goes out as a two-sample stream and the channel is not sent.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Channel DAC channel, below the board's DAC count.
 * @param Value Output count.
 * @return 0; 1349 no DACs; 4 a waveform output is open or closing; 487
 *         Channel beyond the board; 38 (through the digital stream) the
 *         board took nothing more; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACDirect, (uint32_t DeviceIndex, uint16_t Channel, uint16_t Value))
/** Sets several DAC channels in one request (a channel named twice keeps the
 * later value).  On a board fed through the digital stream only the last
 * entry is output.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pDACData DACDataCount entries of channel and count.
 * @param DACDataCount Entries in pDACData; 0 succeeds without a request.
 * @return 0; 1349 no DACs; 4 a waveform output is open or closing; 487 a
 *         channel beyond the board; 998 pDACData unreadable; 38 (through
 *         the digital stream) the board took nothing more; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACMultiDirect, (uint32_t DeviceIndex, const TDACEntry *pDACData, uint32_t DACDataCount))
/** Selects the output range of the board's DACs.  A board fed through the
 * digital stream applies the range it reports itself and ignores RangeCode.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param RangeCode Range code; its meaning is the board's.
 * @return 0; 1349 the board has no selectable range; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACSetBoardRange, (uint32_t DeviceIndex, uint32_t RangeCode))
/** Stores a channel's calibration table (65536 counts) in the board's flash,
 * erasing the channel's two sectors first.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Channel DAC channel, below the board's DAC count.
 * @param[in] CalFileName A text file of at least 65536 integer lines (entry
 *        i: the count output when i is asked; `$` or `0x` for hex), or
 *        ":1TO1:" / ":NONE:" (exactly so) for the identity table.
 * @return 0; 1349 no flash or no channel calibration; 487 Channel beyond the
 *         board; 2, 3, 5 or 31 the file cannot be opened or read; 14 no
 *         memory for it; 38 fewer than 65536 values; 13 a line that is no
 *         integer (nothing erased for these three); or the flash erase's or
 *         write's code (@ref mirbax_codes "common codes"). */
MIRBAX_FN(ALL, DACSetChannelCal, (uint32_t DeviceIndex, uint32_t Channel, const char *CalFileName))
/** Opens the waveform output at a sample clock.  Waveform-FIFO boards prepare
 * the FIFO and start the worker thread; digital-stream boards open the
 * digital stream for writing; slow-waveform boards set the board tick.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] ClockHz Wanted sample rate in Hz on entry, the rate obtained
 *        on return (waveform FIFO: 12 MHz / a 16-bit divisor, at least
 *        183.108 Hz).
 * @return 0; 1349 no waveform output; 4 an output is open or closing, or the
 *         digital stream is open; 87 a negative or non-finite rate on a
 *         slow-waveform board; 1359 a rate with no divisor (0, 24 MHz or
 *         more, negative, not finite), the output stays closed; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputOpen, (uint32_t DeviceIndex, double *ClockHz))
/** Another name of DACOutputOpen(), the same entry point.
 * @copydetails DACOutputOpen */
MIRBAX_FN_ALIAS(DACOutputOpenNoClear, DACOutputOpen, (uint32_t DeviceIndex, double *ClockHz))
/** Not available: does nothing, whatever the index.
 * @param DeviceIndex Board (not used).
 * @return Always 50.  End an output with DACOutputClose(). */
MIRBAX_FN(ALL, DACOutputAbort, (uint32_t DeviceIndex))
/** Closes the waveform output after everything queued has been sent, the last
 * sample marked as the end of the waveform (the word 0xE000 when nothing is
 * left to mark).  Returns once the worker has ended.  A digital-stream board
 * closes its digital stream.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param bWait Not used: the call always waits.
 * @return 0; 1349 no waveform output; 2 no output open; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputClose, (uint32_t DeviceIndex, uint32_t bWait))
/** As DACOutputClose(), without the end-of-waveform mark: the board keeps
 * playing what it holds.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param bWait Not used: the call always waits.
 * @return 0; 1349 no waveform output; 2 no output open; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputCloseNoEnd, (uint32_t DeviceIndex, uint32_t bWait))
/** Sets the channels per point (samples per point) of the open output.
 * Nothing is sent.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param NewCount Channels per point: 1 to 8 on a waveform-FIFO board, 1 to
 *        the DAC count on a slow-waveform board, 1 through the digital stream.
 * @return 0; 1349 no waveform output; 2 no output open; 87 NewCount 0; 14
 *         above the maximum; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputSetCount, (uint32_t DeviceIndex, uint32_t NewCount))
/** Queues a frame of points.  On a waveform-FIFO board each sample keeps its
 * low 12 bits, the last channel of each point and the last sample of the
 * frame are flagged, and whole 8192-byte buffers go to the worker; the
 * caller does not wait for the board.  The other boards send the frame as
 * DACOutputFrameRaw() does.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param FramePoints Points in the frame, 1 to 6400.
 * @param[in] FrameData FramePoints * channels-per-point samples, channel 0
 *        of each point first.
 * @return 0; 1349 no waveform output; 2 no output open; 87 FramePoints 0;
 *         14 above 6400; 21 more than 32 buffers queued (nothing queued; try
 *         again later); 38 (through the digital stream or the slow-waveform
 *         pipe) the board took nothing more; 998 FrameData unreadable; or a
 *         @ref mirbax_codes "common code".  A failure through the digital
 *         stream closes it. */
MIRBAX_FN(ALL, DACOutputFrame, (uint32_t DeviceIndex, uint32_t FramePoints, const uint16_t *FrameData))
/** Sends or queues a frame unchanged (no masking, no flag bits): through the
 * digital stream or to the slow-waveform pipe on the caller's thread, or
 * queued as DACOutputFrame() on a waveform-FIFO board.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param FramePoints Points in the frame, at least 1 (at most 6400 on a
 *        waveform-FIFO board).
 * @param[in] FrameData The samples (one word per point through the digital
 *        stream, channels-per-point words otherwise).
 * @return 0; 1349 no waveform output; 2 no output open; 87 FramePoints 0;
 *         14 too many points; 21 queue full; 38 the board took nothing
 *         more; 998 FrameData unreadable; or a
 *         @ref mirbax_codes "common code".  A failure through the digital
 *         stream closes it. */
MIRBAX_FN(ALL, DACOutputFrameRaw, (uint32_t DeviceIndex, uint32_t FramePoints, const uint16_t *FrameData))
/** Not available: does nothing, whatever the index.
 * @param DeviceIndex Board (not used).
 * @return Always 50. */
MIRBAX_FN(ALL, DACOutputStatus, (uint32_t DeviceIndex))
/** Starts playing the queued waveform on a waveform-FIFO board.  The worker
 * starts it by itself once 163,840 bytes have been sent.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 not a waveform-FIFO board; 2 no output open; 183 already
 *         started (nothing sent); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputStart, (uint32_t DeviceIndex))
/** Sets or clears the output interlock of a waveform-FIFO board.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param bInterlock Non-zero sets it, 0 clears it.
 * @return 0; 1349 not a waveform-FIFO board; 2 no output open; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputSetInterlock, (uint32_t DeviceIndex, uint32_t bInterlock))
/** Sets the sample clock, open output or not (rules of DACOutputOpen()).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] ClockHz Wanted rate in Hz on entry, the rate obtained on
 *        return.
 * @return 0; 1349 no waveform output; 87 or 1359 a rate the board cannot
 *         make (as DACOutputOpen()); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputSetClock, (uint32_t DeviceIndex, double *ClockHz))
/** Loads a whole waveform at a sample clock in one call, without an open
 * output or a worker: a waveform-FIFO board keeps it in its memory (not
 * started); the other boards play it as it is sent and are closed again.
 * Samples go unchanged.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] ClockHz Wanted rate in Hz on entry, the rate obtained on
 *        return.
 * @param Samples Number of 16-bit samples: at most 131071 on a waveform-FIFO
 *        board; at least 1 on the others.
 * @param[in] pSampleData The samples.
 * @return 0; 1349 no waveform output; 4 an output or the digital stream is
 *         open; 87 no samples on a board that plays as it sends; 14 too many
 *         samples (nothing sent); 1359 a rate with no divisor; 38 (through
 *         the digital stream or the slow-waveform pipe) the board took
 *         nothing more; 998 pSampleData unreadable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACOutputLoadProcess, (uint32_t DeviceIndex, double *ClockHz, uint32_t Samples, const uint16_t *pSampleData))
/** DACOutputLoadProcess(), then, on a waveform-FIFO board, starts the output.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] ClockHz Wanted rate in Hz on entry, the rate obtained on
 *        return.
 * @param Samples Number of 16-bit samples (limits as DACOutputLoadProcess()).
 * @param[in] pSampleData The samples.
 * @return As DACOutputLoadProcess() (38 included), or the start request's
 *         code. */
MIRBAX_FN(ALL, DACOutputProcess, (uint32_t DeviceIndex, double *ClockHz, uint32_t Samples, const uint16_t *pSampleData))
/** Writes the DAC range-limit block in the board's EEPROM (0x1D00: a 1, then
 * the 32 bytes).  No capability is tested.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pData 32 bytes of limits; their meaning is the board's.
 * @return 0; 998 pData unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DAC_CSA_SetRangeLimits, (uint32_t DeviceIndex, const void *pData))
/** Marks the DAC range limits cleared (writes 0 to EEPROM 0x1D00).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0, or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DAC_CSA_ClearRangeLimits, (uint32_t DeviceIndex))
/** Sets all DACs and all digital outputs in one request.  The digital output
 * mirror is not updated.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pDACCounts One count per DAC channel, channel 0 first.
 * @param[in] pDIOData One byte per digital I/O byte.
 * @return 0; 1349 no digital I/O, no DACs, or DACs fed through the digital
 *         stream; 1359 a buffer unreadable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DACDIO_WriteAll, (uint32_t DeviceIndex, const uint16_t *pDACCounts, const void *pDIOData))

/** @} */

/** @defgroup mirbax_adc Analog input
 *  The ADC configuration block, scans, bulk, continuous and ring
 *  acquisition, calibration and fast scans.
 *
 *  The configuration block (20 or 21 bytes; 2 on the board whose inputs
 *  travel in its digital stream) lives in the board: bytes 0-15 range codes
 *  (bits 0-2: 0 = 0-10 V, 1 = +-10 V, 2 = 0-5 V, 3 = +-5 V, 4 = 0-2 V,
 *  5 = +-2 V, 6 = 0-1 V, 7 = +-1 V; bit 3 differential), 16 calibration mode,
 *  17 start mode, 18 scan limits (low nibbles), 19 oversample, 20 scan limits
 *  (high nibbles).  One acquisition or scan runs at a time per board: while a
 *  bulk or continuous acquisition runs, scans and another start give 4.
 *  Result arrays of the scans are indexed by channel number.
 *  @{ */

/** Reads the board's configuration block.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pConfigBuf Receives the block.
 * @param[in,out] ConfigBufSize Room in pConfigBuf on entry; the block's
 *        length on return (also when the room is too small).
 * @return 0; 1349 no configuration block; 122 room below the block's length;
 *         87 pConfigBuf null; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetConfig, (uint32_t DeviceIndex, void *pConfigBuf, uint32_t *ConfigBufSize))
/** Writes the board's whole configuration block.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pConfigBuf The block; its first block-length bytes are sent.
 * @param[in,out] ConfigBufSize Bytes in pConfigBuf on entry; the block's
 *        length on return.
 * @return 0; 1349 no configuration block; 122 fewer bytes than the block
 *         holds; 87 pConfigBuf null; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_SetConfig, (uint32_t DeviceIndex, const void *pConfigBuf, uint32_t *ConfigBufSize))
/** Sets the range code of every range group (read-modify-write of the block;
 * on the digital-stream board the two codes are written as the block).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pGainCodes One range code 0-7 per range group (16; 2 on the
 *        digital-stream board).
 * @param bDifferential Non-zero: differential inputs (bit 3 set).
 * @return 0; 1349 no range bytes; 87 pGainCodes null; 13 a code above 7
 *         (nothing sent); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_RangeAll, (uint32_t DeviceIndex, const uint8_t *pGainCodes, int32_t bDifferential))
/** Sets the range code of one range group (read-modify-write of the block).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param ADChannel Range group (range byte), not input channel: 0-15 (0-1 on
 *        the digital-stream board); on 64-channel and multiplexer boards a
 *        group serves 4 or 8 inputs.
 * @param GainCode Range code 0-7.
 * @param bDifferential Non-zero: differential input.
 * @return 0; 1349 no range bytes; 487 ADChannel beyond the range bytes; 87
 *         GainCode above 7; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_Range1, (uint32_t DeviceIndex, uint32_t ADChannel, uint8_t GainCode, int32_t bDifferential))
/** Sets the start mode and the calibration mode (block bytes 17 and 16).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param TriggerMode Start-mode bits: 1 counter-started, 2 external trigger,
 *        4 a start converts the whole scan; other bits pass through.
 * @param CalMode 0 normal; 1 / 3 low / high reference, unipolar; 5 / 7 low /
 *        high reference, bipolar.
 * @return 0; 1349 no bulk inputs; 87 another CalMode; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_ADMode, (uint32_t DeviceIndex, uint8_t TriggerMode, uint8_t CalMode))
/** Sets the channels a scan converts, StartChannel to EndChannel inclusive.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param StartChannel First input channel.
 * @param EndChannel Last input channel, from StartChannel to the board's
 *        input count - 1.
 * @return 0; 1349 no bulk inputs; 87 limits out of order or beyond the
 *         board; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_SetScanLimits, (uint32_t DeviceIndex, uint32_t StartChannel, uint32_t EndChannel))
/** Sets the oversample: each channel is converted Oversample + 1 times per
 * scan.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Oversample Extra conversions per channel, 0-255.
 * @return 0; 1349 no bulk inputs; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_SetOversample, (uint32_t DeviceIndex, uint8_t Oversample))
/** Tells whether the board supports hardware calibration tables.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0 supported; 50 not supported; 1349 no bulk inputs; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_QueryCal, (uint32_t DeviceIndex))
/** Loads the board's two calibration tables (bipolar and unipolar); the
 * board's configuration block is restored afterwards.  As
 * ADC_SetCalAndSave() without a saved copy.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] CalFileName ":AUTO:" (calibrate against the board's
 *        references), ":NORM:" (nominal correction), ":1TO1:" or ":NONE:"
 *        (identity), or a calibration file (one or two tables of 65536
 *        little-endian 16-bit entries).
 * @return As ADC_SetCalAndSave(). */
MIRBAX_FN(ALL, ADC_SetCal, (uint32_t DeviceIndex, const char *CalFileName))
/** Loads the board's calibration tables and writes the tables loaded to a
 * file.  The board must not be acquiring.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] CalFileName The source, as for ADC_SetCal().
 * @param[in] SaveCalFileName File to create with the tables loaded (bipolar
 *        then unipolar), or null.
 * @return 0; 1349 no bulk inputs; 50 no calibration support; 126 a name
 *         starting with ":" that is none of the four; 13 a reference reading
 *         out of bounds; 38 a file shorter than one table; 2, 3, 5, 112 or
 *         31 a file cannot be opened, read or written; the failing table
 *         transfer's or scan's code; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_SetCalAndSave, (uint32_t DeviceIndex, const char *CalFileName, const char *SaveCalFileName))
/** ADC_SetConfig() when a block is given, then ADC_SetCal() when a name is.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pConfigBuf Configuration block, or null to leave it.
 * @param[in,out] ConfigBufSize As ADC_SetConfig(); with 0 the block is
 *        left.
 * @param[in] CalFileName As ADC_SetCal(), or null.
 * @return 0, or the first failure of the two calls. */
MIRBAX_FN(ALL, ADC_Initialize, (uint32_t DeviceIndex, const void *pConfigBuf, uint32_t *ConfigBufSize, const char *CalFileName))
/** Not available: does nothing, whatever the index.
 * @param DeviceIndex Board (not used).
 * @return Always 50. */
MIRBAX_FN(ALL, ADC_Start, (uint32_t DeviceIndex))
/** Not available: does nothing, whatever the index.
 * @param DeviceIndex Board (not used).
 * @return Always 50. */
MIRBAX_FN(ALL, ADC_Stop, (uint32_t DeviceIndex))
/** Starts a background acquisition of one block of samples into the caller's
 * buffer, converted as the configuration block says; returns at once.
 * Follow it with ADC_BulkPoll().
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BufSize Bytes to acquire, two per sample: an even number up to
 *        0x7FFFFFFE; 0 completes at once.
 * @param[out] pBuf Buffer of BufSize bytes; must stay valid until
 *        ADC_BulkPoll() reports the end.  An unwritable buffer ends the
 *        acquisition with 998.
 * @return 0; 1349 no streaming inputs; 87 BufSize odd or above 0x7FFFFFFE
 *         (nothing sent); 4 an acquisition is running; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_BulkAcquire, (uint32_t DeviceIndex, uint32_t BufSize, void *pBuf))
/** Progress of the last ADC_BulkAcquire().
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] BytesLeft Bytes still to come; 0 once complete.  Not written
 *        when the acquisition ended with a failure.
 * @return 0 running or complete; 995 aborted; the failed transfer's code;
 *         1349 no streaming inputs; 2 no acquisition started; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_BulkPoll, (uint32_t DeviceIndex, uint32_t *BytesLeft))
/** Ends the running ADC_BulkAcquire(): a read waiting for data is cancelled
 * (pipe 0x86 is aborted) and the call returns once the acquisition has
 * ended, so ADC_BulkPoll() then reports 995 and a new ADC_BulkAcquire() may
 * start.  The board is not told to stop.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; the ended acquisition's status when it has ended already; 1349
 *         no streaming inputs; 2 no acquisition started; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(C_ONLY, ADC_BulkAbort, (uint32_t DeviceIndex))
/** Not available: does nothing, whatever the index.
 * @param DeviceIndex Board (not used).
 * @param BulkMode Mode (not used).
 * @return Always 50. */
MIRBAX_FN(ALL, ADC_BulkMode, (uint32_t DeviceIndex, uint32_t BulkMode))
/** Starts a continuous acquisition paced by the configuration block.  The
 * samples arrive in buffers, in arrival order, at pCallback, or, when it is
 * null, through ADC_GetBuf().  The acquisition never waits for the consumer:
 * when no buffer is free the pool grows (flag 4), so nothing is lost.
 * The callback runs on a library thread, one call at a time; the last call
 * has flags 2 and no buffer.  End it with ADC_BulkContinuousEnd().
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BufSize Bytes per buffer: a non-zero multiple of 512.
 * @param BaseBufCount Buffers in the pool at the start (BufSize *
 *        BaseBufCount at most 1 GiB).
 * @param Context Passed back to every callback call.
 * @param pCallback The callback, or null.
 * @return 0; 1349 no streaming inputs; 1784 BufSize 0 or not a multiple of
 *         512; 8 the pool would exceed 1 GiB; 4 an acquisition is running
 *         (also for a start from inside a callback of the same board; of two
 *         starts at once, one wins); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_BulkContinuousCallbackStart, (uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount, uint32_t Context, PContCallback pCallback))
/** As ADC_BulkContinuousCallbackStart(), paced by counter block 0 at a rate
 * (counters 1 and 2, two chained divisors of the counters' clock).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BufSize Bytes per buffer: a non-zero multiple of 512.
 * @param BaseBufCount Buffers in the pool at the start.
 * @param Context Passed back to every callback call.
 * @param pCallback The callback, or null.
 * @param[in,out] Hz Wanted conversion rate in Hz on entry, the rate obtained
 *        on return (the nearest two divisors make; the digital-stream
 *        board always runs at 1 MHz).
 * @return As ADC_BulkContinuousCallbackStart(); also 13 a rate the counters
 *         cannot make (0 or below, not finite, or below clock / 65535^2),
 *         nothing started. */
MIRBAX_FN(ALL, ADC_BulkContinuousCallbackStartClocked, (uint32_t DeviceIndex, uint32_t BufSize, uint32_t BaseBufCount, uint32_t Context, PContCallback pCallback, double *Hz))
/** Starts a continuous acquisition into a ring, read in volts with
 * ADC_ReadData().  End it with ADC_BulkContinuousEnd().
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param RingBufferSize Ring size in bytes, rounded down to a multiple of
 *        512; 4096 to 1 GiB.
 * @param PacketsPerBlock 512-byte packets per transfer block, at most the
 *        ring's packets; 0 picks about an eighth of the ring.
 * @return 0; 1349 no streaming inputs; 1784 ring below 4096 bytes or block
 *         larger than the ring; 8 ring above 1 GiB; 4 an acquisition is
 *         running; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_BulkContinuousRingStart, (uint32_t DeviceIndex, uint32_t RingBufferSize, uint32_t PacketsPerBlock))
/** Stops the continuous or ring acquisition, waits for its threads and frees
 * its buffers and ring.  Nothing acquired before the end is dropped: the
 * callback still gets every queued buffer, then what the board still held,
 * then the end-stream call, and the end returns after that (a slow callback
 * delays it).  On a board that has gone it still frees everything.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pIOStatus The stream's transfer failure, 0 if none; may be
 *        null.
 * @return 0; 38 no acquisition runs; 1131 called from inside the
 *         acquisition's own callback (it ends once the callback returns);
 *         1349 no streaming inputs; 1617 the board had gone (the acquisition
 *         is ended all the same); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_BulkContinuousEnd, (uint32_t DeviceIndex, uint32_t *pIOStatus))
/** Counts the pool's buffers of a running continuous acquisition by state.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] Blanks Buffers free for the acquisition.
 * @param[out] Accessings Buffers lent (to the callback or ADC_GetBuf()) or
 *        being added.
 * @param[out] GotDatas Buffers filled and queued.
 * @return 0; 1349 no bulk inputs; 38 no acquisition runs; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(C_ONLY, ADC_BulkContinuousDebug, (uint32_t DeviceIndex, uint32_t *Blanks, uint32_t *Accessings, uint32_t *GotDatas))
/** Starts one software-started conversion; the reading is not returned.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Channel Channel sent with the start.
 * @param[out] pBuf Receives 0.
 * @return 0; 1349 no bulk inputs; 4 an acquisition is running; 998 pBuf not
 *         writable (nothing sent); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetImmediate, (uint32_t DeviceIndex, uint32_t Channel, uint16_t *pBuf))
/** Reads one software-started scan in counts: per channel the mean of its
 * conversions after the first (rounded, ties to even).  At most 1024
 * samples per scan: the oversample is lowered to fit, and the board keeps
 * that oversample.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf Indexed by channel number: element Ch holds channel Ch,
 *        for the channels of the scan limits only (256 elements always
 *        suffice).
 * @return 0; 1349 no analog inputs; 4 an acquisition is running; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetScan, (uint32_t DeviceIndex, uint16_t *pBuf))
/** As ADC_GetScan(), in volts under each channel's range (boards with
 * immediate inputs only: 0-5 V, times the board's scale factor).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf Volts indexed by channel number.
 * @return 0; 1349 no analog inputs; 4 an acquisition is running; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetScanV, (uint32_t DeviceIndex, double *pBuf))
/** Reads one scan started by the board's hardware start; after TimeoutMS
 * without one the library starts it itself.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf Counts indexed by channel number; left untouched on 1460.
 * @param TimeoutMS Milliseconds to wait for the hardware start; 0 or below
 *        is 1.
 * @return 0; 1460 the library had to start the scan; 1349 no analog inputs;
 *         4 an acquisition is running; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetTrigScan, (uint32_t DeviceIndex, uint16_t *pBuf, int32_t TimeoutMS))
/** As ADC_GetTrigScan(), in volts (without the immediate boards' scale
 * factor); the values are stored also on 1460.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf Volts indexed by channel number.
 * @param TimeoutMS Milliseconds to wait for the hardware start; 0 or below
 *        is 1.
 * @return 0; 1460 the library had to start the scan; 1349 no analog inputs;
 *         4 an acquisition is running; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetTrigScanV, (uint32_t DeviceIndex, double *pBuf, int32_t TimeoutMS))
/** Reads one scan in volts and returns one channel of it.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param ChannelIndex Input channel, below the board's input count.
 * @param[out] pBuf The channel's volts; a NaN when the channel lies outside
 *        the scan limits.
 * @return 0; 1349 no analog inputs; 1413 ChannelIndex beyond the board; 4 an
 *         acquisition is running; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetChannelV, (uint32_t DeviceIndex, uint32_t ChannelIndex, double *pBuf))
/** Reads a calibration reference in volts (mean of 255 conversions on channel
 * 0 under its range); the board's block is restored afterwards.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param CalRefIndex 0 the low reference, 1 the high reference.
 * @param[out] pRef The reference in volts.
 * @return 0; 1349 no bulk inputs; 1413 another CalRefIndex; 4 an acquisition
 *         is running; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetCalRefV, (uint32_t DeviceIndex, uint32_t CalRefIndex, double *pRef))
/** Hands out the next filled buffer of a continuous acquisition started
 * without a callback, in arrival order.  The buffer stays lent until the
 * next call (which gives it back) or ADC_BulkContinuousEnd().
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pData The buffer's samples; null when none is handed out.
 * @param[out] BufSize Bytes in the buffer; 0 when none is handed out.
 * @param pReserved Not used; pass null.
 * @param Timeout Seconds to wait; 0 does not wait, INFINITY waits without
 *        limit.
 * @return 0; 232 no buffer in time, or the acquisition has ended; 50 no
 *         acquisition runs; 87 Timeout NaN; 1349 no streaming inputs; 998
 *         pData or BufSize not writable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetBuf, (uint32_t DeviceIndex, uint16_t **pData, uint32_t *BufSize, void *pReserved, double Timeout))
/** Takes whole scans from the ring of ADC_BulkContinuousRingStart() and
 * converts them to volts (per channel the mean of all its conversions).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pConfigBuf The configuration block the ring runs with (scan
 *        limits, oversample and ranges are taken from it, not from the board).
 * @param[in,out] ScansToRead Scans wanted on entry, scans delivered on return.
 * @param[out] pData Volts, scan after scan, channel after channel from the
 *        start channel (digital-stream board: 3 values per scan, the two
 *        inputs and a 32-bit count).
 * @param Timeout Seconds.  0: what is waiting, no wait.  Above 0: waits up
 *        to Timeout for the scans wanted, delivers what came.  Below 0: all
 *        or nothing, waiting up to -Timeout.  INFINITY: no limit.
 * @return 0 (at least one scan, or none wanted); 1460 no scan in time
 *         (ScansToRead 0); 1117 the ring overran: overwritten samples are
 *         dropped and the next read resumes at the oldest whole scan; 87
 *         Timeout NaN, a scan larger than the ring, or an all-or-nothing read
 *         the ring cannot hold; 50 no ring acquisition runs; 1349 no
 *         streaming inputs; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_ReadData, (uint32_t DeviceIndex, const void *pConfigBuf, uint32_t *ScansToRead, double *pData, double Timeout))
/** Configures, calibrates and starts a ring acquisition in one call: writes
 * the block, loads the calibration (a board without calibration support
 * starts anyway), starts the ring and, when the block's start mode is
 * counter-started, counter block 0 at the given rate.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pConfigBuf The configuration block.
 * @param[in,out] ConfigBufSize Bytes in pConfigBuf; the block's length on
 *        return when too small.
 * @param[in] CalFileName As ADC_SetCal(), or null for none.
 * @param[in,out] pCounterHz Conversion-start rate in Hz for a counter-started
 *        block, the rate obtained on return (1 MHz on the digital-stream
 *        board); may be null otherwise.
 * @param RingBufferSize As ADC_BulkContinuousRingStart().
 * @param PacketsPerBlock As ADC_BulkContinuousRingStart().
 * @return 0; 1349 no streaming inputs or no block; 122 ConfigBufSize below
 *         the block's length; 87 pConfigBuf null; or the first failing
 *         step's code (nothing started after it): CTR_StartOutputFreq()
 *         (counter block 0 stopped for a counter-started block),
 *         ADC_SetConfig(), ADC_SetCal() (its 50 is not a failure),
 *         ADC_BulkContinuousRingStart(). */
MIRBAX_FN(ALL, ADC_FullStartRing, (uint32_t DeviceIndex, const void *pConfigBuf, uint32_t *ConfigBufSize, const char *CalFileName, double *pCounterHz, uint32_t RingBufferSize, uint32_t PacketsPerBlock))
/** Prepares the FastIT scan: saves the board's block and writes a scan of
 * channels 0 to min(inputs, 64) - 1, counter-started, oversample at least 3.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no bulk inputs; the failing write's code (the saved block
 *         is written back); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_InitFastITScanV, (uint32_t DeviceIndex))
/** Writes back the block ADC_InitFastITScanV() saved.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no bulk inputs; 122 never initialised; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_ResetFastITScanV, (uint32_t DeviceIndex))
/** Sets the channels of the FastIT scan to 0 .. NewChannels - 1.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param NewChannels Channel count; at most the board's inputs are used.
 * @return 0; 1349 no bulk inputs; 21 not initialised; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_SetFastITScanVChannels, (uint32_t DeviceIndex, uint32_t NewChannels))
/** Reads one FastIT scan in volts: starts it through counter 2 of block 0,
 * waits up to 1 s.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf Volts indexed by channel number.
 * @return 0; 1349 no bulk inputs; 21 not initialised; 4 an acquisition is
 *         running; 1460 not complete within 1 s; 38 samples missing; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_GetFastITScanV, (uint32_t DeviceIndex, double *pBuf))
/** ADC_InitFastITScanV(), ADC_GetFastITScanV() and ADC_ResetFastITScanV() in
 * one call; the board keeps its block whatever happens.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf Volts indexed by channel number.
 * @return 0, or the first failure of the three. */
MIRBAX_FN(ALL, ADC_GetITScanV, (uint32_t DeviceIndex, double *pBuf))
/** Prepares the CSA fast scan: saves the board's block and writes it
 * counter-started with oversample at least 1, keeping the scan limits.
 * The counter that starts it is the application's to run.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no bulk inputs; the failing write's code (the saved block
 *         is written back); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_CSA_InitFastScanV, (uint32_t DeviceIndex))
/** Another name of ADC_CSA_InitFastScanV(), the same entry point.
 * @copydetails ADC_CSA_InitFastScanV */
MIRBAX_FN_ALIAS(ADC_InitFastScanV, ADC_CSA_InitFastScanV, (uint32_t DeviceIndex))
/** Writes back the block ADC_CSA_InitFastScanV() saved.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no bulk inputs; 122 never initialised; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_CSA_ResetFastScanV, (uint32_t DeviceIndex))
/** Another name of ADC_CSA_ResetFastScanV(), the same entry point.
 * @copydetails ADC_CSA_ResetFastScanV */
MIRBAX_FN_ALIAS(ADC_ResetFastScanV, ADC_CSA_ResetFastScanV, (uint32_t DeviceIndex))
/** Reads one CSA fast scan in volts (each channel's first conversion
 * discarded), waiting up to 1 s for the board's counter to start it.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf Volts indexed by channel number.
 * @return 0; 1349 no bulk inputs; 21 not initialised; 4 an acquisition is
 *         running; 1460 not complete within 1 s; 38 samples missing; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_CSA_GetFastScanV, (uint32_t DeviceIndex, double *pBuf))
/** Another name of ADC_CSA_GetFastScanV(), the same entry point.
 * @copydetails ADC_CSA_GetFastScanV */
MIRBAX_FN_ALIAS(ADC_GetFastScanV, ADC_CSA_GetFastScanV, (uint32_t DeviceIndex, double *pBuf))
/** Reads one software-started scan and returns every conversion.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pBuf (end - start + 1) * (oversample + 1) counts, channel by
 *        channel, each channel's conversions in order; at most 1024.
 * @return 0; 1349 no analog inputs; 4 an acquisition is running; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, ADC_CSA_GetScanOversamples, (uint32_t DeviceIndex, uint16_t *pBuf))

/** @} */

/** @defgroup mirbax_dio Digital I/O
 *  Configuration and immediate I/O of the digital lines, the digital stream,
 *  and the extensions (SPI, automap, PWM, latches, debounce, synchronization).
 *
 *  Line i is bit i mod 8 of byte i div 8.  Writes keep an output mirror in
 *  the library: a whole-port write always sends every byte, and a failed
 *  write leaves the mirror holding the new value.  Masks are packed the same
 *  way: the direction mask has one bit per direction-control bit of the
 *  board, the tristate mask one per tristate-control bit.
 *  @{ */

/** Configures the digital lines: output data, direction mask, tristate flag.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Tristate Tristate flag, sent as a signed byte (its meaning is the
 *        board's).
 * @param[in] pOutMask Direction mask (bit set: output group).
 * @param[in] pData One output byte per digital byte; copied to the mirror.
 * @return 0; 1349 no digital I/O; 87 a pointer null; 1359 a buffer
 *         unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Configure, (uint32_t DeviceIndex, uint8_t Tristate, const void *pOutMask, const void *pData))
/** Configures the digital lines with a tristate mask.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pOutMask Direction mask.
 * @param[in] pData One output byte per digital byte; copied to the mirror.
 * @param[in] pTristateMask Tristate mask (bit set: lines float).
 * @return 0; 1349 no digital I/O or no tristate control; 87 a pointer null;
 *         1359 a buffer unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_ConfigureEx, (uint32_t DeviceIndex, const void *pOutMask, const void *pData, const void *pTristateMask))
/** Reads back the direction and tristate masks from the board.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pOutMask Receives the direction mask.
 * @param[out] pTristateMask Receives the tristate mask.
 * @return 0; 1349 no tristate control; 87 a pointer null; or a
 *         @ref mirbax_codes "common code" (the buffers' bytes are then
 *         unspecified). */
MIRBAX_FN(ALL, DIO_ConfigurationQuery, (uint32_t DeviceIndex, void *pOutMask, void *pTristateMask))
/** Changes chosen bits of the configuration: a 1 in a mask applies the
 * matching bit of its value.  Every pointer may be null: a value without its
 * mask applies all its bits; a mask without its value applies default values
 * (directions 0, data 1, tristates 0); with neither, directions and data are
 * left and every tristate bit is set to 0.  The data values as built (not
 * merged with the old mirror) become the output mirror.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pOuts Direction values, or null (all 0).
 * @param[in] pOutsMask Direction bits to change, or null.
 * @param[in] pData Output data, one byte per digital byte, or null (all 1).
 * @param[in] pDataMask Data bits to change, or null.
 * @param[in] pTristates Tristate values, or null (all 0).
 * @param[in] pTristatesMask Tristate bits to change, or null (all).
 * @return 0; 1349 no digital I/O or no tristate control; 1359 a buffer
 *         unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_ConfigureMasked, (uint32_t DeviceIndex, const void *pOuts, const void *pOutsMask, const void *pData, const void *pDataMask, const void *pTristates, const void *pTristatesMask))
/** Sets or clears one output line (a single-bit request where the board
 * takes one, else the whole mirror).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BitIndex Line number, below 8 * digital bytes.
 * @param Data 0 clears the line, any other value sets it.
 * @return 0; 1349 no digital I/O; 487 BitIndex beyond the board; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Write1, (uint32_t DeviceIndex, uint32_t BitIndex, uint8_t Data))
/** Sets one output byte (8 lines).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param ByteIndex Digital byte, below the board's digital bytes.
 * @param Data The byte.
 * @return 0; 1349 no digital I/O; 487 ByteIndex beyond the board; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Write8, (uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t Data))
/** Sets all output bytes.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pData One byte per digital byte.
 * @return 0; 1349 no digital I/O; 1359 pData unreadable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_WriteAll, (uint32_t DeviceIndex, const void *pData))
/** Reads one line.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BitIndex Line number, below 8 * digital bytes.
 * @param[out] Buffer Receives 0 or 1; left alone when the read fails.
 * @return 0; 1349 no digital I/O; 487 BitIndex beyond the board; 1359
 *         Buffer not writable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Read1, (uint32_t DeviceIndex, uint32_t BitIndex, uint8_t *Buffer))
/** Reads one byte of lines.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param ByteIndex Digital byte, below the board's digital bytes.
 * @param[out] Buffer Receives the byte; left alone when the read fails.
 * @return 0; 1349 no digital I/O; 487 ByteIndex beyond the board; 1359
 *         Buffer not writable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Read8, (uint32_t DeviceIndex, uint32_t ByteIndex, uint8_t *Buffer))
/** Reads all lines.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pData Receives one byte per digital byte.
 * @return 0; 1349 no digital I/O; 1359 pData not writable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_ReadAll, (uint32_t DeviceIndex, void *pData))
/** Opens the digital stream in one direction.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param bIsRead Non-zero: board to host; 0: host to board.
 * @return 0; 1349 no digital stream; 4 already open; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_StreamOpen, (uint32_t DeviceIndex, uint32_t bIsRead))
/** Sets the read and write clocks of the digital stream (programmable
 * oscillator, 1039 Hz to about 40 MHz); an open stream is not needed.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] ReadClockHz Wanted read clock in Hz (0 turns it off), the
 *        clock produced on return.
 * @param[in,out] WriteClockHz Wanted write clock in Hz (0 turns it off), the
 *        clock produced on return.
 * @return 0; 1349 no digital stream; 1359 a negative or non-finite rate
 *         (nothing sent); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_StreamSetClocks, (uint32_t DeviceIndex, double *ReadClockHz, double *WriteClockHz))
/** Closes the digital stream; nothing is sent to the board.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no digital stream; 2 not open; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_StreamClose, (uint32_t DeviceIndex))
/** Moves a frame of 16-bit words through the open digital stream, in blocks
 * of the streaming block size, on the caller's thread.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param FramePoints Words in the frame, at least 1.
 * @param[in,out] pFrameData The words: the source when writing, the
 *        destination when reading.
 * @param[out] BytesTransferred Bytes moved (set to 0 first); a short last
 *        block shows here without an error.
 * @return 0; 1349 no digital stream; 2 not open; 87 FramePoints 0; 38 a
 *         full block moved short; 998 pFrameData not accessible; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_StreamFrame, (uint32_t DeviceIndex, uint32_t FramePoints, uint16_t *pFrameData, uint32_t *BytesTransferred))
/** Writes one register of a device on the board's SPI port.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Address SPI device address.
 * @param Reg Register.
 * @param Value Value to write.
 * @return 0; 1349 no SPI port; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_SPI_Write, (uint32_t DeviceIndex, uint8_t Address, uint8_t Reg, uint8_t Value))
/** Reads one register of a device on the board's SPI port.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param Address SPI device address.
 * @param Reg Register.
 * @param[out] pValue Receives the value.
 * @return 0; 1349 no SPI port; 1359 pValue not writable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_SPI_Read, (uint32_t DeviceIndex, uint8_t Address, uint8_t Reg, uint8_t *pValue))
/** Clears the board's automap table.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 50 older firmware; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Automap_ClearTable, (uint32_t DeviceIndex))
/** Writes the board's automap table (2-byte entries; their meaning is the
 * board's).  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pMapTable The table.
 * @param[in,out] pMapTableBytes Its size in bytes, at most 64; an odd size
 *        is cut to even and written back.
 * @return 0; 50 older firmware; 24 more than 64 bytes; 998 pMapTable
 *         unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Automap_SetTable, (uint32_t DeviceIndex, const void *pMapTable, uint32_t *pMapTableBytes))
/** Adds one entry to the board's automap table.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pMapEntry The 16-bit entry.
 * @return 0; 50 older firmware; 998 pMapEntry unreadable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Automap_AddEntry, (uint32_t DeviceIndex, const uint16_t *pMapEntry))
/** Not available: does nothing, whatever the index.
 * @param DeviceIndex Board (not used).
 * @param[in] pDivisor Divisor (not used).
 * @return Always 50. */
MIRBAX_FN(ALL, DIO_Automap_SetTickDivisor, (uint32_t DeviceIndex, const uint8_t *pDivisor))
/** Starts pulse-width-modulated outputs from a table of up to 8 two-byte
 * entries (their meaning is the board's).  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pPWMTable The table.
 * @param[in,out] pPWMTableBytes Its size in bytes, at most 16; an odd size
 *        is cut to even and written back.
 * @return 0; 50 older firmware; 24 more than 16 bytes; 998 pPWMTable
 *         unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_PWM_Start, (uint32_t DeviceIndex, const void *pPWMTable, uint32_t *pPWMTableBytes))
/** Sets the divisor of the input latches.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pDivisor The divisor byte.
 * @return 0; 50 older firmware; 998 pDivisor unreadable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Latch_SetDivisor, (uint32_t DeviceIndex, const uint8_t *pDivisor))
/** Clears the input latches (reads them and drops what they held).  Newer
 * firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 50 older firmware; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Latch_Reset, (uint32_t DeviceIndex))
/** Reads the input latches, which clears them on the board.  Newer firmware
 * only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pLowLatches Receives the low latches, one byte per digital
 *        byte (as many as there is room for).
 * @param[out] pHighLatches Receives the high latches, likewise.
 * @param[out] pNoLatches Receives the unlatched bytes, likewise.
 * @param[in,out] pLatchesBytes Room in each buffer on entry, the board's
 *        digital bytes on return.
 * @return 0; 50 older firmware; 13 the board sent too little (buffers left
 *         alone); 998 a buffer not accessible (checked before the read);
 *         or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Latch_Read, (uint32_t DeviceIndex, void *pLowLatches, void *pHighLatches, void *pNoLatches, uint32_t *pLatchesBytes))
/** Writes the board's debounce table (its format is the board's).  Newer
 * firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pDebTable The table.
 * @param[in] pDebTableBytes Its size in bytes, at most 1024.
 * @return 0; 50 older firmware; 24 more than 1024 bytes; 998 pDebTable
 *         unreadable; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Deb_SetConfig, (uint32_t DeviceIndex, const void *pDebTable, uint32_t *pDebTableBytes))
/** Reads the debounced inputs.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pDebData Receives one byte per digital byte.
 * @return 0; 50 older firmware; 998 pDebData not accessible; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_Deb_ReadAll, (uint32_t DeviceIndex, void *pDebData))
/** Sets the board's synchronization: a base rate from a 3000 Hz clock and
 * three durations A, B, C in ticks of 1/3 ms (at most 255 ticks each).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in,out] BaseRateHz Wanted base rate in Hz, the rate set on return:
 *        3000 / divisor (divisor 1-255); below 11.74 Hz the synchronization
 *        is off and all four values become 0.
 * @param[in,out] DurAms Duration A in ms, the duration set on return.
 * @param[in,out] DurBms Duration B in ms, likewise.
 * @param[in,out] DurCms Duration C in ms, likewise.
 * @return 0; 1349 no synchronization; 87 a negative or NaN duration or a NaN
 *         rate (nothing sent or written); or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_CSA_DoSync, (uint32_t DeviceIndex, double *BaseRateHz, double *DurAms, double *DurBms, double *DurCms))
/** Sets the debounce count of the digital inputs.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param DebounceCounts Debounce count (low 16 bits sent).
 * @return 0; 1349 no digital I/O or no debounce; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_CSA_DebounceSet, (uint32_t DeviceIndex, uint32_t DebounceCounts))
/** Reads the debounce data: two bytes per digital byte, as the board sends
 * them.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pData Receives 2 * digital bytes.
 * @return 0; 1349 no digital I/O or no debounce; 1359 pData not writable;
 *         or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_CSA_DebounceReadAll, (uint32_t DeviceIndex, void *pData))
/** Fills a buffer with successive readings of all digital bytes, as many
 * whole readings as fit.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pData Receives the readings back to back.
 * @param[in,out] pDataBytes Room in pData on entry, bytes stored on return
 *        (0 on failure before the first read).
 * @return 0; 1349 no digital I/O; the failing read's code (the readings
 *         before it are kept); 1359 pData not writable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, DIO_CSA_ReadAllString, (uint32_t DeviceIndex, void *pData, uint32_t *pDataBytes))

/** @} */

/** @defgroup mirbax_ctr Counters
 *  The boards' 8254 counter/timer chips (counter blocks of three 16-bit
 *  counters), frequency output, gate waits and pulse-width measurement.
 *
 *  A counter is named by a block and a counter index.  Block 0 takes the
 *  counter index as a flat index over all counters of the board (block =
 *  index div 3, counter = index mod 3); a block from 1 up takes the counter
 *  index 0-2 within that block.  A counter beyond the board gives 487.
 *  @{ */

/** Sets a counter's 8254 mode (binary counting, low byte then high byte).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, or 0 for flat addressing.
 * @param CounterIndex Counter in the block (or flat index with block 0).
 * @param Mode 8254 mode 0-5.
 * @return 0; 1349 no counters; 487 counter or mode beyond the board; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254Mode, (uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode))
/** Loads a counter's count.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, or 0 for flat addressing.
 * @param CounterIndex Counter in the block (or flat index with block 0).
 * @param LoadValue The count.
 * @return 0; 1349 no counters; 487 counter beyond the board; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254Load, (uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint16_t LoadValue))
/** Sets a counter's mode and loads its count in one request.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, or 0 for flat addressing.
 * @param CounterIndex Counter in the block (or flat index with block 0).
 * @param Mode 8254 mode 0-5.
 * @param LoadValue The count.
 * @return 0; 1349 no counters; 487 counter or mode beyond the board; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254ModeLoad, (uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode, uint16_t LoadValue))
/** Sets a counter's mode and count, returning the count it held before.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, or 0 for flat addressing.
 * @param CounterIndex Counter in the block (or flat index with block 0).
 * @param Mode 8254 mode 0-5.
 * @param LoadValue The count.
 * @param[out] pReadValue Receives the count read (written on success).
 * @return 0; 1349 no counters; 487 counter or mode beyond the board; 1359
 *         pReadValue not accessible (nothing sent); or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254ReadModeLoad, (uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint32_t Mode, uint16_t LoadValue, uint16_t *pReadValue))
/** Reads a counter's count.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, or 0 for flat addressing.
 * @param CounterIndex Counter in the block (or flat index with block 0).
 * @param[out] pReadValue Receives the count (written on success).
 * @return 0; 1349 no counters; 487 counter beyond the board; 1359
 *         pReadValue not accessible (nothing sent); or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254Read, (uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint16_t *pReadValue))
/** Reads a counter's count and its 8254 status byte.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, or 0 for flat addressing.
 * @param CounterIndex Counter in the block (or flat index with block 0).
 * @param[out] pReadValue Receives the count.
 * @param[out] pStatus Receives the status byte.
 * @return 0; 1349 no counters; 487 counter beyond the board; 1359 a pointer
 *         not accessible; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254ReadStatus, (uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint16_t *pReadValue, uint8_t *pStatus))
/** Reads every counter of the board.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pData Receives 3 * blocks counts; count i is counter i mod 3 of
 *        block i div 3.
 * @return 0; 1349 no counters; 1359 pData not writable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254ReadAll, (uint32_t DeviceIndex, uint16_t *pData))
/** Reads every counter, latched together, plus one byte of the board's.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pData Receives 6 * blocks + 1 bytes: the counts as
 *        CTR_8254ReadAll(), then the extra byte.
 * @return 0; 1349 no counters; 1359 pData not writable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254ReadLatched, (uint32_t DeviceIndex, void *pData))
/** Selects which counter gate the board watches.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param GateIndex Gate, below 3 * blocks.
 * @return 0; 1349 no counters or no gate selection; 487 GateIndex beyond the
 *         board; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_8254SelectGate, (uint32_t DeviceIndex, uint32_t GateIndex))
/** Outputs a square wave on a counter block: counter 1 divides the block's
 * clock, counter 2 divides again; the two divisors are chosen for the
 * nearest rate they can make (the larger second divisor on ties).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, below the board's blocks (not flat).
 * @param[in,out] pHz Wanted frequency in Hz on entry, the frequency produced
 *        on return (at most clock / 4); 0 or below stops the output and
 *        stays as it was.
 * @return 0; 1349 no counters; 487 BlockIndex beyond the board; 87 pHz null;
 *         13 a rate the divisors cannot make (not finite, or below clock /
 *         65535^2), nothing sent; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_StartOutputFreq, (uint32_t DeviceIndex, uint32_t BlockIndex, double *pHz))
/** Arms the gate wait: the board reports events of gate A on pipe 0x82 and
 * of gate B on pipe 0x86 (read them with CTR_WaitForGate()).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param A Gate A, below 3 * blocks.
 * @param B Gate B, below 3 * blocks.
 * @return 0; 1349 no counters or no gate selection; 487 a gate beyond the
 *         board; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_SetWaitGates, (uint32_t DeviceIndex, uint8_t A, uint8_t B))
/** Ends the gate wait: the board stops reporting gate events.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no counters or no gate selection; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_EndWaitGates, (uint32_t DeviceIndex))
/** Waits for the board's next report of a gate armed by CTR_SetWaitGates().
 * Blocks until the report comes, the pipe is aborted or the board goes.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param GateIndex 0 gate A, 1 gate B.
 * @param[out] Content The 2-byte report (its meaning is the board's).
 * @return 0; 1349 no counters or no gate selection; 487 GateIndex above 1;
 *         995 the wait was ended; 1359 Content not accessible (nothing
 *         read); or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_WaitForGate, (uint32_t DeviceIndex, uint8_t GateIndex, uint16_t *Content))
/** Starts a pulse-width monitor: a library thread reads all counters over and
 * over and records a counter's value whenever two readings in a row agree.
 * A monitor already running is replaced; all measurements start at 0.
 * Program the counters yourself.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no counters; 1359 the thread could not be made; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_StartMeasuringPulseWidth, (uint32_t DeviceIndex))
/** Stops the pulse-width monitor and waits for its thread.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @return 0; 1349 no counters; 2 no monitor; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_StopMeasuringPulseWidth, (uint32_t DeviceIndex))
/** Takes a counter's latest measurement; taking it clears it (a counter that
 * stays stable is measured again on the next pass).
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param BlockIndex Counter block, or 0 for flat addressing.
 * @param CounterIndex Counter in the block (or flat index with block 0).
 * @param[out] pReadValue The measurement; 0 when there is none.
 * @return 0; 1104 no new measurement; 1349 no counters; 487 counter beyond
 *         the board; 2 no monitor; 1617 the monitor ended because its board
 *         went away; 998 pReadValue not writable; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, CTR_GetPulseWidthMeasurement, (uint32_t DeviceIndex, uint32_t BlockIndex, uint32_t CounterIndex, uint16_t *pReadValue))

/** @} */

/** @defgroup mirbax_wdg Watchdog
 *  The watchdog of boards of the newer firmware generation.
 *  @{ */

/** Configures the watchdog: a timeout and a table whose format is the
 * board's.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[in] pTimeoutSeconds Timeout in seconds, rounded to whole seconds
 *        (ties to even) within 0-65535; not written.
 * @param[in] pWDGTable The table.
 * @param[in] pWDGTableBytes Its size in bytes, at most 1024.
 * @return 0; 50 older firmware; 24 more than 1024 bytes; 998 pWDGTable
 *         unreadable; 1359 a timeout that is not a number; or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, WDG_SetConfig, (uint32_t DeviceIndex, const double *pTimeoutSeconds, const void *pWDGTable, const uint32_t *pWDGTableBytes))
/** Reads the watchdog status (its format is the board's).  Newer firmware
 * only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param[out] pStatus Receives the status bytes.
 * @param[in,out] pStatusBytes Room on entry (at most 1024), bytes received on
 *        return (0 when the read failed).
 * @return 0; 50 older firmware; 24 room above 1024; 998 pStatus not
 *         accessible; or a @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, WDG_GetStatus, (uint32_t DeviceIndex, void *pStatus, uint32_t *pStatusBytes))
/** Pets the watchdog so that it does not expire.  Newer firmware only.
 * @param DeviceIndex Board: entry 0-31, or diFirst, diOnly, diLoadAndOnly.
 * @param PetFlag Must be 0.
 * @return 0; 50 older firmware; 186 PetFlag not 0 (nothing sent); or a
 *         @ref mirbax_codes "common code". */
MIRBAX_FN(ALL, WDG_Pet, (uint32_t DeviceIndex, uint32_t PetFlag))

/** @} */
