"""The digital stream: 16-bit words to or from the digital lines at a clock.

The library moves a frame in blocks on the caller's thread
(``DIO_StreamFrame``); ctypes releases the GIL meanwhile.  A stream is open
in one direction at a time; :meth:`DigitalStream.close` (or leaving its
``with`` block, also by an exception) closes it.
"""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, Any, Iterator, Optional, SupportsFloat, SupportsIndex

import numpy as np
import numpy.typing as npt

from . import _lifetime, errors
from ._closing import EndsWhenLeft
from ._values import Counts, counts_array, finite, u32

if TYPE_CHECKING:
    from ._board_protocol import BoardLike


class DigitalStream(EndsWhenLeft):
    """An open digital stream (``board.dio.stream("read" | "write", hz)``).

    ``read_hz`` and ``write_hz`` are the clocks the board makes (0: off).
    """

    def __init__(self, board: BoardLike, reading: bool, hz: SupportsFloat) -> None:
        self._board = board
        self.closed = True  # until the open succeeds: nothing to close
        self.reading = reading
        rate = finite(hz, "hz")
        read = ctypes.c_double(rate if reading else 0.0)
        write = ctypes.c_double(0.0 if reading else rate)
        board.call("DIO_StreamSetClocks", ctypes.byref(read), ctypes.byref(write))
        self.read_hz, self.write_hz = read.value, write.value
        board.call("DIO_StreamOpen", 1 if reading else 0)
        self.closed = False
        _lifetime.register(self)

    @property
    def hz(self) -> float:
        """The clock of the stream's direction."""
        return self.read_hz if self.reading else self.write_hz

    def set_clock(self, hz: SupportsFloat) -> float:
        """Change the clock of the stream's direction; returns the rate made."""
        rate = finite(hz, "hz")
        read = ctypes.c_double(rate if self.reading else 0.0)
        write = ctypes.c_double(0.0 if self.reading else rate)
        self._board.call("DIO_StreamSetClocks", ctypes.byref(read), ctypes.byref(write))
        self.read_hz, self.write_hz = read.value, write.value
        return self.hz

    def _frame(self, words: npt.NDArray[Any]) -> int:
        """One DIO_StreamFrame over ``words``; the bytes moved.  A failure raises with
        ``transferred`` set to the bytes moved before it."""
        moved = ctypes.c_uint32(0)
        code = self._board.raw("DIO_StreamFrame", u32(words.size, "points"),
                               words.ctypes.data_as(ctypes.c_void_p), ctypes.byref(moved))
        if code != errors.SUCCESS:
            error = errors.error_for(code, "DIO_StreamFrame")
            error.transferred = moved.value
            raise error
        return moved.value

    def write(self, words: npt.ArrayLike) -> int:
        """Send 16-bit words (1-D); returns the number of words the board took."""
        if self.reading:
            raise RuntimeError("this stream is open for reading")
        data = counts_array(words, "words", ndim=1)
        if data.size == 0:
            return 0
        return self._frame(data) // 2

    def read(self, points: SupportsIndex) -> Counts:
        """Receive ``points`` words (fewer only when the last piece of the frame came short)."""
        if not self.reading:
            raise RuntimeError("this stream is open for writing")
        count = u32(points, "points")
        if count == 0:
            return np.empty(0, dtype=np.uint16)
        data = np.zeros(count, dtype=np.uint16)
        return data[:self._frame(data) // 2]

    def blocks(self, points: SupportsIndex, count: Optional[int] = None) -> Iterator[Counts]:
        """Read blocks of ``points`` words, ``count`` of them (None: until the stream is
        closed or a read fails)."""
        done = 0
        while not self.closed and (count is None or done < count):
            yield self.read(points)
            done += 1

    def close(self) -> None:
        """Close the stream (``DIO_StreamClose``); closing again does nothing."""
        if self.closed:
            return
        self.closed = True
        _lifetime.discard(self)
        self._board.untrack(self)
        self._board.call("DIO_StreamClose")

    def __repr__(self) -> str:
        direction = "read" if self.reading else "write"
        state = "closed" if self.closed else f"{self.hz:g} Hz"
        return f"<mirbax.DigitalStream {direction} {state}>"
