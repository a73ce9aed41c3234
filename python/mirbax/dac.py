"""Analog output: immediate writes, ranges, calibration, waveforms."""

from __future__ import annotations

import ctypes
import json
import time
from typing import TYPE_CHECKING, Iterable, Mapping, Optional, SupportsFloat, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _lifetime, errors
from ._closing import EndsWhenLeft
from ._rates import warn_if_approximate
from ._tool_entries import text_of
from ._values import BytesLike, Counts, counts_array, exact_bytes, finite, u16, u32

if TYPE_CHECKING:
    from ._board_protocol import BoardLike

_FRAME_POINTS = 6400  # most points one frame may carry
MAX_DACS = 16  # the most immediate DACs a board has

# Boards that play a waveform from a FIFO (or a memory loaded through it).
# Each word they take carries a 12-bit count and flags: bit 13 ends a point
# (the next word goes to channel 0 again), bit 14 ends a frame, bit 15 ends
# the waveform.
_WAVEFORM_FIFO_PIDS = (0x4001, 0x4002)
WAVEFORM_FIFO_COUNTS = 4096  # 12-bit DACs
WAVEFORM_FIFO_CHANNELS = 8  # the most channels one point may hold
_LOAD_WORDS = 131071  # the waveform memory of those boards
_LAST_OF_POINT = 0x2000
_LAST_OF_FRAME = 0x4000
_LAST_OF_WAVEFORM = 0x8000


# The waveform clock of those boards divides 12 MHz by a 16-bit divisor.
_WAVEFORM_CLOCK_HZ = 12e6
_LARGEST_DIVISOR = 65535


def waveform_rate_range() -> tuple[float, float]:
    """The slowest and fastest point rate of a waveform-FIFO board (divisors 2 to 65535)."""
    return _WAVEFORM_CLOCK_HZ / _LARGEST_DIVISOR, _WAVEFORM_CLOCK_HZ / 2


def _output_rate(board: BoardLike, rate: SupportsFloat) -> float:
    """``rate`` as a float, refused (ValueError naming the range) when the board's output clock
    cannot make it: planned by the tool's own routine (``mirbax_plan_output``), so ``mirbax dac
    play`` and ``mirbax serve`` refuse the same rates in the same words."""
    asked = finite(rate, "rate")
    if asked <= 0:
        raise ValueError(f"rate must be above 0 points per second, not {asked:g}")
    plan = json.loads(text_of("mirbax_plan_output",
                              json.dumps({"pid": board.pid, "rate": asked}).encode()))
    if plan["refusal"]:
        raise ValueError(plan["refusal"])
    return asked


def waveform_words(waveform: npt.ArrayLike) -> Counts:
    """The words a waveform-FIFO board plays ``waveform`` from.

    ``waveform``: counts 0 to 4095, 1-D (one channel) or of shape (points,
    channels) with up to 8 channels, channel 0 first in each point.  Each
    point's last word gets the end-of-point bit; the very last word also the
    end-of-frame and end-of-waveform bits.  Counts outside the DAC's 12 bits
    are refused (ValueError naming the range), never cut to their low bits.
    """
    counts = np.asarray(waveform)
    if counts.ndim == 1:
        counts = counts.reshape(-1, 1)
    if counts.ndim != 2:
        raise ValueError("a waveform must be 1-D (one channel) or of shape (points, channels)")
    points, channels = counts.shape
    if not 1 <= channels <= WAVEFORM_FIFO_CHANNELS:
        raise ValueError(f"a waveform point holds 1 to {WAVEFORM_FIFO_CHANNELS} channels, "
                         f"not {channels}")
    if points == 0:
        raise ValueError("a waveform needs at least one point")
    if counts.size and not np.issubdtype(counts.dtype, np.integer):
        raise ValueError("a waveform must hold integer counts")
    outside = np.flatnonzero((counts < 0) | (counts >= WAVEFORM_FIFO_COUNTS))
    if outside.size:
        point, channel = divmod(int(outside[0]), channels)
        raise ValueError(
            f"waveform counts must be 0 to {WAVEFORM_FIFO_COUNTS - 1} (the DAC's 12 bits): "
            f"{counts[point, channel]} at point {point}, channel {channel}"
            + (f", and {outside.size - 1} more" if outside.size > 1 else ""))
    if counts.size > _LOAD_WORDS:
        raise ValueError(f"a waveform holds at most {_LOAD_WORDS} counts (points x channels), "
                         f"not {counts.size}")
    words = counts.astype(np.uint16)
    words[:, -1] |= _LAST_OF_POINT
    flat = np.ascontiguousarray(words).reshape(-1)
    flat[-1] |= _LAST_OF_FRAME | _LAST_OF_WAVEFORM
    return flat


