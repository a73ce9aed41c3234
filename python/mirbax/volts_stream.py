"""A running acquisition of scans in volts with their times: ``board.stream(...)``.

The board scans a run of channels at a rate the counters make (one whole
scan per counter tick: the block's counter start and scan start bits).
Scan k of a run was started at ``k / rate`` seconds after the first,
``rate`` being the scan rate the counters make.  ``rate`` counts scans per
second (each scan converts every channel of the run once).

The scans go into a ring acquisition of the library, which converts each
scan to volts itself (``ADC_ReadData``: the block's range bytes, the
board's range groups, the mean of each channel's conversions), so the volts
are those of every other path of the library.  The board sends its samples
in USB packets of 256, and a buffer of the library goes on once full: so
that a scan reaches the reader within about max(one scan period, 100 ms) of
its conversion, buffers are whole packets that fill in about 50 ms, and
below 2560 samples per second the block's oversample is raised until a
packet fills within 100 ms (or, slower still, until a scan is a whole number
of packets).  One counter paces one continuous stream, so no scan is
skipped between buffers.

A rate the counters cannot make is refused (ValueError naming the range);
one they make only approximately runs at the rate made, with an
:class:`mirbax.ApproximateRateWarning` when it is off by more than 0.1 %.

The ring never waits for the reader: a reader that falls a whole ring behind
gets :class:`mirbax.SamplesLostError` (1117) rather than a silent gap.  The
ring holds ``ring_seconds`` of scans (and a whole ``acquire`` when it fits
in 256 MiB).
"""

from __future__ import annotations

import time
import warnings
import weakref
from typing import Iterator, List, NoReturn, Optional, Protocol, SupportsFloat

import numpy as np

from . import errors
from ._board_protocol import BoardLike
from ._closing import EndsWhenLeft, note_on
from ._plan import plan_run
from ._rates import ApproximateRateWarning
from ._scans import Channels, Ranges, Scans, channel_range
from ._values import Volts, finite
from .adc import TRIGGER_COUNTER, TRIGGER_SCAN, AdcConfig, AnalogInput
from .ring import Ring

_MIN_RING_BYTES = 64 * 1024
_MAX_RING_BYTES = 256 * 1024 * 1024
_READ_SLICE = 0.1  # seconds one wait of a read lasts, so close() is seen promptly
_PACKET_BYTES = 512  # one USB packet: the board sends its samples in these
_PACKET_SAMPLES = _PACKET_BYTES // 2
# Below this many samples per second a packet takes longer than 100 ms to
# fill: the scans are then made whole packets (see _packet_oversample).
SLOW_SAMPLES_PER_SECOND = 2560.0
_MAX_CONVERSIONS = 256  # per channel and scan (the block's oversample + 1)
# Buffers of the ring's acquisition hold about this long of samples, so that
# a scan reaches the reader within about max(this, one packet) of its conversion.
_BUFFER_SECONDS = 0.05
_MAX_BUFFER_BYTES = 65536


class ScanningBoard(BoardLike, Protocol):
    """A board whose analog inputs a stream in volts configures."""

    @property
    def adc(self) -> AnalogInput: ...


def _ring_bytes(rate: float, samples_per_scan: int, ring_seconds: float,
                total_scans: Optional[int]) -> int:
    wanted = rate * samples_per_scan * 2 * ring_seconds
    if total_scans is not None:
        wanted = max(wanted, total_scans * samples_per_scan * 2 * 1.25)
    size = min(max(int(wanted), _MIN_RING_BYTES), _MAX_RING_BYTES)
    return size // 512 * 512


