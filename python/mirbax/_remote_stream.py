"""Scans in volts from a `mirbax serve` server: the stream's whole blocks, read on a thread.

The server runs the acquisition; its WebSocket stream, asked for blocks,
sends every scan in volts with its scan number, and counts the blocks a
client lost by reading too slowly.  A thread of this module reads the
stream as fast as it comes into a queue bounded like the local ring
(``ring_seconds`` of scans, or a whole ``acquire``), so the caller may take
its time as with a local board.  Every scan is accounted for: a block the
server dropped, a gap in the scan numbers, or a queue that overflowed raises
:class:`mirbax.SamplesLostError` (1117) rather than handing out fewer scans.

The scans a client gets start with the first block the server sends it
(the acquisition starts a moment before the stream is joined): ``t`` and
``first`` count from that scan, as they count from a local run's first.
"""

from __future__ import annotations

import json
import math
import queue
import struct
import threading
import time
import urllib.parse
import warnings
from typing import Any, Dict, Iterator, List, Optional, Union

import numpy as np
import websocket

from . import errors
from ._closing import EndsWhenLeft, note_on
from ._plan import RunPlan
from ._rates import ApproximateRateWarning
from ._remote_board_protocol import RemoteBoardLike
from ._remote_http import RemoteError, RemoteUnreachableError
from ._scans import Scans
from ._values import Volts

_HEAD = struct.Struct("<IIIIddd")  # kind, channels, scans, dropped blocks, first scan, rate, 0
_BLOCK_KIND = 2
_RECEIVE_SLICE = 0.2  # seconds one wait of the reader lasts, so close() is seen promptly
_MIN_QUEUED_SCANS = 65536


class _Block:
    def __init__(self, first: int, volts: Volts, dropped: int) -> None:
        self.first = first
        self.volts = volts
        self.dropped = dropped


class _Ended:
    """What the reader thread met last: the stream closed, or the failure that ended it."""

    def __init__(self, failure: Optional[BaseException]) -> None:
        self.failure = failure


_Item = Union[_Block, Dict[str, Any], _Ended]


def stream_url(base_url: str, serial: str, token: Optional[str]) -> str:
    """ws(s)://HOST/api/boards/SERIAL/stream asking for blocks (one envelope column)."""
    parsed = urllib.parse.urlsplit(base_url)
    scheme = "wss" if parsed.scheme == "https" else "ws"
    query = {"width": "1", "fps": "60", "blocks": "1"}
    if token:
        query["token"] = token
    return urllib.parse.urlunsplit((scheme, parsed.netloc,
                                    f"{parsed.path}/api/boards/{serial}/stream",
                                    urllib.parse.urlencode(query), ""))


class ScanNumbers:
    """Checks that the stream's blocks carry every scan from the first one on, once.

    The server numbers the scans of its run and counts the blocks it
    dropped for this client (from before the client joined too): after the
    first block, a count that grows or a scan number that skips means scans
    were lost.
    """

    def __init__(self) -> None:
        self.origin: Optional[int] = None  # the run's number of the first scan received
        self.received = 0
        self._dropped: Optional[int] = None

    def check(self, first: int, scans: int, dropped: int) -> None:
        """One block of ``scans`` scans from scan ``first``, the server's drop count with it."""
        if self.origin is None:
            self.origin, self._dropped = first, dropped
        expected = self.origin + self.received
        if dropped != self._dropped or first != expected:
            lost = errors.SamplesLostError(errors.IO_DEVICE, "remote stream")
            note_on(lost, "the server dropped blocks before this client read them "
                          f"(scans from {expected} on are missing)")
            raise lost
        self.received += scans


