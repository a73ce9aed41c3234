"""Board memory and maintenance: custom EEPROM area, flash, capability record, FIFO."""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Dict, SupportsFloat

from ._devices import query_pnp
from ._values import BytesLike, byte_string, finite, u32
from .errors import check

if TYPE_CHECKING:
    from ._board_protocol import BoardLike

DEFAULTS_TABLE_MAX = 1024


class BoardMemory:
    """The memories of a board (``board.memory``)."""

    def __init__(self, board: BoardLike) -> None:
        self._board = board

    def _read(self, function: str, address: int, size: int) -> bytes:
        data = (ctypes.c_uint8 * max(size, 1))()
        length = ctypes.c_uint32(u32(size, "size"))
        self._board.call(function, u32(address, "address"), ctypes.byref(length), data)
        return bytes(data)[:min(length.value, size)]

    def _write(self, function: str, address: int, data: BytesLike) -> None:
        raw = byte_string(data, "data")
        self._board.call(function, u32(address, "address"), len(raw), raw)

    def read_eeprom(self, address: int, size: int) -> bytes:
        """Bytes of the custom EEPROM area (addresses from 0)."""
        return self._read("CustomEEPROMRead", address, size)

    def write_eeprom(self, address: int, data: BytesLike) -> None:
        self._write("CustomEEPROMWrite", address, data)

    def read_flash(self, address: int, size: int) -> bytes:
        return self._read("MIRBAX_FlashRead", address, size)

    def write_flash(self, address: int, data: BytesLike) -> None:
        self._write("MIRBAX_FlashWrite", address, data)

    def erase_flash_sector(self, sector: int) -> None:
        """Erase one 64 KiB flash sector."""
        self._board.call("MIRBAX_FlashEraseSector", int(sector))

    def pnp(self) -> Dict[str, int]:
        """The capability record the board reports, as a dict of the fields it holds."""
        code, record = query_pnp(self._board._lib, self._board.index)
        check(code, "MIRBAX_QuerySimplePNPData")
        return record.as_dict()

    def clear_fifo(self, time_method: int = 0) -> None:
        self._board.call("MIRBAX_ClearFIFO", u32(time_method, "time_method"))

    def stream_status(self) -> int:
        status = ctypes.c_uint32()
        self._board.call("MIRBAX_GetStreamStatus", ctypes.byref(status))
        return status.value

    def set_streaming_block_size(self, size: int) -> None:
        self._board.call("MIRBAX_SetStreamingBlockSize", u32(size, "size"))

    def set_global_tick_rate(self, hz: SupportsFloat) -> float:
        """Set the board's tick; returns the rate set."""
        rate = ctypes.c_double(finite(hz, "hz"))
        self._board.call("MIRBAX_SetGlobalTickRate", ctypes.byref(rate))
        return rate.value

    def save_state_as_defaults(self) -> None:
        """Make the board's present state what it starts with (newer firmware)."""
        self._board.call("MIRBAX_SaveStateAsDefaults")

    def restore_factory_defaults(self) -> None:
        self._board.call("MIRBAX_RestoreFactoryDefaults")

    def defaults_table(self, size: int = DEFAULTS_TABLE_MAX) -> bytes:
        """The board's table of start-up defaults (at most ``size`` bytes, up to 1024)."""
        if not 0 <= size <= DEFAULTS_TABLE_MAX:
            raise ValueError(f"size must be between 0 and {DEFAULTS_TABLE_MAX}")
        data = (ctypes.c_uint8 * max(size, 1))()
        length = ctypes.c_uint32(size)
        self._board.call("MIRBAX_GetDefaultsTable", data, ctypes.byref(length))
        return bytes(data)[:length.value]

    def set_defaults_table(self, table: BytesLike) -> None:
        """Write the table of start-up defaults (the board's own format, at most 1024 bytes)."""
        raw = byte_string(table, "table")
        length = ctypes.c_uint32(len(raw))
        self._board.call("MIRBAX_SetDefaultsTable", raw, ctypes.byref(length))

    def reset_chip(self) -> None:
        self._board.call("MIRBAX_ResetChip")
