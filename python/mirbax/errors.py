"""Result codes and the exceptions they become.

Every library function returns a Windows-style result code, 0 on success.
The package turns every other code into a :class:`MirbaxError` carrying the
code, its text and the name of the C function that returned it.  The common
codes get subclasses that also derive from the matching built-in exception,
so ``except ValueError`` or ``except TimeoutError`` work as Python users
expect.

The codes, their names and texts come from the C header ``mirbax_errors.h``,
read when the module is imported (see :mod:`mirbax._headers`).
"""

from __future__ import annotations

import typing
from typing import Any, Callable, Dict, Optional, Tuple, Type

from ._headers import ERRORS_HEADER, error_table, read_header

# {code: (name, text)}, read once at import: the one table of the codes.
_TABLE: Dict[int, Tuple[str, str]] = error_table(read_header(ERRORS_HEADER))
_CODES: Dict[str, int] = {name: code for code, (name, _text) in _TABLE.items()}

# Every code is a constant of this module under its header name (SUCCESS,
# NOT_SUPPORTED, DEVICE_REMOVED, ...), set from the table.
globals().update(_CODES)

# (typing.TYPE_CHECKING, not imported by name: the module's upper-case names are the codes.)
if typing.TYPE_CHECKING:
    # The constants set from the table above, as the type checker sees them.
    def __getattr__(name: str) -> int: ...


def result_table() -> Dict[int, Tuple[str, str]]:
    """Every result code the library returns, as ``{code: (name, text)}``."""
    return dict(_TABLE)


def result_text(code: int) -> str:
    """The text of a result code, e.g. ``"not supported by this board or firmware"``."""
    entry = _TABLE.get(int(code))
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
    """1617, 1167 and 6: the board has gone, or the link the call went out on.

    A control read on a CyUSB board passes the driver's code on: 1167 once
    the board is unplugged, 6 when its link was closed or replaced during the
    call (``MIRBAX_CloseDevice`` also gives 6 for an entry with nothing to
    close).
    """


class MirbaxTimeoutError(MirbaxError, TimeoutError):
    """1460, 232, 121: nothing arrived in time."""


class SamplesLostError(MirbaxError):
    """1117: samples were overwritten before they were read (a ring acquisition
    read too slowly), or an input/output error."""


_CLASSES: Dict[int, Type[MirbaxError]] = {
    _CODES["FILE_NOT_FOUND"]: NoBoardError,
    _CODES["TOO_MANY_OPEN_FILES"]: BusyError,
    _CODES["NOT_SUPPORTED"]: NotSupportedError,
    _CODES["INVALID_PARAMETER"]: InvalidArgumentError,
    _CODES["INVALID_DATA"]: InvalidArgumentError,
    _CODES["INVALID_USER_BUFFER"]: InvalidArgumentError,
    _CODES["INVALID_ADDRESS"]: InvalidAddressError,
    _CODES["INVALID_INDEX"]: InvalidAddressError,
    _CODES["BAD_TOKEN_TYPE"]: FeatureMissingError,
    _CODES["DEVICE_REMOVED"]: DeviceRemovedError,
    _CODES["DEVICE_NOT_CONNECTED"]: DeviceRemovedError,
    _CODES["INVALID_HANDLE"]: DeviceRemovedError,
    _CODES["TIMEOUT"]: MirbaxTimeoutError,
    _CODES["NO_DATA"]: MirbaxTimeoutError,
    _CODES["SEM_TIMEOUT"]: MirbaxTimeoutError,
    _CODES["IO_DEVICE"]: SamplesLostError,
}


def error_for(code: int, function: Optional[str] = None) -> MirbaxError:
    """The exception for a non-zero result code, of the subclass that fits it."""
    return _CLASSES.get(int(code), MirbaxError)(code, function)


def check(code: int, function: Optional[str] = None) -> None:
    """Raise the exception for ``code`` unless it is 0."""
    if code != _CODES["SUCCESS"]:
        raise error_for(code, function)
