"""Boards on another machine, through its `mirbax serve`: the same calls as a local board.

    import mirbax.remote
    server = mirbax.remote.connect("http://daq1:8765", token="3f9c...")
    with server[0] as board:                     # or server.board("4D42580000000001")
        t, volts = board.acquire(rate=1000, seconds=1.0, channels=range(4))
        board.dio.write_bit(3, True)

:func:`connect` asks the server for its boards and gives a :class:`Server`,
a sequence of :class:`RemoteBoard`.  A remote board has ``acquire``,
``stream``, ``dio``, ``counters``, ``dac`` and ``adc.scan_volts`` with the
names, arguments and results of :class:`mirbax.Board`, for what the
server's API offers (see docs/server.md, "From Python"): the counters' modes,
loads, gate and frequency output too, e.g.

        made = board.counters.start_output_freq(block=0, hz=1000.0)  # as locally
        board.counters.stop_output_freq(block=0)

What the server offers with no local call of the same meaning has names of
its own, remote only: ``counters.read_state`` (count, mode, OUT pin, load),
``dac.write_volts`` and ``dac.levels`` (levels in volts), ``dac.play_cycles``,
``dac.waveform`` and ``dac.stop_waveform`` (whole cycles of a waveform played
at a rate on the server).  A failed library call on the server raises the
package's class for its code; refusals and network failures raise
:class:`RemoteError` subclasses naming the URL, with the server's words (a
rate refused in the words of the local call: one planner decides both).

HTTP goes through urllib; the stream needs the websocket-client package
(Debian: python3-websocket), imported when a remote acquisition starts.
"""

from __future__ import annotations

import weakref
from typing import (TYPE_CHECKING, Any, Dict, Iterator, List, Optional, Sequence, SupportsFloat,
                    overload)

from ._closing import EndsWhenLeft, close_all
from ._remote_http import (Http, RemoteAccessError, RemoteError, RemoteRequestError,
                           RemoteUnreachableError, split_url)
from ._remote_io import RemoteAnalogInput, RemoteAnalogOutput, RemoteCounters, RemoteDigitalIO
from ._values import finite
from ._scans import Channels, Ranges, Scans, channel_range

if TYPE_CHECKING:
    from ._remote_stream import RemoteVoltsStream

__all__ = ["RemoteAccessError", "RemoteBoard", "RemoteError", "RemoteRequestError",
           "RemoteUnreachableError", "Server", "connect"]

_RING_SECONDS = 4.0


class RemoteBoard(EndsWhenLeft):
    """A board of a server, addressed by its serial number.

    ``serial``, ``model``, ``pid``, ``present`` and ``description`` (what
    ``mirbax info --json`` prints of the board) are as the server listed them.
    Use it as a context manager, or call :meth:`close`, to stop the
    acquisitions started through it.
    """

    _quiet_on_exit = (Exception,)

    def __init__(self, http: Http, listed: Dict[str, Any]) -> None:
        self.http = http
        self.serial = str(listed["serial"])
        self.model = str(listed.get("model", ""))
        self.pid = int(listed.get("product_id", 0))
        self.present = bool(listed.get("present", True))
        self.description: Dict[str, Any] = dict(listed.get("description") or {})
        self._running: weakref.WeakSet[Any] = weakref.WeakSet()
        self.dio = RemoteDigitalIO(self)
        self.counters = RemoteCounters(self)
        self.dac = RemoteAnalogOutput(self)
        self.adc = RemoteAnalogInput(self)

    @property
    def name(self) -> str:
        return self.model

    def track(self, running: Any) -> None:
        self._running.add(running)

    def untrack(self, running: Any) -> None:
        self._running.discard(running)

    def acquire(self, *, rate: SupportsFloat, seconds: Optional[SupportsFloat] = None,
                scans: Optional[int] = None, channels: Optional[Channels] = None,
                ranges: Optional[Ranges] = None, timeout: Optional[float] = 10.0) -> Scans:
        """Scan ``channels`` at ``rate`` scans per second (per channel) for ``seconds`` or
        ``scans`` scans, as :meth:`mirbax.Board.acquire`: exactly that many scans in volts,
        shape (scans, channels), or an exception saying why not."""
        if (seconds is None) == (scans is None):
            raise ValueError("give either seconds or scans")
        with self.stream(rate=rate, channels=channels, ranges=ranges, scans=scans,
                         seconds=seconds, timeout=timeout) as running:
            return running.read(running.plan.scans)

    def stream(self, *, rate: SupportsFloat, channels: Optional[Channels] = None,
               ranges: Optional[Ranges] = None, block_scans: Optional[int] = None,
               scans: Optional[int] = None, seconds: Optional[SupportsFloat] = None,
               ring_seconds: float = _RING_SECONDS,
               timeout: Optional[float] = 10.0) -> RemoteVoltsStream:
        """Start scanning in volts on the server, as :meth:`mirbax.Board.stream`; iterate
        over the stream for blocks of ``block_scans`` scans, or ``read`` exact counts.
        The server plans the run with the tool's plan: the same rate made, count and
        refusal as a local board or `mirbax acquire`."""
        from ._remote_stream import RemoteVoltsStream  # noqa: F811 - needs websocket-client

        asked = finite(rate, "rate")
        scanned = self.adc.scan_channels() if channels is None else channel_range(channels)
        if block_scans is None:
            block_scans = max(1, min(int(asked / 10), 65536))  # about ten blocks a second
        elif block_scans <= 0:
            raise ValueError("block_scans must be above 0")
        return RemoteVoltsStream(self, rate=asked, channels=scanned,
                                 range_code=_one_range(ranges), block_scans=block_scans,
                                 scans=scans,
                                 seconds=None if seconds is None else finite(seconds, "seconds"),
                                 ring_seconds=ring_seconds, timeout=timeout)

    def close(self) -> None:
        """Stop every acquisition started through this board that still runs."""
        close_all(self._running)

    def __repr__(self) -> str:
        return f"<mirbax.remote.RemoteBoard {self.serial} {self.model!r} at {self.http.base_url}>"


