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
"""

import ctypes

from . import _library
from ._values import u16, u32, unsigned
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


class _AnalogSignal(ctypes.Structure):
    _fields_ = [("Kind", ctypes.c_uint32), ("Reserved", ctypes.c_uint32),
                ("Offset", ctypes.c_double), ("Amplitude", ctypes.c_double),
                ("Frequency", ctypes.c_double), ("Phase", ctypes.c_double),
                ("NoiseRms", ctypes.c_double)]


class _DACPoint(ctypes.Structure):
    _fields_ = [("Time", ctypes.c_double), ("Channel", ctypes.c_uint32),
                ("Counts", ctypes.c_uint16), ("Reserved", ctypes.c_uint16)]


def _sim():
    lib = _library.load(sim=True) if _library._loaded is None else _library.library()
    if not lib.is_sim:
        raise RuntimeError(f"{lib.path} is not the simulated-board library")
    return lib


def _call(name, *args):
    _sim().call(name, *args)


def _read_text(function, *leading):
    """Call a function that fills a text buffer and reports 122 with the size it needs."""
    size = ctypes.c_uint32(0)
    while True:
        text = ctypes.create_string_buffer(max(size.value, 1))
        size.value = len(text)
        code = function(*leading, text, ctypes.byref(size))
        if code != INSUFFICIENT_BUFFER:
            check(code, function.__name__)
            return text.value.decode("utf-8", errors="replace")
        # the text grew (or the first call only asked for its size): try again


def _lines(text):
    return [line for line in text.split("\n") if line]


def reset():
    """Unplug and forget every board; clear the message record.

    Entries the library had linked stay linked to boards that are gone; call
    :func:`mirbax.reload_links` afterwards to start from an empty table.
    """
    _call("MIRBAXSIM_Reset")


def attach(pid, driver=CYUSB3, pacing=1):
    """Plug in a board with USB product ID ``pid``; returns its :class:`SimBoard`.

    ``pacing`` 1 (the default here): the board runs at the clocks the library
    programs, in real time; 0: it delivers as fast as it is read.
    """
    handle = ctypes.c_uint32()
    _call("MIRBAXSIM_Attach", u32(pid, "pid"), u32(driver, "driver"), ctypes.byref(handle))
    board = SimBoard(handle.value)
    board.set_option("pacing", pacing)
    return board


def boards():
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


def load_board_set(path=None):
    """Plug in the boards a board-set file describes (None: the built-in default set).

    Returns the :class:`SimBoard` objects it added.  A file that cannot be
    read or is not a valid board set raises :class:`mirbax.MirbaxError` with
    the reason, and plugs in nothing.
    """
    before = {board.handle for board in boards()}
    message = ctypes.create_string_buffer(2048)
    size = ctypes.c_uint32(len(message))
    code = _sim().MIRBAXSIM_LoadBoardSet(None if path is None else str(path).encode(),
                                         message, ctypes.byref(size))
    check(code, "MIRBAXSIM_LoadBoardSet: " + message.value.decode("utf-8", errors="replace"))
    return [board for board in boards() if board.handle not in before]


def attach_loader(path_tag):
    """Plug in a board waiting for firmware, whose device path ends with ``path_tag``."""
    handle = ctypes.c_uint32()
    _call("MIRBAXSIM_AttachLoader", path_tag.encode(), ctypes.byref(handle))
    return SimBoard(handle.value)


def messages():
    """The message boxes the library has shown: (caption, text, type) tuples."""
    lib = _sim()
    return [tuple(line.split("\t")) for line in _lines(_read_text(lib.MIRBAXSIM_GetMessages))]


class SimBoard:
    """One simulated board, by the handle the simulator gave it."""

    def __init__(self, handle):
        self.handle = handle

    def __repr__(self):
        return f"<mirbax.sim.SimBoard {self.handle}>"

    def detach(self):
        """Unplug: later transfers fail as a vanished device does."""
        _call("MIRBAXSIM_Detach", self.handle)

    def set_option(self, name, value):
        """Set a board option (``"sample_rate"``, ``"adc_pattern"``, ``"serial"``, ...)."""
        _call("MIRBAXSIM_SetOption", self.handle, name.encode(), unsigned(value, 64, "value"))

    def get_option(self, name):
        value = ctypes.c_uint64()
        _call("MIRBAXSIM_GetOption", self.handle, name.encode(), ctypes.byref(value))
        return value.value

    def device_path(self):
        """The device path the board shows to the library's linking pass."""
        return _read_text(_sim().MIRBAXSIM_GetDevicePath, self.handle)

    def open_handle_count(self):
        """Driver handles the library holds open on the board."""
        count = ctypes.c_uint32()
        _call("MIRBAXSIM_GetOpenHandleCount", self.handle, ctypes.byref(count))
        return count.value

    def set_product_name(self, name):
        _call("MIRBAXSIM_SetProductName", self.handle, name.encode("utf-8"))

    def poke(self, region, address, data):
        """Write bytes into a memory region (``"eeprom"``, ``"flash"``, ``"ram"``, ...)."""
        raw = bytes(data)
        _call("MIRBAXSIM_Poke", self.handle, region.encode(), u32(address, "address"),
              raw, len(raw))

    def peek(self, region, address, size):
        """Read ``size`` bytes of a memory region."""
        buffer = ctypes.create_string_buffer(max(size, 1))
        _call("MIRBAXSIM_Peek", self.handle, region.encode(), u32(address, "address"),
              buffer, u32(size, "size"))
        return buffer.raw[:size]

    def set_analog_input(self, channel, counts):
        """The raw counts an ADC channel reads."""
        _call("MIRBAXSIM_SetAnalogInput", self.handle, u32(channel, "channel"),
              u16(counts, "counts"))

    def set_analog_signal(self, channel, kind, offset=32768, amplitude=0, frequency=0,
                          phase=0, noise_rms=0):
        """A generator on an analog input: ``kind`` "constant", "sine", "square" or "ramp".

        Offset, amplitude and noise are raw counts (0-65535); frequency in Hz,
        phase in degrees.  The signal is sampled at each conversion's time.
        """
        if kind not in SIGNALS:
            raise ValueError(f"kind must be one of {sorted(SIGNALS)}")
        signal = _AnalogSignal(SIGNALS[kind], 0, float(offset), float(amplitude),
                               float(frequency), float(phase), float(noise_rms))
        _call("MIRBAXSIM_SetAnalogSignal", self.handle, u32(channel, "channel"),
              ctypes.byref(signal))

    def set_analog_samples(self, channel, counts, rate, noise_rms=0):
        """An analog input that plays ``counts`` in a loop, ``rate`` of them per second."""
        values = [u16(count, "counts") for count in counts]
        array = (ctypes.c_uint16 * max(len(values), 1))(*values)
        _call("MIRBAXSIM_SetAnalogSamples", self.handle, u32(channel, "channel"), array,
              len(values), float(rate), float(noise_rms))

    def set_digital_pattern(self, port, hz, values=None):
        """A pattern on digital input port ``port``: ``values`` in a loop at ``hz``, or a count."""
        raw = bytes(values or b"")
        _call("MIRBAXSIM_SetDigitalPattern", self.handle, u32(port, "port"),
              raw if raw else None, len(raw), float(hz))

    def set_counter_pulse(self, counter, high_seconds, period_seconds):
        """A pulse train on the gate of counter ``counter`` (block * 3 + counter)."""
        _call("MIRBAXSIM_SetCounterPulse", self.handle, u32(counter, "counter"),
              float(high_seconds), float(period_seconds))

    def dac_waveform(self):
        """The DAC counts played since the last call: (time in s, channel, counts) tuples."""
        lib = _sim()
        count = ctypes.c_uint32(0)
        while True:
            points = (_DACPoint * max(count.value, 1))()
            count.value = len(points)
            code = lib.MIRBAXSIM_ReadDACWaveform(self.handle, points, ctypes.byref(count))
            if code != INSUFFICIENT_BUFFER:
                check(code, "MIRBAXSIM_ReadDACWaveform")
                return [(p.Time, p.Channel, p.Counts) for p in points[:count.value]]

    def set_digital_inputs(self, data):
        """The levels of the digital input lines, one byte per 8 lines."""
        raw = bytes(data)
        _call("MIRBAXSIM_SetDigitalInputs", self.handle, raw, len(raw))

    def dac_output(self, channel):
        """The count a DAC channel outputs now."""
        counts = ctypes.c_uint16()
        _call("MIRBAXSIM_GetDACOutput", self.handle, u32(channel, "channel"),
              ctypes.byref(counts))
        return counts.value

    def write_bulk_in(self, pipe, data):
        """Queue data the board sends on a bulk IN pipe (0x82 or 0x86)."""
        raw = bytes(data)
        _call("MIRBAXSIM_WriteBulkIn", self.handle, u32(pipe, "pipe"), raw, len(raw))

    def read_bulk_out(self, pipe):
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

    def fail_transfers(self, count, error, skip=0):
        """Fail the next ``count`` transfers (after letting ``skip`` pass) with driver error ``error``.

        count 0 clears a pending fault; 0xFFFFFFFF fails every transfer until cleared.
        """
        if skip:
            _call("MIRBAXSIM_FailTransfersAfter", self.handle, u32(skip, "skip"),
                  u32(count, "count"), u32(error, "error"))
        else:
            _call("MIRBAXSIM_FailTransfers", self.handle, u32(count, "count"), u32(error, "error"))

    def log(self):
        """The transfers the board received, oldest first, one string each."""
        return _lines(_read_text(_sim().MIRBAXSIM_GetLog, self.handle))

    def clear_log(self):
        _call("MIRBAXSIM_ClearLog", self.handle)
