"""Telling an acquisition that has ended from one that is only slow.

Once a continuous acquisition has ended by itself (a transfer failed: the
board's FIFO overflowed, the board was unplugged), its data waits give up
at once: ``ADC_GetBuf`` answers 232 and ``ADC_ReadData`` 1460 without
waiting, as nothing more can come.  While it runs they answer only when
their time-out has passed.  So an empty answer well before the time-out
means the acquisition has ended, and the stream ends it and reports why
(the I/O status ``ADC_BulkContinuousEnd`` gives) instead of waiting out
its time-out, or for ever.
"""

from __future__ import annotations

import time
from typing import Callable, Tuple, TypeVar

# The library rounds a wait to whole milliseconds: an answer this much
# before the wait's end cannot be a time-out.
_MARGIN = 0.005
# Waits shorter than this tell nothing.
SHORTEST_TELLING_WAIT = 0.02

_Result = TypeVar("_Result")


def timed(call: Callable[[], _Result]) -> Tuple[_Result, float]:
    """``call()`` and the seconds it took (by the high-resolution clock: time.monotonic
    ticks in 15.6 ms steps on some Windows versions)."""
    began = time.perf_counter()
    result = call()
    return result, time.perf_counter() - began


def answered_early(wait: float, took: float) -> bool:
    """True when an empty answer to a wait of ``wait`` seconds came too soon to be a time-out."""
    return wait >= SHORTEST_TELLING_WAIT and took < wait - _MARGIN