def _one_range(ranges: Optional[Ranges]) -> Optional[int]:
    """The server sets one range code for every channel: a single code, or equal ones."""
    if ranges is None:
        return None
    codes = {ranges} if isinstance(ranges, int) else {int(code) for code in ranges}
    if len(codes) != 1:
        raise ValueError("a server's board takes one range code for every channel, "
                         f"not {sorted(codes)}")
    return codes.pop()


class Server(Sequence[RemoteBoard]):
    """A `mirbax serve` server: its boards in the order it lists them.

    ``server[i]`` or ``server.board(serial)`` gives a :class:`RemoteBoard`;
    ``version``, ``read_only`` and ``simulated`` are as the server reports them.
    """

    def __init__(self, http: Http) -> None:
        self.http = http
        facts = http.get("/api/server")
        self.version = str(facts.get("version", ""))
        self.read_only = bool(facts.get("read_only", False))
        self.simulated = bool(facts.get("simulated", False))
        self._boards = [RemoteBoard(http, listed) for listed in http.get("/api/boards")]

    @property
    def url(self) -> str:
        return self.http.base_url

    def board(self, serial: str) -> RemoteBoard:
        """The board with this serial number (16 hex digits, as `mirbax list` shows)."""
        return RemoteBoard(self.http, self.http.get(f"/api/boards/{serial}"))

    def refresh(self) -> None:
        """List the server's boards again (boards plugged in or out since)."""
        self._boards = [RemoteBoard(self.http, listed) for listed in self.http.get("/api/boards")]

    @overload
    def __getitem__(self, index: int) -> RemoteBoard: ...

    @overload
    def __getitem__(self, index: slice) -> List[RemoteBoard]: ...

    def __getitem__(self, index: Any) -> Any:
        return self._boards[index]

    def __len__(self) -> int:
        return len(self._boards)

    def __iter__(self) -> Iterator[RemoteBoard]:
        return iter(self._boards)

    def __repr__(self) -> str:
        return f"<mirbax.remote.Server {self.url}: {len(self)} boards>"


def connect(url: str, token: Optional[str] = None, *, timeout: float = 10.0) -> Server:
    """The server at ``url`` (``http://HOST:PORT``, or the address `mirbax serve` prints,
    token after ``#token=``), with its boards.

    ``token``: the server's token, needed for every change and, beyond
    loopback, for reads too; without it a loopback server answers reads.
    ``timeout``: seconds one request may take.
    """
    base_url, token_in_url = split_url(url)
    return Server(Http(base_url, token or token_in_url, timeout))
