"""What the remote families and the remote stream use of a server's board.

They depend on this protocol rather than on :class:`mirbax.remote.RemoteBoard`,
which composes them, so the remote modules import in one direction only.
"""

from __future__ import annotations

from typing import Any, Dict, Protocol

from ._remote_http import Http


class RemoteBoardLike(Protocol):
    """A server's board as its families and streams see it."""

    http: Http  # the requests to its server
    serial: str  # the board's name in the server's API paths
    description: Dict[str, Any]  # what the server listed of the board

    def track(self, running: Any) -> None:
        """Note a started acquisition, to be stopped with the board."""

    def untrack(self, running: Any) -> None:
        """Forget an acquisition that ended."""
