"""Scans in volts with their times, and what a run of scans may be asked for.

Shared by the local acquisition in volts (:mod:`mirbax.volts_stream`,
:mod:`mirbax.acquisition`) and the one on a server (:mod:`mirbax.remote`).
"""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Iterator, Optional, Sequence, SupportsFloat, Union

from ._values import Volts, finite

Channels = Union[range, Sequence[int]]
Ranges = Union[int, Sequence[int]]

# The counters that pace the scans divide the ADC boards' 10 MHz clock by
# two 16-bit divisors of at least 2 each.
COUNTER_CLOCK_HZ = 10e6
_LARGEST_DIVISOR = 65535
# What a high-speed USB 2.0 bulk pipe carries, in 16-bit samples per second.
USB_SAMPLES_PER_SECOND = 26.6e6


def rate_range(samples_per_scan: int) -> tuple[float, float]:
    """The slowest and the fastest scan rate (scans per second) a scan of
    ``samples_per_scan`` samples can run at: the slowest the counters make,
    and the fastest they make or the USB bus carries, whichever is lower."""
    slowest = COUNTER_CLOCK_HZ / (_LARGEST_DIVISOR * _LARGEST_DIVISOR)
    fastest = min(COUNTER_CLOCK_HZ / 4, USB_SAMPLES_PER_SECOND / max(samples_per_scan, 1))
    return slowest, fastest


def check_rate(asked: float, samples_per_scan: int) -> None:
    slowest, fastest = rate_range(samples_per_scan)
    if not slowest <= asked <= fastest:
        raise ValueError(
            f"rate {asked:g} scans/s is beyond what the board makes for a scan of "
            f"{samples_per_scan} samples: {slowest:.6g} to {fastest:.6g} scans/s")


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


def channel_range(channels: Channels) -> range:
    if isinstance(channels, range) and channels.step == 1 and len(channels):
        return channels
    listed = [int(channel) for channel in channels]
    if not listed or listed != list(range(listed[0], listed[0] + len(listed))):
        raise ValueError("channels must be a run of consecutive channels, lowest first")
    return range(listed[0], listed[-1] + 1)


@dataclass(frozen=True)
class RunRequest:
    """What an ``acquire`` asked for: the scan rate and either a duration or a
    count of scans.  ``estimate`` is the count at the rate asked, which sizes
    the queue; with a duration, the rate the board makes decides the count."""

    rate: float
    seconds: Optional[float]
    scans: Optional[int]
    estimate: int

    def count(self, rate_made: float) -> int:
        """The scans to read, at the rate the board makes."""
        if self.seconds is None:
            assert self.scans is not None
            return self.scans
        return round(self.seconds * rate_made)


def run_request(rate: SupportsFloat, seconds: Optional[SupportsFloat],
                scans: Optional[int]) -> RunRequest:
    """Checks an ``acquire``'s rate and its one of ``seconds`` or ``scans``."""
    if (seconds is None) == (scans is None):
        raise ValueError("give either seconds or scans")
    asked = finite(rate, "rate")
    if seconds is None:
        assert scans is not None
        return RunRequest(asked, None, scans, scans)
    duration = finite(seconds, "seconds")
    if duration < 0:
        raise ValueError("seconds must not be negative")
    return RunRequest(asked, duration, None, math.ceil(duration * max(asked, 0.0)))