class BlockReader:
    """The stream of one board, read on a thread into a bounded queue."""

    def __init__(self, url: str, timeout: float, most_scans: int) -> None:
        self._url = url
        self._most_scans = most_scans
        self._queued_scans = 0
        self._count_lock = threading.Lock()
        self._stopping = threading.Event()
        self.items: queue.Queue[_Item] = queue.Queue()
        try:
            self._socket = websocket.create_connection(url, timeout=timeout,
                                                       suppress_origin=True)
        except (websocket.WebSocketException, OSError) as cut:
            shown = url.split("?")[0]
            raise RemoteUnreachableError(shown, getattr(cut, "status_code", 0) or 0,
                                         f"cannot open the stream: {cut}") from None
        self._socket.settimeout(_RECEIVE_SLICE)
        self._thread = threading.Thread(target=self._run, name="mirbax-remote-stream",
                                        daemon=True)
        self._thread.start()

    def taken(self, scans: int) -> None:
        """The consumer took ``scans`` scans off the queue."""
        with self._count_lock:
            self._queued_scans -= scans

    def _run(self) -> None:
        failure: Optional[BaseException] = None
        try:
            while not self._stopping.is_set():
                item = self._receive()
                if item is not None:
                    self.items.put(item)
        except Exception as error:  # handed to the consumer, raised on its thread
            failure = error
        self.items.put(_Ended(None if self._stopping.is_set() else failure))

    def _receive(self) -> Optional[_Item]:
        try:
            opcode, payload = self._socket.recv_data()
        except websocket.WebSocketTimeoutException:
            return None
        except websocket.WebSocketConnectionClosedException:
            raise RemoteUnreachableError(self._url.split("?")[0], 0,
                                         "the server closed the stream") from None
        if opcode == websocket.ABNF.OPCODE_TEXT:
            message: Dict[str, Any] = json.loads(payload)
            return message
        if opcode != websocket.ABNF.OPCODE_BINARY or len(payload) < _HEAD.size:
            return None
        kind, channels, scans, dropped, first, _rate, _zero = _HEAD.unpack_from(payload)
        if kind != _BLOCK_KIND:
            return None  # the display envelope
        volts = np.frombuffer(payload, dtype="<f8", offset=_HEAD.size,
                              count=channels * scans).astype(np.float64)
        self._count(scans)
        return _Block(int(first), volts.reshape(scans, channels), dropped)

    def _count(self, scans: int) -> None:
        with self._count_lock:
            self._queued_scans += scans
            queued = self._queued_scans
        if queued > self._most_scans:
            lost = errors.SamplesLostError(errors.IO_DEVICE, "remote stream")
            note_on(lost, f"more than {self._most_scans} scans came in unread: "
                          "read the stream faster, or give a larger ring_seconds")
            raise lost

    def close(self) -> None:
        self._stopping.set()
        if self._thread is not threading.current_thread():
            self._thread.join()
        self._socket.close()


