"""The analog outputs of a server's board: levels, and the server's waveforms.

``write`` is the local call.  The server also sets a level in volts and plays
waveforms of whole cycles (a sine, a square, a triangle, or volts given) on
its own thread; those have no local counterpart of the same meaning (the
local ``play`` sends counts once), so they carry names of their own:
:meth:`RemoteAnalogOutput.write_volts`, :meth:`~RemoteAnalogOutput.levels`,
:meth:`~RemoteAnalogOutput.play_cycles`, :meth:`~RemoteAnalogOutput.waveform`
and :meth:`~RemoteAnalogOutput.stop_waveform`.
"""

from __future__ import annotations

from typing import Any, Dict, List, Optional, Sequence, SupportsFloat

from ._remote_board_protocol import RemoteBoardLike
from ._values import finite, u16, u32

_SHAPES = ("sine", "square", "triangle", "samples")


class RemoteAnalogOutput:
    """The analog outputs of a server's board (``remote_board.dac``).

    Remote only (the server's own requests, documented in docs/server.md):
    :meth:`write_volts` sets a level in volts within the span the server maps
    counts to; :meth:`levels` reads back the levels set through the server;
    :meth:`play_cycles` plays whole cycles of a waveform at a rate, in the
    background; :meth:`waveform` tells how it goes; :meth:`stop_waveform`
    stops it.
    """

    def __init__(self, board: RemoteBoardLike) -> None:
        self._board = board
        self._path = f"/api/boards/{board.serial}/analog-outputs"

    def _outputs(self) -> Dict[str, Any]:
        """What the server holds of the board's outputs (``GET .../analog-outputs``)."""
        outputs: Dict[str, Any] = self._board.http.get(self._path)
        return outputs

    def write(self, channel: int, counts: int) -> None:
        """Set one channel to a count now."""
        self._board.http.post(self._path, {"channel": u16(channel, "channel"),
                                           "counts": u16(counts, "counts")})

    def write_volts(self, channel: int, volts: SupportsFloat) -> None:
        """Remote only: set one channel to the count nearest ``volts`` now.

        ``volts`` lies within the span the server maps counts to (the
        ``span`` of ``GET .../analog-outputs``); the server refuses another
        value, naming the span (:class:`mirbax.remote.RemoteRequestError`).
        """
        self._board.http.post(self._path, {"channel": u16(channel, "channel"),
                                           "volts": finite(volts, "volts")})

    def levels(self) -> List[Optional[float]]:
        """Remote only: each channel's level in volts, as set through the server (a DAC
        cannot be read back); None for a channel not set through it since it was plugged
        in, or left by a waveform stopped before its end."""
        levels = self._outputs()["levels"]
        return [None if level["volts"] is None else float(level["volts"]) for level in levels]

    def play_cycles(self, shape: str, *, channel: int = 0,
                    rate: Optional[SupportsFloat] = None, cycles: int = 1,
                    frequency_hz: Optional[SupportsFloat] = None,
                    amplitude_v: Optional[SupportsFloat] = None,
                    offset_v: SupportsFloat = 0.0,
                    volts: Optional[Sequence[SupportsFloat]] = None,
                    repeat: bool = False) -> Dict[str, Any]:
        """Remote only: play ``cycles`` cycles of a waveform on ``channel``, at ``rate``
        points per second (None: the server's default), in the background.

        ``shape``: "sine", "square" or "triangle" of ``frequency_hz``, ``offset_v`` +/-
        ``amplitude_v``; or "samples": one cycle of ``volts``.  The channels below
        ``channel`` keep their levels.  Returns the server's account of the waveform
        (``state`` "playing", ``rate``, ``points``, ``cycles``...; see :meth:`waveform`).
        ``repeat=True`` plays one cycle again and again until :meth:`stop_waveform` (the
        state stays "playing"); ``cycles`` is then left at 1.
        A rate the output clock cannot make is refused in the words of the local
        ``play``, a waveform playing already with :class:`mirbax.remote.RemoteError` (409).
        """
        if shape not in _SHAPES:
            raise ValueError(f"shape: want one of {', '.join(_SHAPES)}, not {shape!r}")
        if repeat and cycles != 1:
            raise ValueError("cycles: not with repeat=True (the waveform then plays until "
                             "stopped)")
        wave: Dict[str, Any] = {"shape": shape, "channel": u32(channel, "channel")}
        if repeat:
            wave["repeat"] = True
        else:
            wave["cycles"] = u32(cycles, "cycles")
        if rate is not None:
            wave["rate"] = finite(rate, "rate")
        if shape == "samples":
            if volts is None:
                raise ValueError("a waveform of samples needs volts=[...]")
            wave["volts"] = [finite(value, "volts") for value in volts]
        else:
            if frequency_hz is None or amplitude_v is None:
                raise ValueError(f"a {shape} needs frequency_hz and amplitude_v")
            wave.update(frequency_hz=finite(frequency_hz, "frequency_hz"),
                        amplitude_v=finite(amplitude_v, "amplitude_v"),
                        offset_v=finite(offset_v, "offset_v"))
        status: Dict[str, Any] = self._board.http.post(self._path, {"waveform": wave})["waveform"]
        return status

    def waveform(self) -> Optional[Dict[str, Any]]:
        """Remote only: the server's account of the last waveform played on the board
        (``state``: "playing", "played", "stopped" or "failed" with its ``error``; the
        ``rate_made``...), or None when none was played since it was plugged in."""
        status: Optional[Dict[str, Any]] = self._outputs()["waveform"]
        return status

    def stop_waveform(self) -> None:
        """Remote only: stop the waveform playing; :class:`mirbax.remote.RemoteError`
        (404) when none plays."""
        self._board.http.delete(self._path)
