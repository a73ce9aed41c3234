"""Simulated boards for an application's own tests.

:func:`attached` plugs in a simulated board, links and opens it, and on the
way out of its ``with`` block ends what was started through it, unplugs it
and drops the library's link to it::

    import mirbax, mirbax.testing
    mirbax.load(sim=True)
    with mirbax.testing.attached(0x8040) as sim_board:
        sim_board.sim.set_analog_signal(0, "constant", offset=49152)
        t, volts = sim_board.board.acquire(rate=1000, scans=100, channels=range(1))

With pytest the package is also a plugin (registered when it is installed;
from a source tree add ``pytest_plugins = ["mirbax.testing"]`` to a
conftest.py): the ``sim_board`` fixture gives a :class:`SimulatedBoard` for
the length of one test.  The board is 0x8040 (16 analog inputs, digital
lines, counters) unless the test says otherwise, with a marker::

    @pytest.mark.sim_board(pid=0x8140, options={"sample_rate": 10000})
    def test_my_logger(sim_board): ...

or by indirect parametrization (a product ID, or a dict of the marker's
arguments)::

    @pytest.mark.parametrize("sim_board", [0x8040, 0x8140], indirect=True)

The simulated-board library is the one :func:`mirbax.load` finds with
``sim=True``: ``MIRBAX_LIBRARY``, next to the package, the installed tree,
then the dynamic loader.
"""

from __future__ import annotations

import contextlib
import sys
from dataclasses import dataclass
from typing import TYPE_CHECKING, Any, Dict, Iterator, Mapping, Optional

from . import _devices, _library, errors, sim
from .board import Board

if TYPE_CHECKING:
    import pytest

DEFAULT_PID = 0x8040


@dataclass(frozen=True)
class SimulatedBoard:
    """A simulated board attached for a test: ``sim`` controls the board (signals,
    options, log), ``board`` is the opened :class:`mirbax.Board`."""

    sim: sim.SimBoard
    board: Board

    @property
    def index(self) -> int:
        return self.board.index


@contextlib.contextmanager
def attached(pid: int = DEFAULT_PID, *, driver: int = sim.CYUSB3, pacing: int = 1,
             options: Optional[Mapping[str, int]] = None) -> Iterator[SimulatedBoard]:
    """Attach a simulated board, link and open it; undo all of it on the way out.

    ``pacing`` 1 (default): the board keeps the clocks the library programs
    in real time, as a real board does; 0: it delivers as fast as it is read.
    ``options``: board options to set before the board is linked.  Streams
    and outputs started through the board are ended, the board is unplugged
    and its device-table entry closed even when the block raises.
    """
    library = _library.load(sim=True) if _library._loaded is None else _library.library()
    if not library.is_sim:
        raise RuntimeError(f"{library.path} is not the simulated-board library")
    simulated = sim.attach(pid, driver, pacing, options)
    board: Optional[Board] = None
    try:
        library.GetDevices()
        serial = simulated.get_option("serial")
        index = _devices.find_by_serial(serial) if serial else None
        if index is None:
            raise errors.NoBoardError(errors.FILE_NOT_FOUND, "GetDeviceBySerialNumber")
        board = Board(index)
        yield SimulatedBoard(simulated, board)
    finally:
        try:
            if board is not None:
                board.close()
        finally:
            simulated.detach()
            if board is not None:
                try:
                    _devices.close_device(board.index)
                except errors.MirbaxError:
                    pass  # nothing linked there any more


def _marker_arguments(request: pytest.FixtureRequest) -> Dict[str, Any]:
    arguments: Dict[str, Any] = {}
    marker = request.node.get_closest_marker("sim_board")
    if marker is not None:
        if marker.args:
            arguments["pid"] = marker.args[0]
        arguments.update(marker.kwargs)
    parameter = getattr(request, "param", None)
    if isinstance(parameter, Mapping):
        arguments.update(parameter)
    elif parameter is not None:
        arguments["pid"] = parameter
    return arguments


def _sim_board(request: pytest.FixtureRequest) -> Iterator[SimulatedBoard]:
    with attached(**_marker_arguments(request)) as simulated:
        yield simulated


def pytest_configure(config: pytest.Config) -> None:
    config.addinivalue_line(
        "markers", "sim_board(pid=0x8040, driver=3, pacing=1, options={}): the simulated "
        "board the sim_board fixture of mirbax.testing attaches")


# The fixture exists where pytest runs (it imports this module as a plugin, or a
# conftest does); a program using attached() alone does not import pytest.
if "pytest" in sys.modules:
    sim_board = sys.modules["pytest"].fixture(name="sim_board")(_sim_board)
