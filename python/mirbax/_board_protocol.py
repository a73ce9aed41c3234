"""What the families of a board (``board.adc``, ``board.dio``, the streams, ...) use of it.

The family modules depend on this protocol rather than on
:class:`mirbax.Board`, which composes them: so no family imports board.py
and the package has no import circle.  A stand-in with these members (the
design tests use some) serves as a board as well.
"""

from __future__ import annotations

from typing import TYPE_CHECKING, Any, Protocol, TypeVar

if TYPE_CHECKING:
    from ._devices import DeviceInfo
    from ._library import Library


class Closable(Protocol):
    def close(self) -> None: ...


Running = TypeVar("Running", bound=Closable)


class BoardLike(Protocol):
    """One linked board as its families see it."""

    index: int  # the board's index in the library's device table
    info: DeviceInfo
    _lib: Library  # the loaded library, for calls that do not raise on their own

    @property
    def pid(self) -> int: ...

    def call(self, name: str, *args: Any) -> None:
        """Call the C function ``name`` with the board's index first; raise on failure."""

    def raw(self, name: str, *args: Any) -> int:
        """Call the C function ``name`` with the board's index first; its result code."""

    def track(self, running: Running) -> Running:
        """Have the board's close end ``running`` (a stream, an output)."""

    def untrack(self, running: object) -> None:
        """Forget ``running``: it has ended by itself."""
