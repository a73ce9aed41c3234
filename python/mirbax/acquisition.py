"""Acquisition in volts with timestamps: ``board.acquire(...)`` and ``board.stream(...)``.

The board scans a run of channels at a rate the counters make (one whole
scan per counter tick: the block's counter start and scan start bits), into
a ring acquisition of the library.  The library converts each scan to volts
itself (``ADC_ReadData``: the block's range bytes, the board's range groups,
the mean of each channel's conversions), so the volts are those of every
other path of the library.  Scan k of a run was started at ``k / rate``
seconds after the first, ``rate`` being the scan rate the counters make.

The ring never waits for the reader: a reader that falls a whole ring behind
gets :class:`mirbax.SamplesLostError` (1117) rather than a silent gap.  The
ring holds ``ring_seconds`` of scans (and a whole ``acquire`` when it fits
in 256 MiB).
"""

from __future__ import annotations

import math
import time
from dataclasses import dataclass
from typing import TYPE_CHECKING, Iterator, List, Optional, Sequence, SupportsFloat, Union

import numpy as np

from . import errors
from ._values import Volts, finite
from .adc import TRIGGER_COUNTER, TRIGGER_SCAN, AdcConfig
from .ring import Ring

if TYPE_CHECKING:
    from types import TracebackType

    from .board import Board

Channels = Union[range, Sequence[int]]
Ranges = Union[int, Sequence[int]]

_MIN_RING_BYTES = 64 * 1024
_MAX_RING_BYTES = 256 * 1024 * 1024
_READ_SLICE = 0.1  # seconds one wait of a read lasts, so close() is seen promptly


@dataclass(frozen=True, eq=False)  # arrays have no single truth value to compare by
class Scans:
    """Scans in volts with their times.

    ``t``: seconds since the first scan of the run, one per scan.
    ``volts``: shape (scans, channels), column i for ``channels[i]``.
    ``rate``: scans per second.  ``first``: the number of the first scan in
    the run.  ``t, volts = scans`` unpacks the two arrays.
    """

    t: Volts
    volts: Volts
    channels: range
    rate: float
    first: int = 0

    def __iter__(self) -> Iterator[Volts]:
        yield self.t
        yield self.volts

    def __len__(self) -> int:
        return int(self.t.size)

    def channel(self, channel: int) -> Volts:
        """The volts of one input channel (by its number), one per scan."""
        return self.volts[:, self.channels.index(channel)]


def _channel_range(channels: Channels) -> range:
    if isinstance(channels, range) and channels.step == 1 and len(channels):
        return channels
    listed = [int(channel) for channel in channels]
    if not listed or listed != list(range(listed[0], listed[0] + len(listed))):
        raise ValueError("channels must be a run of consecutive channels, lowest first")
    return range(listed[0], listed[-1] + 1)


def _ring_bytes(rate: float, samples_per_scan: int, ring_seconds: float,
                total_scans: Optional[int]) -> int:
    wanted = rate * samples_per_scan * 2 * ring_seconds
    if total_scans is not None:
        wanted = max(wanted, total_scans * samples_per_scan * 2 * 1.25)
    size = min(max(int(wanted), _MIN_RING_BYTES), _MAX_RING_BYTES)
    return size // 512 * 512


