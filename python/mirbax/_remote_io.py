"""The immediate calls of a server's board: digital lines, counters, one scan.

Each member has the names, arguments and return types of its local
counterpart (``board.dio``, ``board.counters``, ``board.dac``,
``board.adc``) for the calls the server's API offers; each call is one
request, and the server answers with the values read back (``counters.read_state``
is the server's own, remote only).  The analog
outputs are in :mod:`mirbax._remote_dac`, imported here for the board.
"""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, List, Optional, SupportsFloat

import numpy as np

from . import errors
from ._remote_board_protocol import RemoteBoardLike
from ._remote_dac import RemoteAnalogOutput
from ._values import BytesLike, Counts, Volts, exact_bytes, finite, mask_bytes, u16, u32

__all__ = ["CounterState", "RemoteAnalogInput", "RemoteAnalogOutput", "RemoteCounters",
           "RemoteDigitalIO"]

_MASK_ROOM = 32  # direction bits the server takes, as the library
_LAST_MODE = 5  # 8254 modes 0 to 5


class RemoteDigitalIO:
    """The digital lines of a server's board (``remote_board.dio``)."""

    def __init__(self, board: RemoteBoardLike) -> None:
        self._board = board
        self._path = f"/api/boards/{board.serial}/digital"

    @property
    def byte_count(self) -> int:
        """Digital bytes of the board (8 lines each), from its description
        (the one ``mirbax info --json`` prints)."""
        return int(self._board.description.get("digital", {}).get("ports", 0))

    @property
    def line_count(self) -> int:
        return 8 * self.byte_count

    def _sent(self, body: Any, path: str = "") -> bytes:
        return bytes(self._board.http.post(self._path + path, body)["bytes"])

    def configure(self, outputs: int, data: BytesLike, tristate: bool = False) -> None:
        """Set the direction mask (bit g: group g is output) and the output data."""
        mask = int.from_bytes(bytes(mask_bytes(outputs, _MASK_ROOM, "outputs")), "little")
        ports = [bool(mask >> group & 1) for group in range(max(mask.bit_length(), 1))]
        self._sent({"outputs": ports, "bytes": list(self._exact(data)),
                    "tristate": bool(tristate)}, "/direction")

    def write_bit(self, line: int, value: bool) -> None:
        """Set (true) or clear (false) one output line."""
        self._sent({"line": self._line(line, "DIO_Write1"), "value": 1 if value else 0})

    def write_all(self, data: BytesLike) -> None:
        """Write every output byte (``data``: the board's byte count of bytes)."""
        self._sent({"bytes": list(self._exact(data))})

    def read_all(self) -> bytes:
        """Every digital byte of the board, as ``bytes``."""
        return bytes(self._board.http.get(self._path)["bytes"])

    def read_bit(self, line: int) -> bool:
        """The level of one line, True or False."""
        index = self._line(line, "DIO_Read1")
        data = self.read_all()
        return bool(data[index // 8] >> (index % 8) & 1)

    def read_byte(self, byte_index: int) -> int:
        index = u32(byte_index, "byte_index")
        if index >= self.byte_count:
            raise errors.InvalidAddressError(errors.INVALID_ADDRESS, "DIO_Read8")
        return self.read_all()[index]

    def read_lines(self) -> List[bool]:
        """Every line's level, as a list of booleans (line 0 first)."""
        data = self.read_all()
        return [bool(data[line // 8] >> (line % 8) & 1) for line in range(8 * len(data))]

    def _exact(self, data: BytesLike) -> bytes:
        return bytes(exact_bytes(data, self.byte_count, "data"))

    def _line(self, line: int, function: str) -> int:
        """A line of the board; the library's own refusal (487) for another, as locally."""
        index = u32(line, "line")
        if index >= self.line_count:
            raise errors.InvalidAddressError(errors.INVALID_ADDRESS, function)
        return index


@dataclass(frozen=True)
class CounterState:
    """One counter as a server reads it back (:meth:`RemoteCounters.read_state`).

    ``count``: its count now; ``mode``: its 8254 mode, 0 to 5; ``output``: the level
    of its OUT pin, 0 or 1; ``load``: the value last loaded through the server, or
    None when not known (a counter cannot be asked what it was loaded with).
    """

    count: int
    mode: int
    output: int
    load: Optional[int]


class RemoteCounters:
    """The 8254 counters of a server's board (``remote_board.counters``).

    As locally, with block 0 ``counter`` is a flat index over every counter
    of the board; with block 1 or more it is the counter 0..2 within it.
    Remote only: :meth:`read_state` gives a counter's count, mode and output
    pin, as the server reads them from the board's status byte.
    """

    def __init__(self, board: RemoteBoardLike) -> None:
        self._board = board
        self._path = f"/api/boards/{board.serial}/counters"

    @property
    def block_count(self) -> int:
        # The description counts the counters; an 8254 holds three.
        return int(self._board.description.get("counters", {}).get("count", 0)) // 3

    @property
    def count(self) -> int:
        return 3 * self.block_count

    def _post(self, body: Dict[str, Any]) -> Dict[str, Any]:
        answer: Dict[str, Any] = self._board.http.post(self._path, body)
        return answer

    def set_mode(self, counter: int, mode: int, block: int = 0) -> None:
        block, counter = self._address(counter, block, "CTR_8254Mode")
        self._post({"block": block, "counter": counter, "mode": _mode(mode, "CTR_8254Mode")})

    def load(self, counter: int, value: int, block: int = 0) -> None:
        block, counter = self._address(counter, block, "CTR_8254Load")
        self._post({"block": block, "counter": counter, "count": u16(value, "value")})

    def set_mode_and_load(self, counter: int, mode: int, value: int, block: int = 0) -> None:
        block, counter = self._address(counter, block, "CTR_8254ModeLoad")
        self._post({"block": block, "counter": counter,
                    "mode": _mode(mode, "CTR_8254ModeLoad"), "count": u16(value, "value")})

    def read_all(self) -> Counts:
        """Every counter's count, as a numpy array of 3 x blocks uint16 values."""
        self._present("CTR_8254ReadAll")
        return np.asarray(self._board.http.get(self._path)["counts"], dtype=np.uint16)

    def read(self, counter: int, block: int = 0) -> int:
        """The current count of one counter."""
        block, counter = self._address(counter, block, "CTR_8254Read")
        return int(self.read_all()[3 * block + counter])

    def read_state(self, counter: int, block: int = 0) -> CounterState:
        """Remote only: one counter's count, mode and OUT pin, as :class:`CounterState`.

        The server reads the 8254's status byte and answers with its mode and
        output bits, not the byte itself: the local ``read_status`` (count and
        raw byte) has no remote counterpart.
        """
        block, counter = self._address(counter, block, "CTR_8254ReadStatus")
        entry = self._board.http.get(self._path)["counters"][3 * block + counter]
        load = entry.get("load")
        return CounterState(int(entry["count"]), int(entry["mode"]), int(entry["output"]),
                            None if load is None else int(load))

    def select_gate(self, gate: int) -> None:
        """Make the board watch gate ``gate`` (numbered over every counter of the board)."""
        function = "CTR_8254SelectGate"
        self._present(function)
        if not self._board.description.get("counters", {}).get("gate_selectable", False):
            raise errors.error_for(errors.BAD_TOKEN_TYPE, function)  # as the library says
        index = u32(gate, "gate")
        if index >= self.count:
            raise errors.InvalidAddressError(errors.INVALID_ADDRESS, function)
        self._post({"gate": index})

    def start_output_freq(self, *, block: int = 0, hz: SupportsFloat) -> float:
        """Output a square wave of ``hz`` on counter block ``block``; returns the frequency
        produced, as :meth:`mirbax.counters.Counters.start_output_freq`.  0 stops the
        output.  A frequency the block's counters cannot make is refused by the server in
        the words of the local call (:class:`RemoteRequestError`, a ValueError)."""
        asked = finite(hz, "hz")
        function = "CTR_StartOutputFreq"
        self._present(function)
        index = u32(block, "block")
        if index >= self.block_count:
            raise errors.error_for(
                errors.INVALID_ADDRESS, f"{function}, block {block} (this board has counter "
                                        f"blocks 0 to {self.block_count - 1})")
        answer = self._post({"block": index, "frequency_hz": asked})
        made = answer["frequency_outputs"][index]
        return float(made["made_hz"]) if made else asked

    def stop_output_freq(self, *, block: int = 0) -> None:
        self.start_output_freq(block=block, hz=0.0)

    def _present(self, function: str) -> None:
        """The library's refusal (1349) on a board without counters, as locally; the
        server would answer 404."""
        if self.count == 0:
            raise errors.error_for(errors.BAD_TOKEN_TYPE, function)

    def _address(self, counter: int, block: int, function: str) -> tuple[int, int]:
        """(block, counter 0..2 within it), as the server names a counter; the library's
        own refusal (487) for a counter the board lacks, as locally."""
        self._present(function)
        counter, block = u32(counter, "counter"), u32(block, "block")
        if block == 0:
            block, counter = counter // 3, counter % 3
        if block >= self.block_count or counter > 2:
            raise errors.InvalidAddressError(errors.INVALID_ADDRESS, function)
        return block, counter


def _mode(mode: int, function: str) -> int:
    """An 8254 mode, 0 to 5; the library's refusal (487) for another, as locally."""
    value = u32(mode, "mode")
    if value > _LAST_MODE:
        raise errors.InvalidAddressError(errors.INVALID_ADDRESS, function)
    return value


class RemoteAnalogInput:
    """One scan of a server's board in volts (``remote_board.adc``)."""

    def __init__(self, board: RemoteBoardLike) -> None:
        self._board = board

    def _scan(self) -> List[Any]:
        channels: List[Any] = self._board.http.get(
            f"/api/boards/{self._board.serial}/scan")["channels"]
        return channels

    def scan_volts(self) -> Volts:
        """One scan in volts: a float array, one value per scanned channel (start channel first)."""
        return np.array([entry["volts"] for entry in self._scan()], dtype=np.float64)

    def scan_channels(self) -> range:
        """The channels a scan covers, as a range (the server reads one scan to tell)."""
        numbers = [int(entry["channel"]) for entry in self._scan()]
        if not numbers:
            raise ValueError("the board's scan covers no channel")
        return range(numbers[0], numbers[-1] + 1)

