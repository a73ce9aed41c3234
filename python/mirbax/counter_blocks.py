"""Slow scan rates: scans the counters start, read in short board-clocked blocks.

A continuous bulk stream hands on its samples a USB packet (512 bytes, 256
samples) at a time: at 2 scans per second of one channel the first packet
would take two minutes.  Below 2560 samples per second (a packet every
100 ms) the scans are taken instead in blocks of about a tenth of a second
(at least one scan): the counter of block 0 runs at the scan rate for the
whole run, each tick starts a whole scan, and a bulk acquisition
(``ADC_BulkAcquire``) of k scans after the other collects them.  Scan i of
the run is timed i / rate, as the counter started it.

The counts are turned into volts here as the library's ring does: the mean
of each channel's conversions under the range byte of its group.
"""

from __future__ import annotations

import ctypes
import math
import time
from typing import TYPE_CHECKING, Optional

import numpy as np

from . import _lifetime, errors
from ._values import Volts
from .adc import AdcConfig, BulkAcquisition, counts_to_volts

if TYPE_CHECKING:
    from .board import Board

# Below this many samples per second a USB packet of them takes longer than
# 100 ms to fill: the scans are read in counter-clocked blocks instead.
SLOW_SAMPLES_PER_SECOND = 2560.0
BLOCK_SECONDS = 0.1  # a block holds about this long of scans
_POLL_SECONDS = 0.002  # how often a running block is asked whether it is complete
_TARGET_PIPE = 0x86


def is_slow(rate: float, samples_per_scan: int) -> bool:
    """True when scans at ``rate`` are read in counter-clocked blocks."""
    return rate * samples_per_scan < SLOW_SAMPLES_PER_SECOND


def _range_shift(pid: int) -> int:
    """How many channels share a range byte, as a shift: the 64-channel boards
    group 4, the multiplexer boards 8, the 16-channel boards none."""
    model = pid & 0xFF
    if 0x45 <= model <= 0x49:
        return 2
    if 0x4A <= model <= 0x5E:
        return 3
    return 0


class CounterBlocks:
    """Counter-started scans read in blocks: :meth:`read` whole scans in volts, :meth:`close`.

    Reads the same way as :class:`mirbax.adc.Ring`; ``total`` (None: no end)
    keeps the last block to the scans still wanted.
    """

    def __init__(self, board: Board, config: AdcConfig, rate: float,
                 total: Optional[int]) -> None:
        self._board = board
        self.closed = True
        self.ended = False  # never ends by itself: a failure is raised by read()
        self._channels = range(config.start_channel, config.end_channel + 1)
        self._conversions = config.oversample + 1
        shift = _range_shift(board.pid)
        self._ranges = [config.range_byte_of(channel, shift) for channel in self._channels]
        self._left = total
        self._block: Optional[BulkAcquisition] = None
        self._block_scans = 0
        self._waiting = np.empty((0, len(self._channels)))
        board.adc.set_config(config)
        self.counter_hz = board.counters.start_output_freq(rate)
        self.closed = False
        _lifetime.register(self)
        self.scans_per_block = max(1, math.floor(self.counter_hz * BLOCK_SECONDS))

    @property
    def samples_per_scan(self) -> int:
        return len(self._channels) * self._conversions

    def _start_block(self) -> bool:
        scans = self.scans_per_block if self._left is None else min(self.scans_per_block,
                                                                     self._left)
        if scans == 0:
            return False
        self._block = BulkAcquisition(self._board, scans * self.samples_per_scan)
        self._block_scans = scans
        if self._left is not None:
            self._left -= scans
        return True

    def _take_block(self) -> None:
        assert self._block is not None
        counts = self._block.samples.reshape(self._block_scans, len(self._channels),
                                             self._conversions)
        means = counts.astype(np.float64).mean(axis=2)
        volts = np.column_stack([counts_to_volts(means[:, i], code)
                                 for i, code in enumerate(self._ranges)])
        self._waiting = np.concatenate([self._waiting, volts])
        self._block = None

    def read(self, scans: int, timeout: Optional[float] = 1.0) -> Volts:
        """Up to ``scans`` whole scans in volts, shape (scans read, channels), waiting up to
        ``timeout`` seconds (None: no limit) for them.  Raises the failure of a block."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self.closed and self._waiting.shape[0] < scans:
            if self._block is None and not self._start_block():
                break  # every scan of the run has been read
            assert self._block is not None
            if self._block.done():
                self._take_block()
                continue
            if deadline is not None and time.monotonic() >= deadline:
                break
            time.sleep(_POLL_SECONDS)
        taken, self._waiting = self._waiting[:scans], self._waiting[scans:]
        return taken

    def close(self) -> None:
        """Stop the block under way and the counter; closing again does nothing."""
        if self.closed:
            return
        self.closed = True
        _lifetime.discard(self)
        self._board.untrack(self)
        failure: Optional[errors.MirbaxError] = None
        if self._block is not None:
            failure = self._abort_block()
        stop = ctypes.c_double(0.0)
        code = self._board.raw("CTR_StartOutputFreq", 0, ctypes.byref(stop))
        if failure is not None:
            raise failure
        errors.check(code, "CTR_StartOutputFreq")

    def _abort_block(self) -> Optional[errors.MirbaxError]:
        """End the block under way: the worker stops, its read is cut short."""
        block, self._block = self._block, None
        assert block is not None
        self._board.raw("ADC_BulkAbort")
        while True:
            self._board.raw("MIRBAX_AbortPipe", _TARGET_PIPE)
            try:
                if block.done():
                    return None
            except errors.MirbaxError as error:
                if error.code == errors.OPERATION_ABORTED:
                    return None
                return error
            time.sleep(_POLL_SECONDS)
