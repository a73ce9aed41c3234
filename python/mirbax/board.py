"""A board: one entry of the library's device table, with a member per family."""

from __future__ import annotations

import ctypes
import weakref
from typing import Any, Optional, SupportsFloat

from . import _devices as devices, errors
from ._board_protocol import Running
from ._closing import EndsWhenLeft, close_all
from ._library import library
from ._scans import Channels, Ranges, Scans
from ._values import BytesLike, byte_string, u8, u16, u32
from .acquisition import acquire
from .adc import AnalogInput
from .counters import Counters
from .dac import AnalogOutput
from .dio import DigitalIO
from .memory import BoardMemory
from .volts_stream import VoltsStream
from .watchdog import Watchdog


class Board(EndsWhenLeft):
    """A linked board, selected by device index (default: the first linked one).

    Members: ``dio`` (digital I/O and the digital stream), ``counters`` (8254
    counters), ``adc`` (analog input), ``dac`` (analog output), ``memory``
    (EEPROM, flash, capability record), ``watchdog``.  :meth:`acquire` and
    :meth:`stream` give scans in volts with their times.  Use it as a
    context manager, or call :meth:`close`, to end the streams and outputs
    started through it.  Closing does not drop the library's link to the
    board (see :func:`mirbax.close_device`).
    """

    # The close of a block that raised ends everything all the same; what it
    # meets (a stream's own failure, a callback's exception) gives way to the
    # block's exception and is noted on it.
    _quiet_on_exit = (Exception,)

    def __init__(self, index: int = devices.FIRST) -> None:
        self._lib = library()
        try:
            self.index = devices.resolve(index)
        except errors.NoBoardError:
            if index not in (devices.FIRST, devices.ONLY):
                raise
            # Boards attached since the last linking pass are not seen yet:
            # link them, as QueryDeviceInfo does for an empty entry.
            self._lib.GetDevices()
            self.index = devices.resolve(index)
        self.info = devices.device_info(self.index)
        self._running: weakref.WeakSet[Any] = weakref.WeakSet()
        self.dio = DigitalIO(self)
        self.counters = Counters(self)
        self.adc = AnalogInput(self)
        self.dac = AnalogOutput(self)
        self.memory = BoardMemory(self)
        self.watchdog = Watchdog(self)

    @property
    def pid(self) -> int:
        return self.info.pid

    @property
    def name(self) -> str:
        return self.info.name

    def call(self, name: str, *args: Any) -> None:
        """Call the C function ``name`` with this board's index first; raise on failure."""
        self._lib.call(name, self.index, *args)

    def raw(self, name: str, *args: Any) -> int:
        """Call the C function ``name`` with this board's index first; return its result code."""
        return int(getattr(self._lib, name)(self.index, *args))

    def track(self, running: Running) -> Running:
        """Remember a stream or output so that :meth:`close` ends it."""
        self._running.add(running)
        return running

    def untrack(self, running: object) -> None:
        """Forget a stream or output that has ended by itself."""
        self._running.discard(running)

    # ---- raw transfers -------------------------------------------------------

    def vendor_read(self, request: int, value: int, index: int, size: int) -> bytes:
        """A vendor control read of up to ``size`` bytes; the bytes received."""
        data = (ctypes.c_uint8 * max(size, 1))()
        length = ctypes.c_uint32(u32(size, "size"))
        self.call("GenericVendorRead", u8(request, "request"), u16(value, "value"),
                  u16(index, "index"), ctypes.byref(length), data)
        return bytes(data)[:min(length.value, size)]

    def vendor_write(self, request: int, value: int, index: int, data: BytesLike = b"") -> None:
        """A vendor control write (no data stage when ``data`` is empty)."""
        raw = byte_string(data, "data")
        self.call("GenericVendorWrite", u8(request, "request"), u16(value, "value"),
                  u16(index, "index"), len(raw), raw if raw else None)

    def bulk_in(self, pipe: int, size: int) -> bytes:
        """Read up to ``size`` bytes from bulk pipe ``pipe`` (| 0x80)."""
        data = (ctypes.c_uint8 * max(size, 1))()
        moved = ctypes.c_uint32(0)
        self.call("AWU_GenericBulkIn", u32(pipe, "pipe"), data, u32(size, "size"),
                  ctypes.byref(moved))
        return bytes(data)[:min(moved.value, size)]

    def bulk_out(self, pipe: int, data: BytesLike) -> int:
        """Write ``data`` to bulk pipe ``pipe`` (& 0x7F); the bytes the board took."""
        raw = byte_string(data, "data")
        moved = ctypes.c_uint32(0)
        self.call("AWU_GenericBulkOut", u32(pipe, "pipe"), raw, len(raw), ctypes.byref(moved))
        return moved.value

    def abort_pipe(self, pipe: int) -> None:
        """Abort the pending transfers of a pipe."""
        self.call("MIRBAX_AbortPipe", u8(pipe, "pipe"))

    # ---- scans in volts ------------------------------------------------------

    def acquire(self, *, rate: SupportsFloat, seconds: Optional[SupportsFloat] = None,
                scans: Optional[int] = None, channels: Optional[Channels] = None,
                ranges: Optional[Ranges] = None, timeout: Optional[float] = 10.0) -> Scans:
        """Scan ``channels`` (a run such as ``range(4)``; None: the block's scan limits) at
        ``rate`` scans per second for ``seconds`` or ``scans`` scans.

        Returns :class:`mirbax.Scans`: ``t, volts = board.acquire(...)``, ``t``
        in seconds from the first scan, ``volts`` of shape (scans, channels).
        ``ranges``: a range code for every range group, or one per group
        (None: as the block has them).  The block keeps the channels, ranges
        and start mode set here.

        ``rate`` is scans per second per channel; ``seconds`` gives
        round(seconds x rate) scans at the rate the counters make (``Scans.rate``),
        ``scans`` exactly that many.  A rate the board cannot make raises
        ValueError naming the range; one it makes only approximately warns
        (:class:`mirbax.ApproximateRateWarning`).  A failure of the acquisition
        (31, 1617, ...) is raised as soon as it happens, with the scans got so
        far in the exception's ``partial``.
        """
        return acquire(self, rate=rate, seconds=seconds, scans=scans, channels=channels,
                       ranges=ranges, timeout=timeout)

    def stream(self, *, rate: SupportsFloat, channels: Optional[Channels] = None,
               ranges: Optional[Ranges] = None, block_scans: Optional[int] = None,
               scans: Optional[int] = None, seconds: Optional[SupportsFloat] = None,
               ring_seconds: float = 4.0, timeout: Optional[float] = 10.0) -> VoltsStream:
        """Start scanning in volts for a long run; iterate over the :class:`VoltsStream`
        for blocks of ``block_scans`` scans (default about a tenth of a second), each a
        :class:`mirbax.Scans` whose times go on from the block before.

        ``for block in board.stream(rate=1000, channels=range(4)): ...`` ends the
        acquisition when the loop ends; or use ``with board.stream(...) as s``.
        ``scans``: stop after that many, or ``seconds``: after round(seconds x rate)
        scans at the rate made, as :meth:`acquire` (neither: until closed).
        """
        return VoltsStream(self, rate=rate, channels=channels, ranges=ranges,
                           block_scans=block_scans, scans=scans, seconds=seconds,
                           ring_seconds=ring_seconds, timeout=timeout)

    # ---- ending ---------------------------------------------------------------

    def close(self) -> None:
        """End every stream and output started through this board that is still running."""
        close_all(self._running)

    def __repr__(self) -> str:
        return f"<mirbax.Board {self.index}: {self.info.pid:04X} {self.info.name!r}>"


def open(index: int = devices.FIRST) -> Board:  # noqa: A001 - the package's natural verb
    """The :class:`Board` at a device index (default: the first linked board)."""
    return Board(index)
