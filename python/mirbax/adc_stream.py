"""Continuous acquisition pulled from Python: ``adc.stream(...)``.

How it stays safe.  The library can hand each filled buffer to a C callback
on its own buffer worker thread.  A Python callback there would run Python on
a thread the interpreter does not own, take the GIL inside the library's
worker, and keep the worker waiting on whatever the interpreter does (a
garbage collection, another thread holding the GIL, interpreter shutdown):
a recipe for deadlocks and crashes.  So this package starts the acquisition
without a callback and pulls the filled buffers with ``ADC_GetBuf`` from a
Python thread: the caller's own thread when it iterates, or one thread of the
package when a ``callback`` is given.  Python never runs on a library thread.

- ``ADC_GetBuf`` lends a buffer until the next ``ADC_GetBuf``; each one is
  copied into a fresh numpy array before anything else happens, so the
  arrays handed out stay valid for ever.
- ``ADC_GetBuf`` and ``ADC_BulkContinuousEnd`` must never overlap (the end
  frees the buffers ``ADC_GetBuf`` works on): one lock serializes them, and
  ``ADC_GetBuf`` waits in short slices so that :meth:`close` from any thread
  gets the lock within one slice.
- ctypes releases the GIL during every library call, so a thread waiting for
  data never blocks the rest of the program.
- The library's acquisition never waits for the consumer: when Python falls
  behind, the library adds buffers to its pool; nothing is lost.
- Streams still running when the interpreter exits are ended first.
"""

from __future__ import annotations

import ctypes
import threading
import time
from typing import TYPE_CHECKING, Callable, Iterator, List, NoReturn, Optional, Tuple

import numpy as np

from . import _lifetime, errors
from ._closing import EndsWhenLeft
from ._ended import answered_early, timed
from ._values import Counts

if TYPE_CHECKING:
    from ._board_protocol import BoardLike

# Longest single wait inside ADC_GetBuf, seconds: bounds how long close() waits for the lock.
_POLL_SLICE = 0.05

