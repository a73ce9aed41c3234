"""The run plan: what a request for scans means on a board, planned by the tool's own routine.

The tool, the server and this package plan a run with one routine, in C++
(the tool's ``acquire_plan.cpp``), which this module calls through its C
entry in ``libmirbax-plan.so`` (found beside the MIRBAX library loaded, in
the installed library folder, or by the dynamic loader; ``MIRBAX_PLAN_LIBRARY``
names the file).  One tick of the counters starts one whole scan; the plan
gives the rate the counters make, the scans a duration gives at that rate,
the padding of a slow run, each channel's offset within its scan, the
warning for a rate made only approximately, or the refusal, worded the same
in every front end.
"""

from __future__ import annotations

import ctypes
import json
import os
import threading
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Dict, Iterator, List, Optional, Tuple, Union

from ._headers import installed_dirs
from ._library import LibraryNotFoundError, library

PLAN_LIBRARY = "libmirbax-plan.so"
_INSUFFICIENT_BUFFER = 122


@dataclass(frozen=True)
class RunPlan:
    """What runs for a request: ``rate_made`` scans per second, ``scans`` scans (0: until
    stopped), ``conversions`` per channel and scan (``padded_from`` the board's own when a
    slow run raised it), ``channel_offsets`` seconds from each scan's tick to each
    channel's value, and the approximate-rate ``warning`` (or None)."""

    rate: float
    rate_made: float
    scans: int
    conversions: int
    padded_from: Optional[int]
    buffer_bytes: int
    channel_offsets: Tuple[float, ...]
    rate_range: Tuple[float, float]
    warning: Optional[str]

    @classmethod
    def from_json(cls, plan: Dict[str, Any]) -> RunPlan:
        """A plan as the C entry and the server's API give it; ValueError with its refusal."""
        if plan.get("refusal"):
            raise ValueError(str(plan["refusal"]))
        low, high = plan["rate_range"]
        return cls(rate=float(plan["rate"]), rate_made=float(plan["rate_made"]),
                   scans=int(plan["scans"]), conversions=int(plan["conversions"]),
                   padded_from=None if plan["padded_from"] is None else int(plan["padded_from"]),
                   buffer_bytes=int(plan["buffer_bytes"]),
                   channel_offsets=tuple(float(x) for x in plan["channel_offsets_s"]),
                   rate_range=(float(low), float(high)), warning=plan.get("warning"))


def _candidates() -> Iterator[Union[Path, str]]:
    named = os.environ.get("MIRBAX_PLAN_LIBRARY")
    if named:
        yield Path(named)
    yield Path(library().path).resolve().parent / PLAN_LIBRARY
    library_dir, _ = installed_dirs()
    if library_dir is not None:
        yield library_dir / PLAN_LIBRARY
    yield PLAN_LIBRARY


_lock = threading.Lock()
_entry: Optional[Any] = None


def _plan_entry() -> Any:
    global _entry
    with _lock:
        if _entry is None:
            tried: List[str] = []
            for candidate in _candidates():
                if isinstance(candidate, Path) and not candidate.exists():
                    tried.append(str(candidate))
                    continue
                try:
                    entry = ctypes.CDLL(str(candidate)).mirbax_plan_run
                except (OSError, AttributeError) as error:
                    tried.append(f"{candidate} ({error})")
                    continue
                entry.argtypes = [ctypes.c_char_p, ctypes.c_char_p,
                                  ctypes.POINTER(ctypes.c_uint32)]
                entry.restype = ctypes.c_uint32
                _entry = entry
                break
            else:
                raise LibraryNotFoundError("cannot load the run plan (libmirbax-plan.so); tried: "
                                           + "; ".join(tried))
        return _entry


def plan_json(request: Dict[str, Any]) -> Dict[str, Any]:
    """The plan of ``request`` (rate, seconds or scans, channels, conversions) as JSON."""
    entry = _plan_entry()
    text = json.dumps(request, allow_nan=True).encode()
    size = ctypes.c_uint32(4096)
    while True:
        buffer = ctypes.create_string_buffer(size.value)
        code = entry(text, buffer, ctypes.byref(size))
        if code != _INSUFFICIENT_BUFFER:
            break
    if code != 0:
        raise RuntimeError(f"mirbax_plan_run: {code}")
    result: Dict[str, Any] = json.loads(buffer.value.decode())
    return result


def plan_run(rate: float, *, seconds: Optional[float] = None, scans: Optional[int] = None,
             channels: int = 1, conversions: int = 1) -> RunPlan:
    """The run of ``channels`` channels (``conversions`` each, the board's own) at ``rate``
    scans per second for ``seconds`` or ``scans``; ValueError with the refusal."""
    return RunPlan.from_json(plan_json({"rate": rate, "seconds": seconds, "scans": scans,
                                        "channels": channels, "conversions": conversions}))
