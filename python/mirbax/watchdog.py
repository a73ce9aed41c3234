"""The watchdog of the newer firmware: a timeout with a table of the board's
own format, the status the board reports, and the pet that keeps it from
expiring."""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, SupportsFloat

from ._values import BytesLike, byte_buffer, byte_string, finite

if TYPE_CHECKING:
    from ._board_protocol import BoardLike

STATUS_MAX = 1024  # most bytes of a status (and of a table)


def sent_timeout(seconds: SupportsFloat) -> int:
    """The whole seconds the library sends for a timeout: to nearest, ties to even,
    clamped to 0..65535."""
    value = finite(seconds, "timeout")
    if value <= 0:
        return 0
    if value >= 0xFFFF:
        return 0xFFFF
    return round(value)  # Python's round() breaks ties to even, as the library does


class Watchdog:
    """The watchdog of a board (``board.watchdog``)."""

    def __init__(self, board: BoardLike) -> None:
        self._board = board

    def configure(self, timeout: SupportsFloat, table: BytesLike = b"") -> int:
        """Arm the watchdog: ``timeout`` in seconds and the board's table (at most 1024
        bytes).  Returns the whole seconds set (0 to 65535)."""
        seconds = ctypes.c_double(finite(timeout, "timeout"))
        raw = byte_string(table, "table")
        size = ctypes.c_uint32(len(raw))
        self._board.call("WDG_SetConfig", ctypes.byref(seconds), byte_buffer(raw),
                         ctypes.byref(size))
        return sent_timeout(seconds.value)

    def status(self, room: int = STATUS_MAX) -> bytes:
        """The status the board reports (at most ``room`` bytes, up to 1024)."""
        if not 0 <= room <= STATUS_MAX:
            raise ValueError(f"room must be between 0 and {STATUS_MAX}")
        buffer = (ctypes.c_uint8 * max(room, 1))()
        size = ctypes.c_uint32(room)
        self._board.call("WDG_GetStatus", buffer, ctypes.byref(size))
        return bytes(buffer)[:size.value]

    def pet(self) -> None:
        """Keep the watchdog from expiring."""
        self._board.call("WDG_Pet", 0)
