"""Acquisition in volts with timestamps: ``board.acquire(...)``.

The scans come from a :class:`mirbax.VoltsStream` (``board.stream(...)``,
in :mod:`mirbax.volts_stream`) that runs for as many scans as asked and is
ended before :func:`acquire` returns.  The names this module has always
offered (``Scans``, ``VoltsStream``, ``rate_range``, ...) stay importable
from it.
"""

from __future__ import annotations

from typing import Optional, SupportsFloat

from ._scans import (COUNTER_CLOCK_HZ, USB_SAMPLES_PER_SECOND, Channels, Ranges, Scans,
                     rate_range)
from .volts_stream import SLOW_SAMPLES_PER_SECOND, ScanningBoard, VoltsStream

__all__ = ["COUNTER_CLOCK_HZ", "Channels", "Ranges", "SLOW_SAMPLES_PER_SECOND", "Scans",
           "USB_SAMPLES_PER_SECOND", "VoltsStream", "acquire", "rate_range"]


def acquire(board: ScanningBoard, *, rate: SupportsFloat,
            seconds: Optional[SupportsFloat] = None, scans: Optional[int] = None,
            channels: Optional[Channels] = None, ranges: Optional[Ranges] = None,
            timeout: Optional[float] = 10.0) -> Scans:
    """Scan ``channels`` at ``rate`` scans per second for ``seconds`` (or ``scans`` scans);
    the scans in volts with their times.  The acquisition is ended before it returns.

    The run is the tool's (``mirbax acquire``): a duration gives round(seconds x the
    rate the counters make) scans; a request the board cannot make is refused
    with the same words (ValueError)."""
    if (seconds is None) == (scans is None):
        raise ValueError("give either seconds or scans")
    with VoltsStream(board, rate=rate, channels=channels, ranges=ranges, scans=scans,
                     seconds=seconds, timeout=timeout) as stream:
        return stream.read(stream.plan.scans)
