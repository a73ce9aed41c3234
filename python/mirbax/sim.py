"""Simulated boards: the control API of libmirbax-sim.so.

Importing this module does not load anything; the first call loads
``libmirbax-sim.so`` (see :func:`mirbax.load`) unless the simulated-board
library is loaded already.  Boards appear to the library at its next linking
pass: :func:`mirbax.devices`, :func:`mirbax.reload_links` and the like.

    import mirbax, mirbax.sim
    board = mirbax.sim.attach(0x8040)
    board.set_analog_signal(0, "sine", amplitude=30000, frequency=10, noise_rms=300)
    print(mirbax.devices())

Boards attached here, and the boards of board-set files, keep the clocks the
library programs in real time (option ``"pacing"`` 1), as a board does; pass
``pacing=0`` for boards that deliver as fast as they are read.

:mod:`mirbax.testing` builds on this module: a board attached and opened
for the length of a ``with`` block or of a pytest test.
"""

from __future__ import annotations

import ctypes
import os
from dataclasses import dataclass
from typing import Any, Callable, List, Literal, Mapping, Optional, Sequence, Tuple, TypeVar, \
    Union

import numpy as np

from . import _library
from ._values import BytesLike, Counts, byte_string, u16, u32, unsigned
from .errors import INSUFFICIENT_BUFFER, check

# Drivers a simulated board can be bound to.
WINUSB = 1
CYUSB2 = 2  # the older CyUSB driver version
CYUSB3 = 3  # the newer CyUSB driver version

# Bulk pipes.
PIPE_OUT_02 = 0x02
PIPE_OUT_06 = 0x06
PIPE_IN_82 = 0x82
PIPE_IN_86 = 0x86

# Analog signal kinds (MIRBAXSIM_SIGNAL_*).
SIGNALS = {"constant": 0, "sine": 1, "square": 2, "ramp": 3}
SignalKind = Literal["constant", "sine", "square", "ramp"]


class _AnalogSignal(ctypes.Structure):
    _fields_ = [("Kind", ctypes.c_uint32), ("Reserved", ctypes.c_uint32),
                ("Offset", ctypes.c_double), ("Amplitude", ctypes.c_double),
                ("Frequency", ctypes.c_double), ("Phase", ctypes.c_double),
                ("NoiseRms", ctypes.c_double)]


class _DACPoint(ctypes.Structure):
    _fields_ = [("Time", ctypes.c_double), ("Channel", ctypes.c_uint32),
                ("Counts", ctypes.c_uint16), ("Reserved", ctypes.c_uint16)]


class _DACFifoEntry(ctypes.Structure):
    _fields_ = [("Word", ctypes.c_uint16), ("Divisor", ctypes.c_uint16),
                ("Started", ctypes.c_uint8), ("Interlock", ctypes.c_uint8),
                ("Reserved", ctypes.c_uint16)]


class _DACState(ctypes.Structure):
    _fields_ = [(name, ctypes.c_uint32) for name in (
        "RangeCode", "Divisor", "Started", "Interlock", "Prepares", "DataPointerResets",
        "SlowWaveSetup")]


class _DigitalStreamState(ctypes.Structure):
    _fields_ = [("Direction", ctypes.c_uint32), ("Disables", ctypes.c_uint32),
                ("WriteHz", ctypes.c_double), ("ReadHz", ctypes.c_double)]


@dataclass(frozen=True)
class FifoWord:
    """One word that reached a waveform FIFO, with the board's state when it arrived."""

    word: int
    divisor: int
    started: bool
    interlock: bool


@dataclass(frozen=True)
class DACState:
    """The analog-output state of a board with DACs."""

    range_code: int
    divisor: int
    started: bool
    interlock: bool
    prepares: int
    data_pointer_resets: int
    slow_wave_setup: int


