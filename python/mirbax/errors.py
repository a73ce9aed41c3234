"""Result codes and the exceptions they become.

Every library function returns a Windows-style result code, 0 on success.
The package turns every other code into a :class:`MirbaxError` carrying the
code, its text and the name of the C function that returned it.  The common
codes get subclasses that also derive from the matching built-in exception,
so ``except ValueError`` or ``except TimeoutError`` work as Python users
expect.

The texts come from the C header ``mirbax_errors.h``, read on first use.
"""

from __future__ import annotations

import re
from typing import Any, Callable, Dict, Optional, Tuple, Type

SUCCESS = 0
FILE_NOT_FOUND = 2
TOO_MANY_OPEN_FILES = 4
ACCESS_DENIED = 5
INVALID_HANDLE = 6
NOT_ENOUGH_MEMORY = 8
INVALID_DATA = 13
OUTOFMEMORY = 14
NOT_READY = 21
BAD_LENGTH = 24
SEEK = 25
READ_FAULT = 30
GEN_FAILURE = 31
HANDLE_EOF = 38
NOT_SUPPORTED = 50
DUP_NAME = 52
INVALID_PARAMETER = 87
SEM_TIMEOUT = 121
INSUFFICIENT_BUFFER = 122
ALREADY_EXISTS = 183
NO_DATA = 232
NO_SUCH_DEVICE = 433
INVALID_ADDRESS = 487
OPERATION_ABORTED = 995
NOACCESS = 998
DEVICE_NOT_CONNECTED = 1167
BAD_TOKEN_TYPE = 1349
INTERNAL_ERROR = 1359
INVALID_INDEX = 1413
IO_DEVICE = 1117
TIMEOUT = 1460
DEVICE_REMOVED = 1617
INVALID_USER_BUFFER = 1784

def _read_table() -> Dict[int, Tuple[str, str]]:
    """The codes, names and texts of the C header mirbax_errors.h, the one table of them."""
    from ._library import ERRORS_HEADER, _read_header  # _library imports this module

    entries = _ENTRY.findall(_read_header(ERRORS_HEADER, None))
    if not entries:
        raise RuntimeError(f"no result codes found in {ERRORS_HEADER}")
    return {int(code): (name, text) for code, name, text in entries}


_ENTRY = re.compile(r'X\((\d+)u,\s*(\w+),\s*"([^"]*)"\)')
_table: Optional[Dict[int, Tuple[str, str]]] = None


def _entries() -> Dict[int, Tuple[str, str]]:
    global _table
    if _table is None:
        _table = _read_table()
    return _table


def result_table() -> Dict[int, Tuple[str, str]]:
    """Every result code the library returns, as ``{code: (name, text)}``."""
    return dict(_entries())


def result_text(code: int) -> str:
    """The text of a result code, e.g. ``"not supported by this board or firmware"``."""
    entry = _entries().get(int(code))
    return entry[1] if entry else "system error"


class MirbaxError(Exception):
    """A library call failed.

    Attributes: ``code`` (the result code), ``text`` (its meaning) and
    ``function`` (the C function that returned it, or None).  Calls that
    move data in blocks also set ``transferred``: the bytes moved before the
    failure (None elsewhere); a read of an acquisition in volts that failed
    sets ``partial``: the scans it had got (a :class:`mirbax.Scans`).
    """

    def __init__(self, code: int, function: Optional[str] = None) -> None:
        self.code = int(code)
        self.text = result_text(self.code)
        self.function = function
        self.transferred: Optional[int] = None
        self.partial: Any = None
        where = f"{function}: " if function else ""
        super().__init__(f"{where}error {self.code} ({self.text})")

    def __reduce__(self) -> Tuple[Callable[[int, Optional[str]], MirbaxError],
                                  Tuple[int, Optional[str]]]:
        return (error_for, (self.code, self.function))


class NoBoardError(MirbaxError, LookupError):
    """2: no board is linked at that index (or nothing is open there)."""


class BusyError(MirbaxError):
    """4: a stream or acquisition is already running."""


class NotSupportedError(MirbaxError):
    """50: not supported by this board, its firmware or this platform."""


class InvalidArgumentError(MirbaxError, ValueError):
    """87, 13, 1784: an argument the library refused."""


class InvalidAddressError(MirbaxError, IndexError):
    """487 and 1413: a bit, byte, channel, counter or device index out of range."""


class FeatureMissingError(MirbaxError):
    """1349: the board lacks the feature the function needs."""


class DeviceRemovedError(MirbaxError):
    """1617 and 1167: the board has gone."""


class MirbaxTimeoutError(MirbaxError, TimeoutError):
    """1460, 232, 121: nothing arrived in time."""


class SamplesLostError(MirbaxError):
    """1117: samples were overwritten before they were read (a ring acquisition
    read too slowly), or an input/output error."""


_CLASSES: Dict[int, Type[MirbaxError]] = {
    FILE_NOT_FOUND: NoBoardError,
    TOO_MANY_OPEN_FILES: BusyError,
    NOT_SUPPORTED: NotSupportedError,
    INVALID_PARAMETER: InvalidArgumentError,
    INVALID_DATA: InvalidArgumentError,
    INVALID_USER_BUFFER: InvalidArgumentError,
    INVALID_ADDRESS: InvalidAddressError,
    INVALID_INDEX: InvalidAddressError,
    BAD_TOKEN_TYPE: FeatureMissingError,
    DEVICE_REMOVED: DeviceRemovedError,
    DEVICE_NOT_CONNECTED: DeviceRemovedError,
    TIMEOUT: MirbaxTimeoutError,
    NO_DATA: MirbaxTimeoutError,
    SEM_TIMEOUT: MirbaxTimeoutError,
    IO_DEVICE: SamplesLostError,
}


def error_for(code: int, function: Optional[str] = None) -> MirbaxError:
    """The exception for a non-zero result code, of the subclass that fits it."""
    return _CLASSES.get(int(code), MirbaxError)(code, function)


def check(code: int, function: Optional[str] = None) -> None:
    """Raise the exception for ``code`` unless it is 0."""
    if code != SUCCESS:
        raise error_for(code, function)