class DACEntry(ctypes.LittleEndianStructure):
    """One immediate output: channel and count (``TDACEntry``)."""

    _pack_ = 1
    _fields_ = [("Channel", ctypes.c_uint16), ("Value", ctypes.c_uint16)]


class AnalogOutput:
    """The analog outputs of a board (``board.dac``)."""

    def __init__(self, board: BoardLike) -> None:
        self._board = board

    def write(self, channel: int, counts: int) -> None:
        """Set one channel to a count now."""
        self._board.call("DACDirect", u16(channel, "channel"), u16(counts, "counts"))

    def write_many(self, values: Union[Mapping[int, int], Iterable[Tuple[int, int]]]) -> None:
        """Set several channels in one request: ``{channel: counts}`` or (channel, counts) pairs."""
        pairs = list(values.items()) if isinstance(values, Mapping) else list(values)
        entries = (DACEntry * max(len(pairs), 1))()
        for entry, (channel, counts) in zip(entries, pairs):
            entry.Channel = u16(channel, "channel")
            entry.Value = u16(counts, "counts")
        self._board.call("DACMultiDirect", entries, len(pairs))

    def write_with_digital(self, counts: npt.ArrayLike, digital: BytesLike) -> None:
        """Set every DAC and every digital output byte in one request (``DACDIO_WriteAll``).

        ``counts``: one count per DAC of the board, DAC 0 first (the library
        sends as many as the board has; DACs past the counts given get 0).
        ``digital``: the board's digital byte count of bytes.  The digital
        output mirror that single-bit writes start from is not changed.
        """
        values = counts_array(counts, "counts", ndim=1)
        if values.size > MAX_DACS:
            raise ValueError(f"a board has at most {MAX_DACS} DACs, not {values.size}")
        padded = np.zeros(MAX_DACS, dtype=np.uint16)
        padded[:values.size] = values
        data = exact_bytes(digital, self._board.info.dio_bytes, "digital")
        self._board.call("DACDIO_WriteAll", padded.ctypes.data_as(ctypes.c_void_p), data)

    def set_range(self, code: int) -> None:
        """The board's output range code."""
        self._board.call("DACSetBoardRange", u32(code, "code"))

    def set_channel_calibration(self, channel: int, name: str) -> None:
        """A channel's calibration: a text file of 65536 counts, or ":1TO1:" / ":NONE:"."""
        self._board.call("DACSetChannelCal", u32(channel, "channel"), str(name).encode())

    def set_range_limits(self, data: BytesLike) -> None:
        """Store 32 bytes of range limits in the board's EEPROM."""
        self._board.call("DAC_CSA_SetRangeLimits", exact_bytes(data, 32, "data"))

    def clear_range_limits(self) -> None:
        self._board.call("DAC_CSA_ClearRangeLimits")

    def _one_shot(self, function: str, waveform: npt.ArrayLike, rate: SupportsFloat) -> float:
        if self._board.pid in _WAVEFORM_FIFO_PIDS:
            samples = waveform_words(waveform)
        else:
            samples = counts_array(waveform, "waveform", ndim=1)
        asked = _output_rate(self._board, rate)
        hz = ctypes.c_double(asked)
        self._board.call(function, ctypes.byref(hz), samples.size,
                         samples.ctypes.data_as(ctypes.c_void_p))
        warn_if_approximate(asked, hz.value, "points/s", "the output clock")
        return hz.value

    def play(self, waveform: npt.ArrayLike, rate: SupportsFloat) -> float:
        """Output a whole waveform at ``rate`` points per second; returns the rate set.

        On boards with a waveform memory (0x4001, 0x4002) ``waveform`` is 1-D
        (one channel) or of shape (points, channels) with up to 8 channels,
        counts 0 to 4095 (see :func:`waveform_words`); it is loaded and the
        output started.  On the others it is 1-D 16-bit words, played as
        they are sent.
        """
        return self._one_shot("DACOutputProcess", waveform, rate)

    def load(self, waveform: npt.ArrayLike, rate: SupportsFloat) -> float:
        """As :meth:`play`, without starting a board with a waveform memory."""
        return self._one_shot("DACOutputLoadProcess", waveform, rate)

    def open_output(self, rate: SupportsFloat, channels: Optional[int] = None,
                    queue_timeout: float = 10.0) -> WaveformOutput:
        """Open waveform output at ``rate`` points per second; a :class:`WaveformOutput`.

        Use it in a ``with`` block: the output is closed (with the end mark)
        whatever happens inside.
        """
        return self._board.track(WaveformOutput(self._board, rate, channels, queue_timeout))


