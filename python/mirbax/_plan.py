"""The run plan: what a request for scans means on a board, planned by the tool's own routine.

The tool, the server and this package plan a run with one routine, in C++
(the tool's ``acquire_plan.cpp``), which this module calls through its C
entry ``mirbax_plan_run`` (:mod:`mirbax._tool_entries`).  One tick of the counters starts one whole scan; the plan
gives the rate the counters make, the scans a duration gives at that rate,
the padding of a slow run, each channel's offset within its scan, the
warning for a rate made only approximately, or the refusal, worded the same
in every front end.
"""

from __future__ import annotations

import json
from dataclasses import dataclass
from typing import Any, Dict, Optional, Tuple

from ._tool_entries import text_of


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


def plan_json(request: Dict[str, Any]) -> Dict[str, Any]:
    """The plan of ``request`` (rate, seconds or scans, channels, conversions) as JSON."""
    result: Dict[str, Any] = json.loads(
        text_of("mirbax_plan_run", json.dumps(request, allow_nan=True).encode()))
    return result


def plan_run(rate: float, *, seconds: Optional[float] = None, scans: Optional[int] = None,
             channels: int = 1, conversions: int = 1) -> RunPlan:
    """The run of ``channels`` channels (``conversions`` each, the board's own) at ``rate``
    scans per second for ``seconds`` or ``scans``; ValueError with the refusal."""
    return RunPlan.from_json(plan_json({"rate": rate, "seconds": seconds, "scans": scans,
                                        "channels": channels, "conversions": conversions}))
