"""A server's board is used as a local one: the remote classes keep the public names and
signatures of their local counterparts.

For each pair, every public name of the remote class must exist on the local class
as the same kind of member (method or property), and a method must take the same
parameters: names, kinds (positional, keyword-only, ...) and defaults.  Type
annotations are left out: the remote side returns its own classes.  The local
names the server offers no request for are listed below, so a name added to a
local class fails here until the remote class gets it or the list says why not.
"""

import inspect
from typing import Dict, List, Tuple

import pytest

from mirbax import _remote_io, remote
from mirbax.adc import AnalogInput
from mirbax.board import Board
from mirbax.counters import Counters
from mirbax.dac import AnalogOutput
from mirbax.dio import DigitalIO
from mirbax.volts_stream import VoltsStream

pytest.importorskip("websocket", reason="mirbax.remote streams need python3-websocket")
from mirbax._remote_stream import RemoteVoltsStream  # noqa: E402 - after the skip

# Made differently on each side (a device index; a server's listing).
CONSTRUCTION = {"__init__"}

# The protocols both sides take part in, though their names begin with "__".
DUNDERS = {"__enter__", "__exit__", "__iter__", "__len__", "__getitem__"}

# What the server's API offers no request for: the calls of a local board that stay
# local.  Each set names the local class's public members the remote class lacks.
NOT_SERVED: Dict[str, set] = {
    # The raw transfers of the C API, and the board's USB identity.
    "Board": {"abort_pipe", "bulk_in", "bulk_out", "call", "pid", "raw", "vendor_read",
              "vendor_write"},
    # The server reads and writes lines, bytes and the configuration; the
    # extensions (latches, debounce, automap, SPI, PWM) and the digital stream
    # stay local.
    "DigitalIO": {"add_automap_entry", "clear_automap", "configuration", "configure_ex",
                  "configure_masked", "latches", "read_debounce_pairs", "read_debounced",
                  "read_repeated", "reset_latches", "set_automap",
                  "set_automap_tick_divisor", "set_debounce_counts", "set_debounce_table",
                  "set_latch_divisor", "set_stream_clocks", "spi_read", "spi_write",
                  "start_pwm", "stream", "synchronize", "write_byte"},
    # The server sets modes and loads, reads counts, selects the gate and starts
    # and stops a block's frequency output.  It reads the status byte but answers
    # with its mode and output bits (RemoteCounters.read_state), not the byte
    # read_status returns; it loads and then reads in two requests, not the one
    # of set_mode_load_and_read; the latched read, the gate waits and pulse
    # widths stay local.
    "Counters": {"end_wait_gates", "pulse_width", "read_latched", "read_status",
                 "set_mode_load_and_read", "set_wait_gates", "start_measuring_pulse_width",
                 "stop_measuring_pulse_width", "wait_for_gate"},
    # The server writes one channel at a time.  Its waveforms are whole cycles in
    # volts played on its own thread (RemoteAnalogOutput.play_cycles), not the
    # counts play and load send once, nor an open output fed frame by frame.
    # It sets the board-wide range only on boards that have one and holds the
    # code it set; calibration and range limits stay local.
    "AnalogOutput": {"clear_range_limits", "load", "open_output", "play",
                     "set_channel_calibration", "set_range", "set_range_limits",
                     "write_many", "write_with_digital"},
    # The server scans once and streams through the board (RemoteBoard.stream,
    # .acquire); the block's configuration, calibration and the other
    # acquisition forms stay local.
    "AnalogInput": {"acquire", "cal_ref_volts", "calibration_supported", "channel_volts",
                    "config", "config_size", "fast_scan", "initialize", "it_scan_volts",
                    "oversamples", "read_ring", "scan", "set_calibration", "set_config",
                    "set_mode", "set_oversample", "set_range", "set_ranges",
                    "set_scan_limits", "start_bulk", "start_ring", "stream",
                    "triggered_scan", "triggered_scan_volts"},
    "VoltsStream": set(),
}

# The server's own requests, with no local call of the same meaning: remote-only
# members, under names no local class uses (documented in docs/server.md).
REMOTE_ONLY: Dict[str, set] = {
    "Counters": {"read_state"},
    "AnalogOutput": {"levels", "play_cycles", "stop_waveform", "waveform", "write_volts"},
}