@dataclass(frozen=True)
class DigitalStreamState:
    """The digital stream of a board: ``direction`` None (never opened), "write" or "read";
    which clocks are off; the rates the oscillators make (0 = off)."""

    direction: Optional[str]
    write_clock_off: bool
    read_clock_off: bool
    write_hz: float
    read_hz: float


def _sim() -> _library.Library:
    lib = _library.load(sim=True) if _library._loaded is None else _library.library()
    if not lib.is_sim:
        raise RuntimeError(f"{lib.path} is not the simulated-board library")
    return lib


def _call(name: str, *args: Any) -> None:
    _sim().call(name, *args)


def _read_text(function: Callable[..., int], *leading: Any) -> str:
    """Call a function that fills a text buffer and reports 122 with the size it needs."""
    size = ctypes.c_uint32(0)
    while True:
        text = ctypes.create_string_buffer(max(size.value, 1))
        size.value = len(text)
        code = function(*leading, text, ctypes.byref(size))
        if code != INSUFFICIENT_BUFFER:
            check(code, getattr(function, "__name__", None))
            return text.value.decode("utf-8", errors="replace")
        # the text grew (or the first call only asked for its size): try again


_Item = TypeVar("_Item", bound=ctypes.Structure)


def _take_all(function: str, handle: int, item: type[_Item]) -> List[_Item]:
    """Call a function that hands over every recorded item at once (122: more room needed)."""
    lib = _sim()
    count = ctypes.c_uint32(0)
    while True:
        items = (item * max(count.value, 1))()
        count.value = len(items)
        code = getattr(lib, function)(handle, items, ctypes.byref(count))
        if code != INSUFFICIENT_BUFFER:
            check(code, function)
            return list(items[:count.value])


def _lines(text: str) -> List[str]:
    return [line for line in text.split("\n") if line]


def reset() -> None:
    """Unplug and forget every board; clear the message record.

    Entries the library had linked stay linked to boards that are gone; call
    :func:`mirbax.reload_links` afterwards to start from an empty table.
    """
    _call("MIRBAXSIM_Reset")


def attach(pid: int, driver: int = CYUSB3, pacing: int = 1,
           options: Optional[Mapping[str, int]] = None) -> SimBoard:
    """Plug in a board with USB product ID ``pid``; returns its :class:`SimBoard`.

    ``pacing`` 1 (the default here): the board runs at the clocks the library
    programs, in real time; 0: it delivers as fast as it is read.
    ``options``: more board options to set (:meth:`SimBoard.set_option`).
    """
    handle = ctypes.c_uint32()
    _call("MIRBAXSIM_Attach", u32(pid, "pid"), u32(driver, "driver"), ctypes.byref(handle))
    board = SimBoard(handle.value)
    board.set_option("pacing", pacing)
    for name, value in (options or {}).items():
        board.set_option(name, value)
    return board


def boards() -> List[SimBoard]:
    """The boards plugged in now, in attach order."""
    lib = _sim()
    count = ctypes.c_uint32(0)
    while True:
        handles = (ctypes.c_uint32 * max(count.value, 1))()
        count.value = len(handles)
        code = lib.MIRBAXSIM_ListBoards(handles, ctypes.byref(count))
        if code != INSUFFICIENT_BUFFER:
            check(code, "MIRBAXSIM_ListBoards")
            return [SimBoard(handle) for handle in handles[:count.value]]


def load_board_set(path: Optional[Union[str, os.PathLike[str]]] = None) -> List[SimBoard]:
    """Plug in the boards a board-set file describes (None: the built-in default set).

    Returns the :class:`SimBoard` objects it added.  A file that cannot be
    read or is not a valid board set raises :class:`mirbax.MirbaxError` with
    the reason, and plugs in nothing.
    """
    before = {board.handle for board in boards()}
    message = ctypes.create_string_buffer(2048)
    size = ctypes.c_uint32(len(message))
    code = _sim().MIRBAXSIM_LoadBoardSet(None if path is None else os.fsencode(path),
                                         message, ctypes.byref(size))
    check(code, "MIRBAXSIM_LoadBoardSet: " + message.value.decode("utf-8", errors="replace"))
    return [board for board in boards() if board.handle not in before]


