"""Ring acquisition: the library fills a ring of samples, Python reads whole scans in volts.

The ring is filled by the library's own callback on its buffer worker; no
Python runs there.  ``ADC_ReadData`` is called from the reading thread in
short slices under a lock that ``ADC_BulkContinuousEnd`` also takes, so
:meth:`Ring.close` from another thread never frees the ring under a read.
The volts come from the library's own conversion (the block's range bytes,
the board's range groups, the mean of each channel's conversions).
"""

from __future__ import annotations

import ctypes
import threading
import time
import weakref
from typing import TYPE_CHECKING, Optional, SupportsFloat, Tuple

import numpy as np

from . import _lifetime, errors
from ._adc_config import AdcConfig
from ._closing import EndsWhenLeft
from ._ended import answered_early, timed
from ._values import Volts, finite, u32

if TYPE_CHECKING:
    from ._board_protocol import BoardLike

_POLL_SLICE = 0.05
_VALUES_ROOM = 256  # values per scan when the scan wraps past the last channel
_START_COUNTER = 0x01  # start-mode bit: the counters start the conversions


def _end_dropped(board: BoardLike, counter_started: bool) -> None:
    """The end of a ring that was collected while running: nothing is left to report to."""
    status = ctypes.c_uint32()
    board.raw("ADC_BulkContinuousEnd", ctypes.byref(status))
    if counter_started:
        board.raw("CTR_StartOutputFreq", 0, ctypes.byref(ctypes.c_double(0.0)))