class RemoteVoltsStream(EndsWhenLeft):
    """A running acquisition on a server's board, in volts (``remote_board.stream(...)``).

    The same calls as :class:`mirbax.VoltsStream`: iterate for blocks of
    ``block_scans`` scans, or :meth:`read` an exact number; close it (or use
    ``with``) to stop the acquisition on the server.
    """

    def __init__(self, board: RemoteBoardLike, *, rate: float, channels: range,
                 range_code: Optional[int], block_scans: int, scans: Optional[int],
                 seconds: Optional[float], ring_seconds: float,
                 timeout: Optional[float]) -> None:
        self._board = board
        self._path = f"/api/boards/{board.serial}/acquisition"
        self._next = 0
        self._numbers = ScanNumbers()
        self._leftover: Optional[_Block] = None  # the part of a block the last read left
        self._reader: Optional[BlockReader] = None
        self._failed = False
        self.channels = channels
        self.block_scans = block_scans
        self.timeout = timeout
        self.requested_rate = rate
        settings: Dict[str, Any] = {"channels": [channels.start, channels.stop - 1],
                                    "scan_rate": rate, "scans": scans, "seconds": seconds}
        if range_code is not None:
            settings["range"] = range_code
        # The server plans the run (the tool's plan) and refuses what the board cannot
        # make, in the words of every front end.
        status = board.http.post(self._path, settings)
        self.plan = RunPlan.from_json(status["plan"])
        self.total = self.plan.scans or None
        self.rate: float = float(status.get("scan_rate") or self.plan.rate_made)
        self.channel_offsets = self.plan.channel_offsets
        # The server sends a whole buffer of its board at once: the queue
        # holds two, however slow the rate, so a reader that keeps up never
        # sees a loss.
        queued = max(math.ceil(self.rate * ring_seconds), self.plan.scans, block_scans,
                     2 * int(status.get("buffer_scans") or 0))
        if self.plan.warning:
            warnings.warn(ApproximateRateWarning(self.plan.warning), stacklevel=3)
        try:
            self._reader = BlockReader(
                stream_url(board.http.base_url, board.serial, board.http.token),
                board.http.timeout, queued)
        except BaseException:
            board.http.delete(self._path)
            raise
        # Blocks reach the client at the stream's pace (60 a second) beside the
        # server's buffers (about 100 a second) and the network.
        self.delivery_seconds = max(1.0 / self.rate, 0.5)
        board.track(self)

    @property
    def closed(self) -> bool:
        return self._reader is None

    @property
    def _url(self) -> str:
        return self._board.http.base_url + self._path

    @property
    def scans_read(self) -> int:
        return self._next

    def read(self, scans: int) -> Scans:
        """The next ``scans`` scans, exactly; raises what stopped them otherwise (with the
        scans this read had got in the exception's ``partial``), as a local stream does."""
        if scans < 0:
            raise ValueError("scans must not be negative")
        reader = self._reader
        if reader is None:
            raise RuntimeError("this acquisition has ended")
        parts: List[Volts] = []
        have = 0
        try:
            while have < scans:
                block = self._next_block(reader, scans - have)
                parts.append(block)
                have += block.shape[0]
        except (errors.MirbaxError, RemoteError) as failure:
            self._failed = True
            self._close_after(failure)
            failure.partial = self._joined(parts)  # type: ignore[union-attr]
            note_on(failure, f"the acquisition ended after {have} of the {scans} scans asked")
            raise
        return self._joined(parts)

    def _next_block(self, reader: BlockReader, most: int) -> Volts:
        """Up to ``most`` scans of the next block (the rest is kept for the next read)."""
        if self._leftover is not None:
            block, self._leftover = self._leftover, None
            return self._taken(block, most)
        last_progress = time.monotonic()
        while True:
            try:
                item = reader.items.get(timeout=_RECEIVE_SLICE)
            except queue.Empty:
                if self._waited_too_long(last_progress):
                    raise errors.MirbaxTimeoutError(errors.TIMEOUT, "remote stream") from None
                continue
            if isinstance(item, _Block):
                reader.taken(item.volts.shape[0])
                if item.volts.shape[1] != len(self.channels):
                    raise RemoteError(self._url, 0,
                                      "another acquisition replaced this one on the server")
                self._numbers.check(item.first, item.volts.shape[0], item.dropped)
                return self._taken(item, most)
            if isinstance(item, _Ended):
                raise item.failure or RemoteError(self._url, 0, "the stream ended")
            self._check_status(item)

    def _taken(self, block: _Block, most: int) -> Volts:
        if block.volts.shape[0] > most:
            self._leftover = _Block(block.first + most, block.volts[most:], block.dropped)
        return block.volts[:most]

    def _check_status(self, status: Dict[str, Any]) -> None:
        kind = status.get("type")
        if kind == "error":
            raise RemoteError(self._url, 0, str(status.get("message")))
        if kind != "status" or status.get("running", False):
            return
        code = int(status.get("io_status") or 0)
        if code:
            raise errors.error_for(code, "continuous acquisition on the server")
        if status.get("waiting_for_board"):
            raise errors.DeviceRemovedError(errors.DEVICE_REMOVED,
                                            "continuous acquisition on the server")
        if status.get("ended"):
            # The run ended by itself and the server has not yet told why (its
            # board gone, a transfer failed): the next status does.
            return
        raise RemoteError(self._url, 0,
                          "the acquisition on the server was stopped by another client")

    def _waited_too_long(self, last_progress: float) -> bool:
        if self.timeout is None:
            return False
        return time.monotonic() - last_progress > self.timeout + self.delivery_seconds

    def _joined(self, parts: List[Volts]) -> Scans:
        volts = np.concatenate(parts) if parts else np.empty((0, len(self.channels)))
        first = self._next
        self._next += volts.shape[0]
        t = (first + np.arange(volts.shape[0], dtype=np.float64)) / self.rate
        return Scans(t=t, volts=volts, channels=self.channels, rate=self.rate, first=first,
                     offsets=self.channel_offsets)

    def _close_after(self, failure: Optional[BaseException]) -> None:
        """End the acquisition after ``failure``; a failure of the end is noted on it."""
        try:
            self.close()
        except (errors.MirbaxError, RemoteError) as also:
            note_on(failure, f"ending the acquisition also failed: {also}")

    def __iter__(self) -> Iterator[Scans]:
        try:
            while not self.closed:
                wanted = self.block_scans
                if self.total is not None:
                    wanted = min(wanted, self.total - self._next)
                    if wanted <= 0:
                        return
                yield self.read(wanted)
        finally:
            if not self._in_block:
                self.close()

    def close(self) -> None:
        """Stop the acquisition on the server; closing again does nothing.  Raises the
        acquisition's failure when the server reports one and none was raised yet."""
        reader, self._reader = self._reader, None
        self._board.untrack(self)
        if reader is None:
            return
        reader.close()
        try:
            final = self._board.http.delete(self._path)
        except RemoteError as gone:
            if gone.status == 404:
                return  # it had ended already: what ended it was raised by read
            raise
        code = int(final.get("io_status") or 0) if isinstance(final, dict) else 0
        if code and not self._failed:
            raise errors.error_for(code, "continuous acquisition on the server")

    def __repr__(self) -> str:
        state = "ended" if self.closed else "running"
        return (f"<mirbax.remote stream of {self._board.serial}, channels "
                f"{self.channels.start}-{self.channels.stop - 1} at {self.rate:g} scans/s, "
                f"{self._next} scans read, {state}>")