PAIRS = [
    (Board, remote.RemoteBoard),
    (DigitalIO, _remote_io.RemoteDigitalIO),
    (Counters, _remote_io.RemoteCounters),
    (AnalogOutput, _remote_io.RemoteAnalogOutput),
    (AnalogInput, _remote_io.RemoteAnalogInput),
    (VoltsStream, RemoteVoltsStream),
]


def public_members(cls: type) -> Dict[str, object]:
    """The public members of ``cls`` (its bases' too), as declared on the class."""
    members: Dict[str, object] = {}
    for klass in reversed(cls.__mro__):
        if klass is object:
            continue
        for name, value in vars(klass).items():
            if name in CONSTRUCTION or (name.startswith("_") and name not in DUNDERS):
                continue
            members[name] = value
    return members


def shape(member: object) -> Tuple[str, object]:
    """What a caller sees of a member: its kind, and a method's parameters (name,
    kind, default) without ``self``."""
    if isinstance(member, property):
        return ("property", None)
    if isinstance(member, (staticmethod, classmethod)):
        kind, function = type(member).__name__, member.__func__
    elif callable(member):
        kind, function = "method", member
    else:
        return ("attribute", None)
    parameters = list(inspect.signature(function).parameters.values())
    if kind != "staticmethod":
        parameters = parameters[1:]
    return (kind, [(p.name, p.kind.name, p.default) for p in parameters])


def differences(local: type, served: type) -> List[str]:
    """Where ``served`` does not look like ``local``, one line each."""
    ours, theirs = public_members(local), public_members(served)
    not_served = NOT_SERVED[local.__name__]
    remote_only = REMOTE_ONLY.get(local.__name__, set())
    found = []
    for name in sorted(set(theirs) - set(ours) - remote_only):
        found.append(f"{served.__name__}.{name} has no local counterpart")
    for name in sorted(remote_only & set(ours)):
        found.append(f"{served.__name__}.{name} is listed as remote only but "
                     f"{local.__name__} has it")
    for name in sorted(remote_only - set(theirs)):
        found.append(f"{served.__name__}.{name} is listed as remote only but does not exist")
    for name in sorted(set(ours) - set(theirs) - not_served):
        found.append(f"{local.__name__}.{name} is missing from {served.__name__} "
                     "(mirror it, or list it in NOT_SERVED with the reason)")
    for name in sorted(not_served & set(theirs)):
        found.append(f"{local.__name__}.{name} is listed as not served but "
                     f"{served.__name__} has it")
    for name in sorted(not_served - set(ours)):
        found.append(f"{local.__name__}.{name} is listed as not served but no longer exists")
    for name in sorted(set(ours) & set(theirs)):
        if shape(ours[name]) != shape(theirs[name]):
            found.append(f"{name}: {local.__name__} {shape(ours[name])} != "
                         f"{served.__name__} {shape(theirs[name])}")
    return found


@pytest.mark.parametrize("local, served", PAIRS, ids=[local.__name__ for local, _ in PAIRS])
def test_the_remote_class_keeps_the_names_and_signatures_of_the_local_one(local, served):
    found = differences(local, served)
    assert not found, "\n".join(found)


class _Local:
    def read(self, scans: int, timeout: float = 1.0) -> None: ...

    def close(self) -> None: ...

    @property
    def closed(self) -> bool: return False


class _Drifted:
    def read(self, scans: int, *, timeout: float = 2.0) -> None: ...  # kind and default

    def closed(self) -> bool: return False  # a method where a property was

    def extra(self) -> None: ...


def test_a_drift_is_named(monkeypatch):
    monkeypatch.setitem(NOT_SERVED, "_Local", {"gone"})
    monkeypatch.setitem(REMOTE_ONLY, "_Local", {"read", "vanished"})
    assert differences(_Local, _Drifted) == [
        "_Drifted.extra has no local counterpart",
        "_Drifted.read is listed as remote only but _Local has it",
        "_Drifted.vanished is listed as remote only but does not exist",
        "_Local.close is missing from _Drifted (mirror it, or list it in NOT_SERVED with "
        "the reason)",
        "_Local.gone is listed as not served but no longer exists",
        "closed: _Local ('property', None) != _Drifted ('method', [])",
        "read: _Local ('method', [('scans', 'POSITIONAL_OR_KEYWORD', <class "
        "'inspect._empty'>), ('timeout', 'POSITIONAL_OR_KEYWORD', 1.0)]) != _Drifted "
        "('method', [('scans', 'POSITIONAL_OR_KEYWORD', <class 'inspect._empty'>), "
        "('timeout', 'KEYWORD_ONLY', 2.0)])",
    ]