class VoltsStream:
    """A running acquisition of scans in volts (``board.stream(...)``).

    Iterate over it for blocks of ``block_scans`` scans (:class:`Scans`), or
    :meth:`read` an exact number of scans.  Use it in a ``with`` block or
    call :meth:`close`: the acquisition and the counter that paces it are
    ended whatever happens.  Iterated without a ``with`` block, it ends when
    the loop does (also by ``break`` or an exception).  With ``scans`` given
    the iteration stops after that many scans.
    """

    def __init__(self, board: Board, *, rate: SupportsFloat, channels: Optional[Channels] = None,
                 ranges: Optional[Ranges] = None, block_scans: Optional[int] = None,
                 scans: Optional[int] = None, ring_seconds: float = 4.0,
                 timeout: Optional[float] = 10.0) -> None:
        self._board = board
        self._ring: Optional[Ring] = None
        self._entered = False
        self._next = 0
        self.timeout = timeout
        self.total = scans
        asked = finite(rate, "rate")
        if asked <= 0:
            raise ValueError("rate must be above 0 scans per second")
        if scans is not None and scans < 0:
            raise ValueError("scans must not be negative")
        config = board.adc.config()
        if not config.is_bulk_form:
            raise errors.FeatureMissingError(errors.BAD_TOKEN_TYPE, "ADC_FullStartRing")
        config = self._scan_config(config, channels, ranges)
        self.channels = range(config.start_channel, config.end_channel + 1)
        self.config = config
        samples_per_scan = len(self.channels) * (config.oversample + 1)
        if block_scans is None:
            block_scans = max(1, min(int(asked / 10), 65536))  # about ten blocks a second
        elif block_scans <= 0:
            raise ValueError("block_scans must be above 0")
        self.block_scans = block_scans
        ring = Ring.full_start(board, config,
                               _ring_bytes(asked, samples_per_scan, ring_seconds, scans),
                               0, None, asked)
        self._ring = ring
        self.rate: float = ring.counter_hz or asked
        board.track(self)

    @staticmethod
    def _scan_config(config: AdcConfig, channels: Optional[Channels],
                     ranges: Optional[Ranges]) -> AdcConfig:
        scan = config.copy()
        if channels is not None:
            wanted = _channel_range(channels)
            scan.set_scan_limits(wanted.start, wanted.stop - 1)
        elif scan.end_channel < scan.start_channel:
            raise ValueError("the block's scan wraps past the last channel: give channels")
        if ranges is not None:
            scan.set_range_bytes(ranges)
        # The counters start one whole scan per tick; other bits stay as they are.
        scan.trigger_mode = (scan.trigger_mode & ~0x07) | TRIGGER_COUNTER | TRIGGER_SCAN
        return scan

    @property
    def closed(self) -> bool:
        return self._ring is None or self._ring.closed

    @property
    def scans_read(self) -> int:
        """Scans handed out so far."""
        return self._next

    def _scans(self, volts: Volts) -> Scans:
        first = self._next
        self._next += volts.shape[0]
        t = (first + np.arange(volts.shape[0], dtype=np.float64)) / self.rate
        return Scans(t=t, volts=volts, channels=self.channels, rate=self.rate, first=first)

    def read(self, scans: int) -> Scans:
        """The next ``scans`` scans.

        Waits as long as scans keep coming; ``timeout`` seconds without a new
        scan ends the acquisition and raises a timeout error.  Fewer scans
        come back only when the stream is closed meanwhile (from another
        thread).
        """
        if scans < 0:
            raise ValueError("scans must not be negative")
        ring = self._ring
        if ring is None or ring.closed:
            raise RuntimeError("this acquisition has ended")
        parts: List[Volts] = []
        have = 0
        last_progress = time.monotonic()
        while have < scans and not ring.closed:
            part = ring.read(scans - have, timeout=_READ_SLICE)
            if part.shape[0]:
                parts.append(part)
                have += part.shape[0]
                last_progress = time.monotonic()
            elif self.timeout is not None and time.monotonic() - last_progress > self.timeout:
                self._close_quietly()
                raise errors.MirbaxTimeoutError(errors.TIMEOUT, "ADC_ReadData")
        volts = np.concatenate(parts) if parts else np.empty((0, len(self.channels)))
        return self._scans(volts)

    def _close_quietly(self) -> None:
        try:
            self.close()
        except errors.MirbaxError:
            pass  # the failure being raised is the one to report

    def __iter__(self) -> Iterator[Scans]:
        try:
            while not self.closed:
                wanted = self.block_scans
                if self.total is not None:
                    wanted = min(wanted, self.total - self._next)
                    if wanted <= 0:
                        return
                block = self.read(wanted)
                if len(block) == 0:
                    return
                yield block
        finally:
            if not self._entered:
                self.close()

    def close(self) -> None:
        """End the acquisition and stop the counter that paced it; closing again does nothing."""
        ring = self._ring
        if ring is None or ring.closed:
            return
        self._board.untrack(self)
        ring.close()

    def __enter__(self) -> VoltsStream:
        self._entered = True
        return self

    def __exit__(self, exc_type: Optional[type[BaseException]], exc: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if exc_type is None:
            self.close()
        else:
            self._close_quietly()

    def __repr__(self) -> str:
        state = "ended" if self.closed else "running"
        return (f"<mirbax.VoltsStream channels {self.channels.start}-{self.channels.stop - 1} "
                f"at {self.rate:g} scans/s, {self._next} scans read, {state}>")


def acquire(board: Board, *, rate: SupportsFloat, seconds: Optional[SupportsFloat] = None,
            scans: Optional[int] = None, channels: Optional[Channels] = None,
            ranges: Optional[Ranges] = None, timeout: Optional[float] = 10.0) -> Scans:
    """Scan ``channels`` at ``rate`` scans per second for ``seconds`` (or ``scans`` scans);
    the scans in volts with their times.  The acquisition is ended before it returns."""
    if (seconds is None) == (scans is None):
        raise ValueError("give either seconds or scans")
    asked = finite(rate, "rate")
    duration = None if seconds is None else finite(seconds, "seconds")
    if duration is not None and duration < 0:
        raise ValueError("seconds must not be negative")
    # The count at the rate asked sizes the ring; with seconds, the rate made decides it.
    estimate = scans if duration is None else math.ceil(duration * max(asked, 0.0))
    with VoltsStream(board, rate=asked, channels=channels, ranges=ranges, scans=estimate,
                     timeout=timeout) as stream:
        count = scans if duration is None else round(duration * stream.rate)
        assert count is not None
        return stream.read(count)
