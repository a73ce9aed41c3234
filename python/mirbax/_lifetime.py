"""Streams and outputs still running when the interpreter exits are ended first.

The library's worker threads outlive nothing they depend on only if the
application ends them; an exiting Python program may not have.  Every
running stream, ring and waveform output registers here, and an exit hook
closes those still open, before the interpreter tears its objects down.
"""

from __future__ import annotations

import atexit
import weakref
from typing import Any

_running: weakref.WeakSet[Any] = weakref.WeakSet()


def register(running: Any) -> None:
    _running.add(running)


def discard(running: Any) -> None:
    _running.discard(running)


@atexit.register
def _close_all() -> None:
    for running in list(_running):
        try:
            running.close()
        except Exception:
            pass  # the process is going; nothing left to report to
