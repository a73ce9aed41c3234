"""Analog input: the configuration block, scans, fast scans, bulk, continuous and ring
acquisition."""

from __future__ import annotations

import ctypes
import time
from typing import (TYPE_CHECKING, Callable, ClassVar, Dict, Literal, Optional, Sequence,
                    SupportsFloat, Tuple, Union)

import numpy as np
import numpy.typing as npt

from . import _lifetime, errors
from ._closing import EndsWhenLeft
from ._values import BytesLike, Counts, Volts, finite, u8, u32
from ._adc_config import AdcConfig as AdcConfig  # part of this module's interface
from .ring import Ring
from .adc_stream import AcquisitionStream

if TYPE_CHECKING:
    from ._board_protocol import BoardLike

# Channels are numbered in 8 bits, so no scan writes past this many values.
_CHANNEL_ROOM = 256

# Range codes (bits 0-2 of a range byte; bit 3 selects differential input).
RANGE_0_10V = 0
RANGE_PM10V = 1
RANGE_0_5V = 2
RANGE_PM5V = 3
RANGE_0_2V = 4
RANGE_PM2V = 5
RANGE_0_1V = 6
RANGE_PM1V = 7
DIFFERENTIAL = 8

# Calibration modes of the configuration block.
CAL_NORMAL = 0
CAL_LOW_UNIPOLAR = 1
CAL_HIGH_UNIPOLAR = 3
CAL_LOW_BIPOLAR = 5
CAL_HIGH_BIPOLAR = 7

# Start-mode bits of the configuration block.
TRIGGER_COUNTER = 0x01
TRIGGER_EXTERNAL = 0x02
TRIGGER_SCAN = 0x04


def counts_to_volts(counts: npt.ArrayLike, range_byte: int) -> Volts:
    """Volts of 16-bit counts (or mean counts) under a range byte, as a float array.

    V = C / 65536; bipolar codes (bit 0) map that to -1..1; bit 1 clear
    doubles the span and bit 2 clear multiplies it by five.
    """
    volts = np.asarray(counts, dtype=np.float64) / 65536.0
    if range_byte & 1:
        volts = 2.0 * volts - 1.0
    if not range_byte & 2:
        volts = 2.0 * volts
    if not range_byte & 4:
        volts = 5.0 * volts
    return volts


def volts_by_channel(board: BoardLike, function: str, *extra: object) -> Tuple[Volts, range]:
    """Run a volts scan into a NaN-filled array indexed by channel; the written slice
    and the channels it covers."""
    volts = np.full(_CHANNEL_ROOM, np.nan)
    board.call(function, volts.ctypes.data_as(ctypes.c_void_p), *extra)
    written = np.flatnonzero(~np.isnan(volts))
    if written.size == 0:
        return volts[:0], range(0)
    first, last = int(written[0]), int(written[-1])
    return volts[first:last + 1].copy(), range(first, last + 1)


# The two families of fast scans: (init, read, reset, set channels) functions.
_FAST_SCANS = {
    "it": ("ADC_InitFastITScanV", "ADC_GetFastITScanV", "ADC_ResetFastITScanV",
           "ADC_SetFastITScanVChannels"),
    "csa": ("ADC_CSA_InitFastScanV", "ADC_CSA_GetFastScanV", "ADC_CSA_ResetFastScanV", None),
}


class FastScan(EndsWhenLeft):
    """Repeated one-scan reads in volts under a configuration stored once
    (``board.adc.fast_scan()``).

    Opening it backs up the board's block and writes the scan's own;
    :meth:`close` (or leaving the ``with`` block, also by an exception)
    writes the backup back.  ``kind`` "it": the library starts each scan
    through the counters and covers the first channels (all, or
    :meth:`set_channels`); "csa": the block's own scan limits, started by
    the board's counter-triggered start.
    """

    def __init__(self, board: BoardLike, kind: Literal["it", "csa"] = "it") -> None:
        if kind not in _FAST_SCANS:
            raise ValueError("kind must be 'it' or 'csa'")
        self._board = board
        self.kind = kind
        self._init, self._read, self._reset, self._set_channels = _FAST_SCANS[kind]
        self.closed = True
        self.channels = range(0)  # the channels of the last read
        board.call(self._init)
        self.closed = False
        _lifetime.register(self)

    def read(self) -> Volts:
        """One scan in volts: one value per channel of the scan (the first channel first)."""
        if self.closed:
            raise RuntimeError("this fast scan is closed")
        volts, self.channels = volts_by_channel(self._board, self._read)
        return volts

    def set_channels(self, count: int) -> None:
        """Scan the first ``count`` channels (``it`` scans only; capped at the board's)."""
        if self._set_channels is None:
            raise RuntimeError("only the 'it' fast scan sets its channel count")
        self._board.call(self._set_channels, u32(count, "count"))

    def close(self) -> None:
        """Write the backed-up block back; closing again does nothing."""
        if self.closed:
            return
        self.closed = True
        _lifetime.discard(self)
        self._board.untrack(self)
        self._board.call(self._reset)


