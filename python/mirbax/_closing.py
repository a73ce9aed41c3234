"""The context-manager side shared by everything that starts something on a board."""
from __future__ import annotations

from types import TracebackType
from typing import ClassVar, Optional, TypeVar

from . import errors

_Self = TypeVar("_Self", bound="EndsWhenLeft")


class EndsWhenLeft:
    """Leaving a ``with`` block always ends what the object started (``close()``).

    When the block raised, a failure of the close is not reported over it: the
    exception that ended the block is the one to see, with a note of what the
    close met.
    """

    # What a close may raise that gives way to the block's own exception.
    _quiet_on_exit: ClassVar[tuple[type[BaseException], ...]] = (errors.MirbaxError,)

    def close(self) -> None:
        raise NotImplementedError

    def __enter__(self: _Self) -> _Self:
        return self

    def __exit__(self, exc_type: Optional[type[BaseException]], exc: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        if exc_type is None:
            self.close()
            return
        try:
            self.close()
        except self._quiet_on_exit as failure:
            note_on(exc, f"closing {type(self).__name__} also failed: {failure}")


def note_on(error: Optional[BaseException], note: str) -> None:
    """Add ``note`` to an exception's notes (shown under its traceback; Python 3.11 on)."""
    add_note = getattr(error, "add_note", None)
    if add_note is not None:
        add_note(note)
