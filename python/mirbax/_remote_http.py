"""The JSON API of a `mirbax serve` server, over urllib, and the exceptions its answers become.

A failed library call on the server comes back with its result code: it is
raised as the package's own class for that code (:func:`mirbax.errors.error_for`),
as the same call on a local board would raise it.  What has no library code
becomes a :class:`RemoteError` (refused access, a bad request), and a server
that cannot be reached a :class:`RemoteUnreachableError` naming the URL.
"""

from __future__ import annotations

import json
import urllib.error
import urllib.parse
import urllib.request
from typing import Any, Optional, Tuple

from . import errors
from ._closing import note_on


class RemoteError(Exception):
    """The server refused or failed a request without a library result code.

    ``url``: the request's address; ``status``: the HTTP status (0 when the
    server was not reached); ``message``: the server's own words.
    """

    def __init__(self, url: str, status: int, message: str) -> None:
        self.url = url
        self.status = status
        self.message = message
        super().__init__(f"{url}: {message}" + (f" (HTTP {status})" if status else ""))


class RemoteAccessError(RemoteError, PermissionError):
    """401, 403, 421: the token is missing or wrong, the server is read-only,
    or the server does not answer to the name in the URL."""


class RemoteRequestError(RemoteError, ValueError):
    """400, 413: the server found the request's values unacceptable."""


class RemoteUnreachableError(RemoteError, ConnectionError):
    """No answer from the server: refused, unknown name, time-out, connection cut."""


_BUSY_STATUS = 409


def split_url(url: str) -> Tuple[str, Optional[str]]:
    """The server's base URL (no trailing slash) and the token given after ``#token=``,
    as `mirbax serve` prints the address to open."""
    base, _, fragment = url.partition("#")
    parsed = urllib.parse.urlsplit(base)
    if parsed.scheme not in ("http", "https") or not parsed.netloc:
        raise ValueError(f"want the server's address as http://HOST:PORT/, not {url!r}")
    tokens = urllib.parse.parse_qs(fragment).get("token")
    return base.rstrip("/"), tokens[0] if tokens else None


class Http:
    """Requests to one server; the token goes as ``Authorization: Bearer``."""

    def __init__(self, base_url: str, token: Optional[str], timeout: float) -> None:
        self.base_url = base_url
        self.token = token
        self.timeout = timeout

    def get(self, path: str) -> Any:
        return self.request("GET", path)

    def post(self, path: str, body: Any) -> Any:
        return self.request("POST", path, body)

    def delete(self, path: str) -> Any:
        return self.request("DELETE", path)

    def request(self, method: str, path: str, body: Any = None) -> Any:
        """The answer's JSON; raises what a failed answer or a failed connection means."""
        url = self.base_url + path
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(url, data=data, method=method)
        request.add_header("Accept", "application/json")
        if data is not None:
            request.add_header("Content-Type", "application/json")
        if self.token:
            request.add_header("Authorization", f"Bearer {self.token}")
        try:
            with urllib.request.urlopen(request, timeout=self.timeout) as answer:
                status, payload = answer.status, answer.read()
        except urllib.error.HTTPError as refusal:
            raise self._failure(url, refusal.code, refusal.read()) from None
        except (urllib.error.URLError, OSError) as cut:
            reason = getattr(cut, "reason", cut)
            raise RemoteUnreachableError(
                url, 0, f"cannot reach the mirbax server: {reason}") from None
        try:
            return json.loads(payload or b"null")
        except ValueError:
            raise RemoteError(url, status, "the answer is not JSON: is this a mirbax server?") from None

    def _failure(self, url: str, status: int, payload: bytes) -> Exception:
        try:
            described = json.loads(payload)["error"]
            message = str(described.get("message", ""))
        except (ValueError, KeyError, TypeError, AttributeError):
            described, message = {}, payload.decode(errors="replace")[:200]
        if isinstance(described.get("code"), int):
            failure = errors.error_for(described["code"], described.get("function"))
            note_on(failure, f"reported by the server at {self.base_url}: {message}")
            return failure
        if status == _BUSY_STATUS and "acquisition runs" in message:
            failure = errors.BusyError(errors.TOO_MANY_OPEN_FILES, "start acquisition")
            note_on(failure, f"reported by the server at {self.base_url}: {message}")
            return failure
        if status == 401:
            hint = ("" if self.token else
                    "; give connect(url, token=...): the server prints where its token is kept")
            return RemoteAccessError(url, status, message + hint)
        if status in (403, 421):
            return RemoteAccessError(url, status, message)
        if status in (400, 413):
            return RemoteRequestError(url, status, message)
        return RemoteError(url, status, message or "the server failed the request")
