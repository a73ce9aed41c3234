"""The 8254 counters: modes, loads, reads, frequency output, pulse widths.

A counter is named by ``counter`` and ``block``: with block 0 (the default)
``counter`` is a flat index over every counter of the board (block =
counter // 3); with block 1 or more it is the counter 0..2 within that block.
"""

from __future__ import annotations

import ctypes
import json
from typing import TYPE_CHECKING, SupportsFloat, Tuple

import numpy as np

from . import errors
from ._tool_entries import text_of
from ._values import Counts, finite, u8, u16, u32

if TYPE_CHECKING:
    from ._board_protocol import BoardLike


class Counters:
    """The counter blocks of a board (``board.counters``)."""

    def __init__(self, board: BoardLike) -> None:
        self._board = board

    @property
    def block_count(self) -> int:
        """Number of 8254 chips (three counters each)."""
        return self._board.info.counter_blocks

    @property
    def count(self) -> int:
        return 3 * self.block_count

    def set_mode(self, counter: int, mode: int, block: int = 0) -> None:
        self._board.call("CTR_8254Mode", u32(block, "block"), u32(counter, "counter"),
                         u32(mode, "mode"))

    def load(self, counter: int, value: int, block: int = 0) -> None:
        self._board.call("CTR_8254Load", u32(block, "block"), u32(counter, "counter"),
                         u16(value, "value"))

    def set_mode_and_load(self, counter: int, mode: int, value: int, block: int = 0) -> None:
        self._board.call("CTR_8254ModeLoad", u32(block, "block"), u32(counter, "counter"),
                         u32(mode, "mode"), u16(value, "value"))

    def set_mode_load_and_read(self, counter: int, mode: int, value: int,
                               block: int = 0) -> int:
        """Program mode and load value, and return the count the board read back."""
        read = ctypes.c_uint16()
        self._board.call("CTR_8254ReadModeLoad", u32(block, "block"), u32(counter, "counter"),
                         u32(mode, "mode"), u16(value, "value"), ctypes.byref(read))
        return read.value

    def read(self, counter: int, block: int = 0) -> int:
        """The current count of one counter."""
        value = ctypes.c_uint16()
        self._board.call("CTR_8254Read", u32(block, "block"), u32(counter, "counter"),
                         ctypes.byref(value))
        return value.value

    def read_status(self, counter: int, block: int = 0) -> Tuple[int, int]:
        """(count, 8254 status byte) of one counter."""
        value, status = ctypes.c_uint16(), ctypes.c_uint8()
        self._board.call("CTR_8254ReadStatus", u32(block, "block"), u32(counter, "counter"),
                         ctypes.byref(value), ctypes.byref(status))
        return value.value, status.value

    def read_all(self) -> Counts:
        """Every counter's count, as a numpy array of 3 × blocks uint16 values."""
        counts = np.zeros(max(self.count, 1), dtype=np.uint16)
        self._board.call("CTR_8254ReadAll", counts.ctypes.data_as(ctypes.c_void_p))
        return counts[:self.count]

    def read_latched(self) -> Tuple[Counts, int]:
        """(counts as in :meth:`read_all`, the extra byte the board adds)."""
        raw = (ctypes.c_uint8 * (6 * self.block_count + 1))()
        self._board.call("CTR_8254ReadLatched", raw)
        data = bytes(raw)
        return np.frombuffer(data[:-1], dtype="<u2").astype(np.uint16), data[-1]

    def select_gate(self, gate: int) -> None:
        self._board.call("CTR_8254SelectGate", u32(gate, "gate"))

    def start_output_freq(self, *, block: int = 0, hz: SupportsFloat) -> float:
        """Output a square wave of about ``hz`` on counter block ``block``; returns the
        frequency produced.  Keyword arguments, in the order of ``mirbax counter freq
        BLOCK HZ``.  0 stops the output (as :meth:`stop_output_freq`).  A block the board
        lacks raises :class:`mirbax.InvalidAddressError` naming it and the board's blocks; a
        frequency the block's counters cannot make raises ValueError naming their range, in
        the words of ``mirbax counter freq`` and the server (``mirbax_plan_output``).
        """
        rate = ctypes.c_double(finite(hz, "hz"))
        if u32(block, "block") < self.block_count:  # a missing block: the refusal below
            refuse_counter_frequency(self._board.pid, block, rate.value)
        try:
            self._board.call("CTR_StartOutputFreq", u32(block, "block"), ctypes.byref(rate))
        except errors.InvalidAddressError as beyond:
            raise errors.error_for(
                beyond.code, f"CTR_StartOutputFreq, block {block} (this board has counter "
                             f"blocks 0 to {self.block_count - 1})") from None
        return rate.value

    def stop_output_freq(self, *, block: int = 0) -> None:
        self.start_output_freq(block=block, hz=0.0)

    def set_wait_gates(self, gate_a: int, gate_b: int) -> None:
        """Make the board report events of two gates (on bulk pipes 0x82 and 0x86)."""
        self._board.call("CTR_SetWaitGates", u8(gate_a, "gate_a"), u8(gate_b, "gate_b"))

    def end_wait_gates(self) -> None:
        self._board.call("CTR_EndWaitGates")

    def wait_for_gate(self, gate: int) -> int:
        """Block until gate 0 (A) or 1 (B) reports an event; returns its 16-bit message."""
        content = ctypes.c_uint16()
        self._board.call("CTR_WaitForGate", u8(gate, "gate"), ctypes.byref(content))
        return content.value

    def start_measuring_pulse_width(self) -> None:
        self._board.call("CTR_StartMeasuringPulseWidth")

    def stop_measuring_pulse_width(self) -> None:
        self._board.call("CTR_StopMeasuringPulseWidth")

    def pulse_width(self, counter: int, block: int = 0) -> int:
        """The last pulse width measured on a counter, in counts."""
        value = ctypes.c_uint16()
        self._board.call("CTR_GetPulseWidthMeasurement", u32(block, "block"),
                         u32(counter, "counter"), ctypes.byref(value))
        return value.value


def refuse_counter_frequency(pid: int, block: int, hz: float) -> None:
    """ValueError with the tool's words when counter block ``block`` of a board of product
    ``pid`` cannot make ``hz`` (0 stops the output and is never refused): planned by the
    tool's own routine, so the tool, the server and this package refuse alike."""
    plan = json.loads(text_of("mirbax_plan_output", json.dumps(
        {"pid": pid, "counter_hz": hz, "block": block}).encode()))
    if plan["refusal"]:
        raise ValueError(plan["refusal"])
