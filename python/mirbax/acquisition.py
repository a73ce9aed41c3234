"""Acquisition in volts with timestamps: ``board.acquire(...)``.

The scans come from a :class:`mirbax.VoltsStream` (``board.stream(...)``,
in :mod:`mirbax.volts_stream`) that runs for as many scans as asked and is
ended before :func:`acquire` returns.  The names this module has always
offered (``Scans``, ``VoltsStream``, ``rate_range``, ...) stay importable
from it.
"""

from __future__ import annotations

import math
from typing import Optional, SupportsFloat

from ._scans import (COUNTER_CLOCK_HZ, USB_SAMPLES_PER_SECOND, Channels, Ranges, Scans,
                     rate_range)
from ._values import finite
from .volts_stream import SLOW_SAMPLES_PER_SECOND, ScanningBoard, VoltsStream

__all__ = ["COUNTER_CLOCK_HZ", "Channels", "Ranges", "SLOW_SAMPLES_PER_SECOND", "Scans",
           "USB_SAMPLES_PER_SECOND", "VoltsStream", "acquire", "rate_range"]


def acquire(board: ScanningBoard, *, rate: SupportsFloat,
            seconds: Optional[SupportsFloat] = None, scans: Optional[int] = None,
            channels: Optional[Channels] = None, ranges: Optional[Ranges] = None,
            timeout: Optional[float] = 10.0) -> Scans:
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