class AcquisitionStream(EndsWhenLeft):
    """A running continuous acquisition yielding numpy arrays of uint16 samples.

    Iterate over it (each item is one buffer's samples), or :meth:`read` an
    exact number of samples, or give a ``callback`` to
    :meth:`AnalogInput.stream` to have each block delivered on a Python
    thread of the package.  End it with :meth:`close` or a ``with`` block.

    An acquisition that fails (the board's FIFO overflowed: 31; the board
    removed: 1617; ...) ends the stream and raises that failure as soon as
    the buffers filled before it have been taken, whatever ``timeout`` is.
    A wait longer than ``timeout`` seconds for one buffer ends the
    acquisition: the failure that stopped the board is raised when there was
    one, else a timeout error (code 232).
    """

    def __init__(self, board: BoardLike, *, rate: Optional[float], buffer_size: int, buffers: int,
                 timeout: Optional[float],
                 callback: Optional[Callable[[Counts], object]]) -> None:
        self._board = board
        self._lock = threading.Lock()  # ADC_GetBuf / ADC_BulkContinuousEnd never overlap
        self._stopping = threading.Event()
        self._ended = True  # until the start succeeds: nothing to end
        self._status_raised = False
        self._leftover = np.empty(0, dtype=np.uint16)
        self._odd_byte = b""
        self._error: Optional[BaseException] = None  # what ended the stream early
        self.timeout = timeout
        self.buffer_size = buffer_size
        self.io_status: Optional[int] = None
        self.rate: Optional[float] = None
        if rate is None:
            board.call("ADC_BulkContinuousCallbackStart", buffer_size, buffers, 0, None)
        else:
            hz = ctypes.c_double(rate)
            board.call("ADC_BulkContinuousCallbackStartClocked", buffer_size, buffers, 0, None,
                       ctypes.byref(hz))
            self.rate = hz.value
        self._ended = False
        _lifetime.register(self)
        # On the board's list before the delivery thread starts: a callback
        # that fails at once ends the stream and takes it off the list, which
        # a later track() would undo (leaving an ended stream listed).
        board.track(self)
        self._thread: Optional[threading.Thread] = None
        if callback is not None:
            self._thread = threading.Thread(target=self._deliver, args=(callback,),
                                            name=f"mirbax-stream-{board.index}", daemon=True)
            self._thread.start()

    # ---- pulling buffers -------------------------------------------------------

    @property
    def closed(self) -> bool:
        return self._ended

    def _take_buffer(self, wait: float) -> Tuple[int, Optional[Counts]]:
        """One ADC_GetBuf of at most ``wait`` seconds: (code, samples or None); lock held."""
        pointer = ctypes.c_void_p()
        size = ctypes.c_uint32()
        code = self._board.raw("ADC_GetBuf", ctypes.byref(pointer), ctypes.byref(size), None,
                               ctypes.c_double(wait))
        if code != errors.SUCCESS:
            return code, None
        # Copy now: the buffer is lent only until the next ADC_GetBuf.
        raw = self._odd_byte + ctypes.string_at(pointer.value or 0, size.value)
        even = len(raw) & ~1
        self._odd_byte = raw[even:]
        return code, np.frombuffer(raw, dtype="<u2", count=even // 2).astype(np.uint16)

    def _next_block(self, timeout: Optional[float]) -> Optional[Counts]:
        """The next buffer's samples, or None once the stream is closed."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while not self._stopping.is_set():
            remaining = _POLL_SLICE if deadline is None else max(deadline - time.monotonic(), 0)
            wait = min(_POLL_SLICE, remaining)
            with self._lock:
                if self._ended:
                    return None
                (code, block), took = timed(lambda: self._take_buffer(wait))
            if code == errors.SUCCESS and block is not None:
                if block.size:
                    return block
                continue
            if code != errors.NO_DATA:
                self._fail(errors.error_for(code, "ADC_GetBuf"))
            if answered_early(wait, took):
                self._ended_by_itself()
                return None
            if deadline is not None and time.monotonic() >= deadline:
                self._give_up()
        return None

    def _ended_by_itself(self) -> None:
        """The acquisition ended by itself and every buffer it filled has been taken:
        end the stream and raise why (nothing when it ended in order)."""
        self._end()
        if self.io_status:
            self._fail(errors.error_for(self.io_status, "continuous acquisition"))

    def _fail(self, error: BaseException) -> NoReturn:
        """End the acquisition, then raise ``error``: the one report of what stopped it.

        Ending first means the stream is closed (and off its board's list)
        whatever the caller does next, and neither close() nor the board's
        close raises the same failure again.
        """
        self._end()  # its own failure (the board gone too) would only repeat this one
        self._status_raised = True
        raise error

    def _give_up(self) -> NoReturn:
        """End the acquisition after a time-out and raise why no data came."""
        self._end()
        if self.io_status:
            self._fail(errors.error_for(self.io_status, "continuous acquisition"))
        self._fail(errors.MirbaxTimeoutError(errors.NO_DATA, "ADC_GetBuf"))

    def _deliver(self, callback: Callable[[Counts], object]) -> None:
        try:
            for block in self._blocks():
                callback(block)
        except BaseException as error:  # raised again by close() on the caller's thread
            self._error = error
            self._stopping.set()
            self._end()  # the first error is the one to report

    def _blocks(self) -> Iterator[Counts]:
        if self._leftover.size:
            block, self._leftover = self._leftover, np.empty(0, dtype=np.uint16)
            yield block
        while True:
            following = self._next_block(self.timeout)
            if following is None:
                return
            yield following

    def __iter__(self) -> Iterator[Counts]:
        if self._thread is not None:
            raise RuntimeError("this stream delivers its blocks to its callback")
        return self._blocks()

    def read(self, sample_count: int) -> Counts:
        """Exactly ``sample_count`` samples as one array (fewer only if the stream is closed)."""
        if self._thread is not None:
            raise RuntimeError("this stream delivers its blocks to its callback")
        parts: List[Counts] = []
        have = 0
        for block in self._blocks():
            parts.append(block)
            have += block.size
            if have >= sample_count:
                break
        samples = np.concatenate(parts) if parts else np.empty(0, dtype=np.uint16)
        self._leftover = samples[sample_count:]
        return samples[:sample_count]

    # ---- ending ----------------------------------------------------------------

    def _end(self) -> int:
        """ADC_BulkContinuousEnd once, under the lock: its result code (0 when already ended).

        Records the acquisition's I/O status; the stream counts as ended
        whatever the call returns, and leaves its board's list.
        """
        with self._lock:
            if self._ended:
                return errors.SUCCESS
            status = ctypes.c_uint32()
            code = self._board.raw("ADC_BulkContinuousEnd", ctypes.byref(status))
            self._ended = True
            _lifetime.discard(self)
            self._board.untrack(self)
            self.io_status = status.value
        return int(code)

    def close(self, *, raise_errors: bool = True) -> None:
        """Stop the acquisition and free the library's buffers.

        Raises what ended the stream early: a callback's exception, or the
        transfer failure that stopped the board.
        """
        self._stopping.set()
        if self._thread is not None and self._thread is not threading.current_thread():
            self._thread.join()
        code = self._end()
        if not raise_errors:
            return
        error, self._error = self._error, None
        if error is not None:
            raise error
        if self._status_raised:
            return  # what stopped the acquisition has been raised already
        self._status_raised = True
        errors.check(code, "ADC_BulkContinuousEnd")
        if self.io_status:
            raise errors.error_for(self.io_status, "continuous acquisition")

    def _close_after(self, failure: Optional[BaseException]) -> None:
        """Leaving a ``with`` block by an exception: end quietly, that exception is the one."""
        self.close(raise_errors=False)

    def __del__(self) -> None:
        if not getattr(self, "_ended", True):
            try:
                self.close(raise_errors=False)
            except Exception:
                pass