class BulkAcquisition:
    """A background acquisition of a fixed number of samples (``adc.start_bulk``).

    The library's worker writes into :attr:`samples` until the block is
    complete or aborted; this object keeps that array alive until then.
    """

    # device index -> the acquisition whose worker may still write
    _running: ClassVar[Dict[int, BulkAcquisition]] = {}

    def __init__(self, board: BoardLike, sample_count: int) -> None:
        self._board = board
        self.samples = np.zeros(max(sample_count, 1), dtype=np.uint16)[:sample_count]
        board.call("ADC_BulkAcquire", u32(2 * sample_count, "sample_count"),
                   self.samples.ctypes.data_as(ctypes.c_void_p))
        BulkAcquisition._running[board.index] = self

    def bytes_left(self) -> int:
        """Bytes still to come; 0 once complete.  Raises the worker's failure."""
        left = ctypes.c_uint32()
        code = self._board.raw("ADC_BulkPoll", ctypes.byref(left))
        if code != errors.SUCCESS or left.value == 0:
            self._release()
        errors.check(code, "ADC_BulkPoll")
        return left.value

    def done(self) -> bool:
        return self.bytes_left() == 0

    def wait(self, timeout: Optional[float] = None, poll_interval: float = 0.001) -> Counts:
        """Wait until complete (polling, as the library offers no wait); returns the samples."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self.done():
            if deadline is not None and time.monotonic() >= deadline:
                raise errors.MirbaxTimeoutError(errors.TIMEOUT, "ADC_BulkPoll")
            time.sleep(poll_interval)
        return self.samples

    def abort(self) -> None:
        """End the acquisition (a read waiting for data is cancelled); returns once it has ended."""
        self._board.call("ADC_BulkAbort")

    def _release(self) -> None:
        if BulkAcquisition._running.get(self._board.index) is self:
            del BulkAcquisition._running[self._board.index]


class AnalogInput:
    """The analog inputs of a board (``board.adc``)."""

    def __init__(self, board: BoardLike) -> None:
        self._board = board
        self._immediate_channels: Optional[range] = None
        self._ring: Optional[Ring] = None

    # ---- configuration block -------------------------------------------------

    def config_size(self) -> int:
        """Bytes of the board's configuration block (0: it has none)."""
        size = ctypes.c_uint32(0)
        code = self._board.raw("ADC_GetConfig", None, ctypes.byref(size))
        if code == errors.BAD_TOKEN_TYPE:
            return 0
        if code != errors.INSUFFICIENT_BUFFER:
            errors.check(code, "ADC_GetConfig")
        return size.value

    def config(self) -> AdcConfig:
        """The board's configuration block, as an :class:`AdcConfig`."""
        size = self.config_size()
        if size == 0:
            raise errors.FeatureMissingError(errors.BAD_TOKEN_TYPE, "ADC_GetConfig")
        raw = (ctypes.c_uint8 * size)()
        length = ctypes.c_uint32(size)
        self._board.call("ADC_GetConfig", raw, ctypes.byref(length))
        return AdcConfig(bytes(raw)[:length.value])

    def set_config(self, config: Union[AdcConfig, BytesLike]) -> None:
        """Write a whole configuration block (an :class:`AdcConfig` or bytes)."""
        raw = bytes(config)
        buffer = (ctypes.c_uint8 * max(len(raw), 1)).from_buffer_copy(raw.ljust(1, b"\0"))
        length = ctypes.c_uint32(len(raw))
        self._board.call("ADC_SetConfig", buffer, ctypes.byref(length))

    def set_ranges(self, codes: Union[int, Sequence[int]], differential: bool = False) -> None:
        """Range code of every range group: one code for all, or a sequence of codes."""
        config = self.config()
        config.set_range_bytes(codes)
        groups = len(config.range_bytes)
        raw = bytes(config.range_bytes[:groups]).ljust(16, b"\0")
        self._board.call("ADC_RangeAll", raw, 1 if differential else 0)

    def initialize(self, config: Optional[Union[AdcConfig, BytesLike]] = None,
                   calibration: Optional[str] = None) -> None:
        """Write a configuration block and/or load a calibration in one call
        (``ADC_Initialize``); each left out when None."""
        raw = b"" if config is None else bytes(config)
        buffer = (ctypes.c_uint8 * max(len(raw), 1)).from_buffer_copy(raw.ljust(1, b"\0"))
        length = ctypes.c_uint32(len(raw))
        self._board.call("ADC_Initialize", buffer if raw else None, ctypes.byref(length),
                         None if calibration is None else str(calibration).encode())

    def set_range(self, group: int, code: int, differential: bool = False) -> None:
        """Range code of one range group (a range byte of the block)."""
        self._board.call("ADC_Range1", u32(group, "group"), u8(code, "code"),
                         1 if differential else 0)

    def set_mode(self, trigger_mode: int, cal_mode: int = CAL_NORMAL) -> None:
        """Start-mode bits and calibration mode (``ADC_ADMode``)."""
        self._board.call("ADC_ADMode", u8(trigger_mode, "trigger_mode"), u8(cal_mode, "cal_mode"))

    def set_scan_limits(self, start: int, end: int) -> None:
        self._board.call("ADC_SetScanLimits", u32(start, "start"), u32(end, "end"))

    def set_oversample(self, oversample: int) -> None:
        """Conversions per channel and scan: oversample + 1."""
        self._board.call("ADC_SetOversample", u8(oversample, "oversample"))

    # ---- scans ---------------------------------------------------------------

    def _volts_by_channel(self, function: str, *extra: object) -> Tuple[Volts, range]:
        return volts_by_channel(self._board, function, *extra)

    def scan_channels(self) -> range:
        """The channels a scan covers, as a range."""
        size = self.config_size()
        if size:
            config = self.config()
            return range(config.start_channel, config.end_channel + 1)
        if self._immediate_channels is None:
            _, self._immediate_channels = self._volts_by_channel("ADC_GetScanV")
        return self._immediate_channels

    def scan_volts(self) -> Volts:
        """One scan in volts: a float array, one value per scanned channel (start channel first)."""
        volts, _channels = self._volts_by_channel("ADC_GetScanV")
        return volts

    def scan(self) -> Counts:
        """One scan in counts: a uint16 array, one value per scanned channel."""
        channels = self.scan_channels()
        counts = np.zeros(_CHANNEL_ROOM, dtype=np.uint16)
        self._board.call("ADC_GetScan", counts.ctypes.data_as(ctypes.c_void_p))
        return counts[channels.start:channels.stop].copy()

    def triggered_scan(self, timeout_ms: int) -> Counts:
        """One scan started by the hardware start; counts.  Raises a timeout error when the
        start had to be forced after ``timeout_ms``."""
        channels = self.scan_channels()
        counts = np.zeros(_CHANNEL_ROOM, dtype=np.uint16)
        self._board.call("ADC_GetTrigScan", counts.ctypes.data_as(ctypes.c_void_p),
                         int(timeout_ms))
        return counts[channels.start:channels.stop].copy()

    def triggered_scan_volts(self, timeout_ms: int) -> Volts:
        volts, _channels = self._volts_by_channel("ADC_GetTrigScanV", int(timeout_ms))
        return volts

    def fast_scan(self, kind: Literal["it", "csa"] = "it") -> FastScan:
        """Start fast scans (see :class:`FastScan`); use it in a ``with`` block."""
        return self._board.track(FastScan(self._board, kind))

    def it_scan_volts(self) -> Volts:
        """One fast scan of the first channels, set up and undone in the one call
        (``ADC_GetITScanV``)."""
        volts, _channels = self._volts_by_channel("ADC_GetITScanV")
        return volts

    def channel_volts(self, channel: int) -> float:
        """Volts of one input channel (NaN when the channel is outside the scan limits)."""
        value = ctypes.c_double()
        self._board.call("ADC_GetChannelV", u32(channel, "channel"), ctypes.byref(value))
        return value.value

    def cal_ref_volts(self, high: bool) -> float:
        """Volts read on the low (False) or high (True) calibration reference."""
        value = ctypes.c_double()
        self._board.call("ADC_GetCalRefV", 1 if high else 0, ctypes.byref(value))
        return value.value

    def oversamples(self) -> Counts:
        """The raw conversions of one scan: uint16, shape (channels, oversample + 1).

        The shape comes from the block the scan leaves in the board (a scan
        raises an oversample of 0 to 1 and caps the total at 1024).
        """
        counts = np.zeros(1024, dtype=np.uint16)
        self._board.call("ADC_CSA_GetScanOversamples", counts.ctypes.data_as(ctypes.c_void_p))
        config = self.config()
        channels = config.end_channel - config.start_channel + 1
        per_channel = config.oversample + 1
        return counts[:channels * per_channel].reshape(channels, per_channel).copy()

    # ---- calibration -----------------------------------------------------------

    def calibration_supported(self) -> bool:
        code = self._board.raw("ADC_QueryCal")
        if code in (errors.NOT_SUPPORTED, errors.BAD_TOKEN_TYPE):
            return False
        errors.check(code, "ADC_QueryCal")
        return True

    def set_calibration(self, name: str, save_to: Optional[str] = None) -> None:
        """Load a calibration: a file name or ":AUTO:", ":NORM:", ":1TO1:", ":NONE:"."""
        self._board.call("ADC_SetCalAndSave", str(name).encode(),
                         None if save_to is None else str(save_to).encode())

    # ---- acquisitions ----------------------------------------------------------

    def start_bulk(self, sample_count: int) -> BulkAcquisition:
        """Start a background acquisition of ``sample_count`` samples; a :class:`BulkAcquisition`."""
        return BulkAcquisition(self._board, sample_count)

    def acquire(self, sample_count: int, timeout: Optional[float] = None) -> Counts:
        """Acquire ``sample_count`` samples and return them (uint16)."""
        return self.start_bulk(sample_count).wait(timeout)

    def stream(self, rate: Optional[SupportsFloat] = None, buffer_size: int = 65536,
               buffers: int = 8, timeout: Optional[float] = 10.0,
               callback: Optional[Callable[[Counts], object]] = None) -> AcquisitionStream:
        """Start a continuous acquisition; an :class:`AcquisitionStream`.

        ``rate``: ticks per second of the board's counters (each starts what the
        block's start mode says: one channel's conversions, or with the scan bit a
        whole scan), or None for the pacing of the configuration block.  For scans in
        volts at a scan rate see :meth:`mirbax.Board.stream`.  ``buffer_size``: bytes per
        buffer, a multiple of 512.  ``buffers``: buffers in the pool at start.
        ``timeout``: seconds to wait for one buffer before giving up (None: no
        limit).  ``callback``: called with each block on a Python thread of
        the package instead of iterating.
        """
        return AcquisitionStream(  # it puts itself on the board's list
            self._board, rate=None if rate is None else finite(rate, "rate"),
            buffer_size=u32(buffer_size, "buffer_size"), buffers=u32(buffers, "buffers"),
            timeout=timeout, callback=callback)

    def start_ring(self, ring_bytes: int = 1 << 20, packets_per_block: int = 0,
                   config: Optional[Union[AdcConfig, BytesLike]] = None,
                   calibration: Optional[str] = None,
                   counter_hz: Optional[SupportsFloat] = None) -> Ring:
        """Start a ring acquisition read with :meth:`read_ring`; a :class:`Ring`.

        With ``config``, ``calibration`` or ``counter_hz`` the whole set-up is
        done in one call (``ADC_FullStartRing``): configuration block (the
        board's own when None), calibration, and the counter that paces
        counter-triggered conversions.
        """
        if config is None and calibration is None and counter_hz is None:
            ring = Ring.start(self._board, self.config(), ring_bytes, packets_per_block)
        else:
            ring = Ring.full_start(self._board, self.config() if config is None else AdcConfig(
                bytes(config)), ring_bytes, packets_per_block, calibration, counter_hz)
        self._ring = self._board.track(ring)
        return ring

    def read_ring(self, scans: int, timeout: Optional[float] = 1.0,
                  all_or_nothing: bool = False) -> Volts:
        """Whole scans in volts from the running ring: an array of shape (scans read, values per scan)."""
        if self._ring is None or self._ring.closed:
            raise errors.NotSupportedError(errors.NOT_SUPPORTED, "ADC_ReadData")
        return self._ring.read(scans, timeout, all_or_nothing)