class Ring(EndsWhenLeft):
    """A running ring acquisition; read it with :meth:`read`, end it with :meth:`close`."""

    def __init__(self, board: BoardLike, config: AdcConfig) -> None:
        self._board = board
        self._lock = threading.Lock()
        self._stopping = threading.Event()
        self.closed = True  # until the start succeeds
        self.ended = False  # the acquisition ended by itself: nothing more will come
        self.config = config  # the block ADC_ReadData converts with
        self.counter_hz: Optional[float] = None
        self._counter_started = False
        self._dropped: Optional[weakref.finalize] = None
        self._config_buffer = (ctypes.c_uint8 * max(len(config), 1)).from_buffer_copy(
            bytes(config).ljust(1, b"\0"))

    @classmethod
    def start(cls, board: BoardLike, config: AdcConfig, ring_bytes: int,
              packets_per_block: int) -> Ring:
        ring = cls(board, config)
        board.call("ADC_BulkContinuousRingStart", u32(ring_bytes, "ring_bytes"),
                   u32(packets_per_block, "packets_per_block"))
        ring._started()
        return ring

    @classmethod
    def full_start(cls, board: BoardLike, config: AdcConfig, ring_bytes: int,
                   packets_per_block: int, calibration: Optional[str],
                   counter_hz: Optional[SupportsFloat]) -> Ring:
        """Block, calibration, counter and ring in one call (``ADC_FullStartRing``).

        On a block whose conversions the counters start, the counter output
        runs at ``counter_hz``; :meth:`close` stops it again.
        """
        ring = cls(board, config)
        size = ctypes.c_uint32(len(config))
        hz = None if counter_hz is None else ctypes.c_double(finite(counter_hz, "counter_hz"))
        board.call("ADC_FullStartRing", ring._config_buffer, ctypes.byref(size),
                   None if calibration is None else str(calibration).encode(),
                   None if hz is None else ctypes.byref(hz),
                   u32(ring_bytes, "ring_bytes"), u32(packets_per_block, "packets_per_block"))
        ring._started()
        ring.counter_hz = None if hz is None else hz.value
        ring._counter_started = (hz is not None and config.is_bulk_form
                                 and bool(config.trigger_mode & _START_COUNTER))
        ring._end_when_dropped()
        return ring

    def _started(self) -> None:
        self.closed = False
        _lifetime.register(self)
        self._end_when_dropped()

    def _end_when_dropped(self) -> None:
        """A ring dropped without :meth:`close` ends its acquisition (and the counter it
        started) when it is collected, so the board is free again."""
        if self._dropped is not None:
            self._dropped.detach()
        self._dropped = weakref.finalize(self, _end_dropped, self._board, self._counter_started)

    def values_per_scan(self) -> Optional[int]:
        """Values one scan gives, or None when the scan wraps (then learnt from the data)."""
        if not self.config.is_bulk_form:
            return 3  # two analog channels and the 32-bit value of the stream
        start, end = self.config.start_channel, self.config.end_channel
        return end - start + 1 if end >= start else None

    def _read_once(self, scans: int, wait: float) -> Tuple[int, Optional[Volts]]:
        """One ADC_ReadData of at most ``scans`` scans: (code, array of shape (n, values))."""
        per_scan = self.values_per_scan()
        values = np.full(scans * (per_scan or _VALUES_ROOM), np.nan)
        count = ctypes.c_uint32(scans)
        code = self._board.raw("ADC_ReadData", self._config_buffer, ctypes.byref(count),
                               values.ctypes.data_as(ctypes.c_void_p), ctypes.c_double(wait))
        read = count.value if code == errors.SUCCESS else 0
        if read == 0:
            return code, None
        if per_scan is None:  # every value written is finite: count them
            written = np.flatnonzero(np.isnan(values))
            per_scan = (int(written[0]) if written.size else values.size) // read
        return code, values[:read * per_scan].reshape(read, per_scan)

    def read(self, scans: int, timeout: Optional[SupportsFloat] = 1.0,
             all_or_nothing: bool = False) -> Volts:
        """Up to ``scans`` whole scans in volts, shape (scans read, values per scan).

        ``timeout``: seconds to wait (0: only what is there; None: no limit).
        With ``all_or_nothing`` either every scan asked for or none is taken.
        An empty array means nothing arrived in time.  Samples overwritten
        before they were read raise :class:`mirbax.SamplesLostError` (1117).
        Once the acquisition has ended by itself (a transfer failed: FIFO
        overflow 31, the board removed 1617, ...) and every scan it made has
        been read, the ring is closed and what ended it is raised at once.
        """
        scans = u32(scans, "scans")
        deadline = None if timeout is None else time.monotonic() + finite(timeout, "timeout")
        parts, have = [], 0
        while have < scans and not self._stopping.is_set():
            remaining = _POLL_SLICE if deadline is None else max(deadline - time.monotonic(), 0)
            wait = min(_POLL_SLICE, remaining)
            with self._lock:
                if self.closed:
                    break
                # A negative time-out asks for all or nothing; -0.0 would read as 0.
                (code, part), took = timed(lambda: self._read_once(
                    scans - have, -max(wait, 1e-6) if all_or_nothing else wait))
            if code not in (errors.SUCCESS, errors.TIMEOUT):
                errors.check(code, "ADC_ReadData")
            if part is not None:
                parts.append(part)
                have += part.shape[0]
            elif answered_early(wait, took):
                self.ended = True
                break
            if deadline is not None and time.monotonic() >= deadline:
                break
        if parts:
            return np.concatenate(parts)
        if self.ended:
            self.close()  # raises what ended the acquisition
        return np.empty((0, self.values_per_scan() or 0))

    def close(self) -> None:
        """Stop the acquisition, free the ring and stop the counter it started."""
        self._stopping.set()
        if self._dropped is not None:
            self._dropped.detach()
        with self._lock:
            if self.closed:
                return
            status = ctypes.c_uint32()
            code = self._board.raw("ADC_BulkContinuousEnd", ctypes.byref(status))
            self.closed = True
            _lifetime.discard(self)
            self._board.untrack(self)
        counter_code = errors.SUCCESS
        if self._counter_started:
            self._counter_started = False
            stop = ctypes.c_double(0.0)
            counter_code = self._board.raw("CTR_StartOutputFreq", 0, ctypes.byref(stop))
        errors.check(code, "ADC_BulkContinuousEnd")
        if status.value:
            raise errors.error_for(status.value, "ring acquisition")
        errors.check(counter_code, "CTR_StartOutputFreq")
