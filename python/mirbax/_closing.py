"""The context-manager side shared by everything that starts something on a board."""
from __future__ import annotations

from types import TracebackType
from typing import Any, ClassVar, Iterable, Optional, TypeVar

from . import errors

_Self = TypeVar("_Self", bound="EndsWhenLeft")


class EndsWhenLeft:
    """Leaving a ``with`` block always ends what the object started (``close()``).

    When the block raised, a failure of the close is not reported over it: the
    exception that ended the block is the one to see, with a note of what the
    close met.  Every stream, output and board of the package has its context
    manager from here; one that ends differently after a failure overrides
    :meth:`_close_after`.
    """

    # What a close may raise that gives way to the block's own exception.
    _quiet_on_exit: ClassVar[tuple[type[BaseException], ...]] = (errors.MirbaxError,)
    # True once used as a context manager: then the block, not the end of an
    # iteration over it, ends what it started.
    _in_block = False

    def close(self) -> None:
        raise NotImplementedError

    def __enter__(self: _Self) -> _Self:
        self._in_block = True
        return self

    def __exit__(self, exc_type: Optional[type[BaseException]], exc: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if exc_type is None:
            self.close()
        else:
            self._close_after(exc)

    def _close_after(self, failure: Optional[BaseException]) -> None:
        """End after the block raised ``failure``: what the close meets is noted on it."""
        try:
            self.close()
        except self._quiet_on_exit as also:
            note_on(failure, f"closing {type(self).__name__} also failed: {also}")


def note_on(error: Optional[BaseException], note: str) -> None:
    """Add ``note`` to an exception's notes (shown under its traceback; Python 3.11 on)."""
    add_note = getattr(error, "add_note", None)
    if add_note is not None:
        add_note(note)


def close_all(running: Iterable[Any]) -> None:
    """Close each of ``running``; one that fails does not keep the others open.
    The first failure is raised once all were tried."""
    failures = []
    for each in list(running):
        try:
            each.close()
        except Exception as error:  # close the others all the same
            failures.append(error)
    if failures:
        raise failures[0]