def _packets_per_buffer(rate: float, samples_per_scan: int, ring_bytes: int) -> int:
    """USB packets per buffer of the ring's acquisition: what fills in _BUFFER_SECONDS,
    at least one packet, at most 64 KiB and an eighth of the ring."""
    bytes_per_second = rate * samples_per_scan * 2
    packets = int(bytes_per_second * _BUFFER_SECONDS) // _PACKET_BYTES
    return max(1, min(packets, _MAX_BUFFER_BYTES // _PACKET_BYTES,
                      ring_bytes // _PACKET_BYTES // 8))


def _end_dropped(ring: Ring, board: ScanningBoard, config: AdcConfig) -> None:
    """The end of a stream collected while running: its ring, then the board's block."""
    try:
        ring.close()
    except errors.MirbaxError:
        pass  # collected: nobody is left to tell
    try:
        board.adc.set_config(config)
    except errors.MirbaxError:
        pass


class VoltsStream(EndsWhenLeft):
    """A running acquisition of scans in volts (``board.stream(...)``).

    Iterate over it for blocks of ``block_scans`` scans (:class:`Scans`), or
    :meth:`read` an exact number of scans.  Use it in a ``with`` block or
    call :meth:`close`: the acquisition and the counter that paces it are
    ended whatever happens.  Iterated without a ``with`` block, it ends when
    the loop does (also by ``break`` or an exception).  With ``scans`` given
    the iteration stops after that many scans.
    """

    def __init__(self, board: ScanningBoard, *, rate: SupportsFloat,
                 channels: Optional[Channels] = None,
                 ranges: Optional[Ranges] = None, block_scans: Optional[int] = None,
                 scans: Optional[int] = None, seconds: Optional[SupportsFloat] = None,
                 ring_seconds: float = 4.0, timeout: Optional[float] = 10.0) -> None:
        self._board = board
        self._ring: Optional[Ring] = None
        self._next = 0
        self.timeout = timeout
        asked = finite(rate, "rate")
        board_config = board.adc.config()
        if not board_config.is_bulk_form:
            raise errors.FeatureMissingError(errors.BAD_TOKEN_TYPE, "ADC_FullStartRing")
        config = self._scan_config(board_config, channels, ranges)
        self.channels = range(config.start_channel, config.end_channel + 1)
        self.plan = plan_run(asked, seconds=None if seconds is None else finite(seconds, "seconds"),
                             scans=scans, channels=len(self.channels),
                             conversions=config.oversample + 1)
        self.total = self.plan.scans or None
        config.oversample = self.plan.conversions - 1
        self.config = config
        samples_per_scan = len(self.channels) * self.plan.conversions
        if block_scans is None:
            block_scans = max(1, min(int(asked / 10), 65536))  # about ten blocks a second
        elif block_scans <= 0:
            raise ValueError("block_scans must be above 0")
        self.block_scans = block_scans
        self.requested_rate = asked
        ring_bytes = _ring_bytes(asked, samples_per_scan, ring_seconds, self.total)
        packets = _packets_per_buffer(asked, samples_per_scan, ring_bytes)
        # Told before the run starts, as the tool does.
        if self.plan.warning:
            warnings.warn(ApproximateRateWarning(self.plan.warning), stacklevel=3)
        self._board_config: Optional[AdcConfig] = board_config
        self._ring = Ring.full_start(board, config, ring_bytes, packets, None,
                                     self.plan.rate_made)
        # Dropped without close(), the stream still ends its run and gives the block back.
        self._dropped = weakref.finalize(self, _end_dropped, self._ring, board, board_config)
        self.rate: float = self._ring.counter_hz or self.plan.rate_made
        # Seconds from each scan's tick to each channel's value.
        self.channel_offsets = self.plan.channel_offsets
        # A buffer of samples is handed on once full (a scan, at the slowest).
        self.delivery_seconds = max(packets * _PACKET_SAMPLES / samples_per_scan,
                                    1.0) / self.rate
        board.track(self)

    @staticmethod
    def _scan_config(config: AdcConfig, channels: Optional[Channels],
                     ranges: Optional[Ranges]) -> AdcConfig:
        scan = config.copy()
        if channels is not None:
            wanted = channel_range(channels)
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
        return Scans(t=t, volts=volts, channels=self.channels, rate=self.rate, first=first,
                     offsets=self.channel_offsets)

    def read(self, scans: int) -> Scans:
        """The next ``scans`` scans.

        Waits as long as scans keep coming.  An acquisition that fails (the
        board's FIFO overflowed: 31; the board removed: 1617; ...) ends the
        stream and raises that failure at once, once the scans made before it
        have been read; the exception's ``partial`` holds the scans this read
        had got (a :class:`Scans`).  ``timeout`` seconds without a new scan
        (beyond the time one takes to arrive, :attr:`delivery_seconds`) end
        the acquisition and raise a timeout error (1460).  Fewer scans come
        back only when the stream is closed meanwhile (from another thread).
        """
        if scans < 0:
            raise ValueError("scans must not be negative")
        ring = self._ring
        if ring is None or ring.closed:
            raise RuntimeError("this acquisition has ended")
        parts: List[Volts] = []
        have = 0
        last_progress = time.monotonic()
        try:
            while have < scans and not ring.closed:
                part = ring.read(scans - have, timeout=_READ_SLICE)
                if part.shape[0]:
                    parts.append(part)
                    have += part.shape[0]
                    last_progress = time.monotonic()
                elif self._waited_too_long(last_progress):
                    self._give_up()
        except errors.MirbaxError as failure:
            self._close_after(failure)
            failure.partial = self._joined(parts)
            note_on(failure, f"the acquisition ended after {have} of the {scans} scans asked")
            raise
        return self._joined(parts)

    def _joined(self, parts: List[Volts]) -> Scans:
        return self._scans(np.concatenate(parts) if parts else
                           np.empty((0, len(self.channels))))

    def _waited_too_long(self, last_progress: float) -> bool:
        if self.timeout is None:
            return False
        return time.monotonic() - last_progress > self.timeout + self.delivery_seconds

    def _give_up(self) -> NoReturn:
        """End the acquisition after a time-out; raise what stopped it, if anything did."""
        self.close()  # the acquisition's own failure, when it had one
        raise errors.MirbaxTimeoutError(errors.TIMEOUT, "ADC_ReadData")

    def _close_after(self, failure: Optional[BaseException]) -> None:
        """End the acquisition after ``failure``; a failure of the end is noted on it."""
        try:
            self.close()
        except errors.MirbaxError as also:
            if also.code != getattr(failure, "code", None):
                note_on(failure, f"ending the acquisition also failed: {also}")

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
            if not self._in_block:
                self.close()

    def close(self) -> None:
        """End the acquisition, stop the counter that paced it and give the board back its
        configuration block; closing again does nothing."""
        ring = self._ring
        self._board.untrack(self)
        dropped = getattr(self, "_dropped", None)
        if dropped is not None:
            dropped.detach()
        if ring is not None and not ring.closed:
            try:
                ring.close()
            finally:
                self._give_block_back()

    def _give_block_back(self) -> None:
        """The board's own block again (start mode, oversample), as before the run; a board
        gone meanwhile is left as it is."""
        config, self._board_config = self._board_config, None
        if config is not None:
            try:
                self._board.adc.set_config(config)
            except errors.MirbaxError:
                pass

    def __repr__(self) -> str:
        state = "ended" if self.closed else "running"
        return (f"<mirbax.VoltsStream channels {self.channels.start}-{self.channels.stop - 1} "
                f"at {self.rate:g} scans/s, {self._next} scans read, {state}>")