class WaveformOutput(EndsWhenLeft):
    """An open waveform output stream: :meth:`write` frames, :meth:`start`, :meth:`close`."""

    def __init__(self, board: BoardLike, rate: SupportsFloat, channels: Optional[int] = None,
                 queue_timeout: float = 10.0) -> None:
        self._board = board
        self.closed = True
        self.queue_timeout = queue_timeout
        asked = _output_rate(board, rate)
        hz = ctypes.c_double(asked)
        board.call("DACOutputOpen", ctypes.byref(hz))
        self.rate = hz.value
        self.closed = False
        _lifetime.register(self)
        warn_if_approximate(asked, self.rate, "points/s", "the output clock")
        self.channels: Optional[int] = None
        if channels is not None:
            self.set_channels(channels)

    def set_channels(self, channels: int) -> None:
        """Channels per output point."""
        self._board.call("DACOutputSetCount", u32(channels, "channels"))
        self.channels = channels

    def set_clock(self, rate: SupportsFloat) -> float:
        asked = _output_rate(self._board, rate)
        hz = ctypes.c_double(asked)
        self._board.call("DACOutputSetClock", ctypes.byref(hz))
        self.rate = hz.value
        warn_if_approximate(asked, self.rate, "points/s", "the output clock")
        return self.rate

    def _frame(self, function: str, frame: Counts, points: int) -> None:
        """Queue one frame, waiting while the library's queue is full (code 21)."""
        deadline = time.monotonic() + self.queue_timeout
        while True:
            code = self._board.raw(function, points, frame.ctypes.data_as(ctypes.c_void_p))
            if code != errors.NOT_READY or time.monotonic() >= deadline:
                errors.check(code, function)
                return
            time.sleep(0.001)  # the library offers no wait for room in its queue

    def write(self, points: npt.ArrayLike, raw: bool = False) -> None:
        """Queue points: shape (points, channels), or 1-D for one channel per point.

        With ``raw`` the counts are sent unchanged (no end-of-point marks).
        """
        samples = counts_array(points, "points")
        if samples.ndim == 1:
            samples = samples.reshape(-1, 1)
        if samples.ndim != 2:
            raise ValueError("points must be 1-D or (points, channels)")
        if not raw and self._board.pid in _WAVEFORM_FIFO_PIDS and samples.size \
                and samples.max() >= WAVEFORM_FIFO_COUNTS:
            raise ValueError(f"waveform counts must be 0 to {WAVEFORM_FIFO_COUNTS - 1} (the "
                             f"DAC's 12 bits), not {samples.max()} (raw=True sends words as "
                             f"they are)")
        if self.channels != samples.shape[1]:
            self.set_channels(samples.shape[1])
        function = "DACOutputFrameRaw" if raw else "DACOutputFrame"
        for first in range(0, samples.shape[0], _FRAME_POINTS):
            frame = np.ascontiguousarray(samples[first:first + _FRAME_POINTS])
            self._frame(function, frame, frame.shape[0])

    def start(self) -> None:
        self._board.call("DACOutputStart")

    def set_interlock(self, on: bool) -> None:
        self._board.call("DACOutputSetInterlock", 1 if on else 0)

    def status(self) -> int:
        """The output's status (``DACOutputStatus``: not supported, raises 50)."""
        code = self._board.raw("DACOutputStatus")
        errors.check(code, "DACOutputStatus")
        return code

    def abort(self) -> None:
        """Abort the output now (``DACOutputAbort``: not supported, raises 50; close it)."""
        self._board.call("DACOutputAbort")

    def close(self, end: bool = True) -> None:
        """Close the output; with ``end`` the last sample marks the end of the waveform."""
        if self.closed:
            return
        self.closed = True
        _lifetime.discard(self)
        self._board.untrack(self)
        self._board.call("DACOutputClose" if end else "DACOutputCloseNoEnd", 1)
