"""Scans in volts with their times, and what a run of scans may be asked for.

Shared by the local acquisition in volts (:mod:`mirbax.volts_stream`,
:mod:`mirbax.acquisition`) and the one on a server (:mod:`mirbax.remote`).
"""

from __future__ import annotations

import os
from dataclasses import dataclass
from typing import Iterator, Sequence, Tuple, Union

from ._values import Volts

Channels = Union[range, Sequence[int]]
Ranges = Union[int, Sequence[int]]

# The counters that pace the scans divide the ADC boards' 10 MHz clock by
# two 16-bit divisors of at least 2 each.
COUNTER_CLOCK_HZ = 10e6
# What a high-speed USB 2.0 bulk pipe carries, in 16-bit samples per second.
USB_SAMPLES_PER_SECOND = 26.6e6


def rate_range(samples_per_scan: int) -> tuple[float, float]:
    """The slowest and the fastest scan rate (scans per second) a scan of
    ``samples_per_scan`` samples can run at, as the run plan has them: the slowest
    tick the counters make, and the fastest at which the board converts a whole
    scan within one tick."""
    from ._plan import plan_json  # the plan needs the library; remote use does not

    low, high = plan_json({"channels": max(int(samples_per_scan), 1)})["rate_range"]
    return float(low), float(high)


@dataclass(frozen=True, eq=False)  # arrays have no single truth value to compare by
class Scans:
    """Scans in volts with their times.

    ``t``: seconds since the first scan of the run, one per scan.
    ``volts``: shape (scans, channels), column i for ``channels[i]``.
    ``rate``: scans per second.  ``first``: the number of the first scan in
    the run.  ``offsets``: seconds from each scan's start (``t``) to each
    channel's value, in the order of ``channels`` (the board converts a
    scan's channels one after the other).  ``t, volts = scans`` unpacks the
    two arrays.
    """

    t: Volts
    volts: Volts
    channels: range
    rate: float
    first: int = 0
    offsets: Tuple[float, ...] = ()

    def __iter__(self) -> Iterator[Volts]:
        yield self.t
        yield self.volts

    def __len__(self) -> int:
        return int(self.t.size)

    def channel(self, channel: int) -> Volts:
        """The volts of one input channel (by its number), one per scan."""
        return self.volts[:, self.channels.index(channel)]

    def save(self, path: "Union[str, os.PathLike[str]]") -> None:
        """Writes the scans to ``path`` as `mirbax acquire` writes its files,
        in the format of the extension: ``.h5`` (HDF5 through h5py, imported
        only here: the volts as the dataset ``volts``, the description as
        attributes), ``.npy``, ``.raw`` or ``.csv``, each with its
        description beside it in ``FILE.json``.  :func:`mirbax.read` reads each back."""
        from ._recordings import save

        save(self.volts, self.channels, self.rate, self.first, path)


def channel_range(channels: Channels) -> range:
    if isinstance(channels, range) and channels.step == 1 and len(channels):
        return channels
    listed = [int(channel) for channel in channels]
    if not listed or listed != list(range(listed[0], listed[0] + len(listed))):
        raise ValueError("channels must be a run of consecutive channels, lowest first")
    return range(listed[0], listed[-1] + 1)