def attach_loader(path_tag: str) -> SimBoard:
    """Plug in a board waiting for firmware, whose device path ends with ``path_tag``."""
    handle = ctypes.c_uint32()
    _call("MIRBAXSIM_AttachLoader", path_tag.encode(), ctypes.byref(handle))
    return SimBoard(handle.value)


def messages() -> List[Tuple[str, ...]]:
    """The message boxes the library has shown: (caption, text, type) tuples."""
    lib = _sim()
    return [tuple(line.split("\t")) for line in _lines(_read_text(lib.MIRBAXSIM_GetMessages))]


class SimBoard:
    """One simulated board, by the handle the simulator gave it."""

    def __init__(self, handle: int) -> None:
        self.handle = handle

    def __repr__(self) -> str:
        return f"<mirbax.sim.SimBoard {self.handle}>"

    def __eq__(self, other: object) -> bool:
        return isinstance(other, SimBoard) and other.handle == self.handle

    def __hash__(self) -> int:
        return hash(self.handle)

    # ---- plugging and options ------------------------------------------------

    def detach(self) -> None:
        """Unplug: later transfers fail as a vanished device does."""
        _call("MIRBAXSIM_Detach", self.handle)

    def set_option(self, name: str, value: int) -> None:
        """Set a board option (``"sample_rate"``, ``"adc_pattern"``, ``"serial"``, ...)."""
        _call("MIRBAXSIM_SetOption", self.handle, name.encode(), unsigned(value, 64, "value"))

    def get_option(self, name: str) -> int:
        value = ctypes.c_uint64()
        _call("MIRBAXSIM_GetOption", self.handle, name.encode(), ctypes.byref(value))
        return value.value

    def device_path(self) -> str:
        """The device path the board shows to the library's linking pass."""
        return _read_text(_sim().MIRBAXSIM_GetDevicePath, self.handle)

    def open_handle_count(self) -> int:
        """Driver handles the library holds open on the board."""
        count = ctypes.c_uint32()
        _call("MIRBAXSIM_GetOpenHandleCount", self.handle, ctypes.byref(count))
        return count.value

    def set_product_name(self, name: str) -> None:
        _call("MIRBAXSIM_SetProductName", self.handle, name.encode("utf-8"))

    # ---- memories --------------------------------------------------------------

    def poke(self, region: str, address: int, data: BytesLike) -> None:
        """Write bytes into a memory region (``"eeprom"``, ``"flash"``, ``"ram"``, ...)."""
        raw = byte_string(data, "data")
        _call("MIRBAXSIM_Poke", self.handle, region.encode(), u32(address, "address"),
              raw, len(raw))

    def peek(self, region: str, address: int, size: int) -> bytes:
        """Read ``size`` bytes of a memory region."""
        buffer = ctypes.create_string_buffer(max(size, 1))
        _call("MIRBAXSIM_Peek", self.handle, region.encode(), u32(address, "address"),
              buffer, u32(size, "size"))
        return buffer.raw[:size]

    # ---- signals on the inputs -----------------------------------------------

    def set_analog_input(self, channel: int, counts: int) -> None:
        """The raw counts an ADC channel reads."""
        _call("MIRBAXSIM_SetAnalogInput", self.handle, u32(channel, "channel"),
              u16(counts, "counts"))

    def set_analog_signal(self, channel: int, kind: SignalKind, offset: float = 32768,
                          amplitude: float = 0, frequency: float = 0, phase: float = 0,
                          noise_rms: float = 0) -> None:
        """A generator on an analog input: ``kind`` "constant", "sine", "square" or "ramp".

        Offset, amplitude and noise are raw counts (0-65535); frequency in Hz,
        phase in degrees.  The signal is sampled at each conversion's time:
        in a clocked acquisition, the tick of the clock that started it.
        """
        if kind not in SIGNALS:
            raise ValueError(f"kind must be one of {sorted(SIGNALS)}")
        signal = _AnalogSignal(SIGNALS[kind], 0, float(offset), float(amplitude),
                               float(frequency), float(phase), float(noise_rms))
        _call("MIRBAXSIM_SetAnalogSignal", self.handle, u32(channel, "channel"),
              ctypes.byref(signal))

    def set_analog_samples(self, channel: int, counts: Sequence[int], rate: float,
                           noise_rms: float = 0) -> None:
        """An analog input that plays ``counts`` in a loop, ``rate`` of them per second."""
        values = [u16(count, "counts") for count in counts]
        array = (ctypes.c_uint16 * max(len(values), 1))(*values)
        _call("MIRBAXSIM_SetAnalogSamples", self.handle, u32(channel, "channel"), array,
              len(values), float(rate), float(noise_rms))

    def set_digital_inputs(self, data: BytesLike) -> None:
        """The levels of the digital input lines, one byte per 8 lines."""
        raw = byte_string(data, "data")
        _call("MIRBAXSIM_SetDigitalInputs", self.handle, raw, len(raw))

    def set_digital_pattern(self, port: int, hz: float,
                            values: Optional[BytesLike] = None) -> None:
        """A pattern on digital input port ``port``: ``values`` in a loop at ``hz``, or a count."""
        raw = byte_string(values or b"", "values")
        _call("MIRBAXSIM_SetDigitalPattern", self.handle, u32(port, "port"),
              raw if raw else None, len(raw), float(hz))

    # ---- counters --------------------------------------------------------------

    def set_counter_pulse(self, counter: int, high_seconds: float, period_seconds: float) -> None:
        """A pulse train on the gate of counter ``counter`` (block * 3 + counter)."""
        _call("MIRBAXSIM_SetCounterPulse", self.handle, u32(counter, "counter"),
              float(high_seconds), float(period_seconds))

    def set_counter(self, counter: int, count: int, step: int = 0) -> None:
        """The count counter ``counter`` (block * 3 + counter) reads now; with ``step`` the
        count changes by that much after every read."""
        if not -(1 << 31) <= step < (1 << 31):
            raise ValueError("step must fit 32 bits")
        _call("MIRBAXSIM_SetCounter", self.handle, u32(counter, "counter"),
              u16(count, "count"), int(step))

    def trigger_gate(self, gate: int) -> None:
        """An edge on counter gate ``gate`` (reported on a pipe while the gate wait is armed)."""
        _call("MIRBAXSIM_TriggerGate", self.handle, u32(gate, "gate"))

    def wait_for_counter_reads(self, reads: int, timeout_ms: int = 0) -> None:
        """Wait until the board has answered ``reads`` more reads of all counters
        (timeout_ms 0: no limit; else a timeout error when the time runs out)."""
        _call("MIRBAXSIM_WaitForCounterReads", self.handle, u32(reads, "reads"),
              u32(timeout_ms, "timeout_ms"))

    def wait_for_gate_reader(self, gate: int, timeout_ms: int = 0) -> None:
        """Wait until a host read waits for an event of gate A (0) or B (1)."""
        _call("MIRBAXSIM_WaitForGateReader", self.handle, u32(gate, "gate"),
              u32(timeout_ms, "timeout_ms"))

    # ---- analog output and the digital stream --------------------------------

    def dac_output(self, channel: int) -> int:
        """The count a DAC channel outputs now."""
        counts = ctypes.c_uint16()
        _call("MIRBAXSIM_GetDACOutput", self.handle, u32(channel, "channel"),
              ctypes.byref(counts))
        return counts.value

    def dac_waveform(self) -> List[Tuple[float, int, int]]:
        """The DAC counts played since the last call: (time in s, channel, counts) tuples."""
        points = _take_all("MIRBAXSIM_ReadDACWaveform", self.handle, _DACPoint)
        return [(p.Time, p.Channel, p.Counts) for p in points]

    def dac_fifo(self) -> List[FifoWord]:
        """The words that reached the waveform FIFO since the last call (waveform boards)."""
        entries = _take_all("MIRBAXSIM_ReadDACFifo", self.handle, _DACFifoEntry)
        return [FifoWord(e.Word, e.Divisor, bool(e.Started), bool(e.Interlock)) for e in entries]

    def dac_state(self) -> DACState:
        state = _DACState()
        _call("MIRBAXSIM_GetDACState", self.handle, ctypes.byref(state))
        return DACState(state.RangeCode, state.Divisor, bool(state.Started),
                        bool(state.Interlock), state.Prepares, state.DataPointerResets,
                        state.SlowWaveSetup)

    def digital_stream_state(self) -> DigitalStreamState:
        state = _DigitalStreamState()
        _call("MIRBAXSIM_GetDigitalStreamState", self.handle, ctypes.byref(state))
        direction = {0: None, 1: "write", 2: "read"}.get(state.Direction, "unknown")
        return DigitalStreamState(direction, bool(state.Disables & 1), bool(state.Disables & 2),
                                  state.WriteHz, state.ReadHz)

    def digital_stream_words(self) -> Counts:
        """The words the digital stream took on pipe 0x02 since the last call."""
        lib = _sim()
        count = ctypes.c_uint32(0)
        while True:
            words = np.zeros(max(count.value, 1), dtype=np.uint16)
            count.value = words.size
            code = lib.MIRBAXSIM_ReadDigitalStream(self.handle,
                                                   words.ctypes.data_as(ctypes.c_void_p),
                                                   ctypes.byref(count))
            if code != INSUFFICIENT_BUFFER:
                check(code, "MIRBAXSIM_ReadDigitalStream")
                return words[:count.value]

    # ---- bulk pipes, faults and the log --------------------------------------

    def write_bulk_in(self, pipe: int, data: BytesLike) -> None:
        """Queue data the board sends on a bulk IN pipe (0x82 or 0x86)."""
        raw = byte_string(data, "data")
        _call("MIRBAXSIM_WriteBulkIn", self.handle, u32(pipe, "pipe"), raw, len(raw))

    def read_bulk_out(self, pipe: int) -> bytes:
        """Take what the host wrote to a bulk OUT pipe (0x02 or 0x06) and nobody took yet."""
        lib = _sim()
        size = ctypes.c_uint32(0)
        while True:
            buffer = ctypes.create_string_buffer(max(size.value, 1))
            size.value = len(buffer)
            code = lib.MIRBAXSIM_ReadBulkOut(self.handle, u32(pipe, "pipe"), buffer,
                                             ctypes.byref(size))
            if code != INSUFFICIENT_BUFFER:
                check(code, "MIRBAXSIM_ReadBulkOut")
                return buffer.raw[:size.value]

    def fail_transfers(self, count: int, error: int, skip: int = 0) -> None:
        """Fail the next ``count`` transfers (after letting ``skip`` pass) with driver error ``error``.

        count 0 clears a pending fault; 0xFFFFFFFF fails every transfer until cleared.
        """
        if skip:
            _call("MIRBAXSIM_FailTransfersAfter", self.handle, u32(skip, "skip"),
                  u32(count, "count"), u32(error, "error"))
        else:
            _call("MIRBAXSIM_FailTransfers", self.handle, u32(count, "count"), u32(error, "error"))

    def log(self) -> List[str]:
        """The transfers the board received, oldest first, one string each."""
        return _lines(_read_text(_sim().MIRBAXSIM_GetLog, self.handle))

    def clear_log(self) -> None:
        _call("MIRBAXSIM_ClearLog", self.handle)
