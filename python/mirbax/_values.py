"""Checks and conversions of Python values before they reach a C argument.

ctypes truncates an integer that does not fit its C type without a word;
these helpers refuse such values first, so a wrong argument never reaches the
board as a different, valid-looking one.
"""

from __future__ import annotations

import ctypes
import math
import operator
from typing import Any, Iterable, Optional, SupportsFloat, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

# What the package takes where the C side wants bytes: bytes-like objects or
# a sequence of integers 0..255.
BytesLike = Union[bytes, bytearray, memoryview, Iterable[int]]

# Arrays the package hands out.
Counts = npt.NDArray[np.uint16]
Volts = npt.NDArray[np.float64]


def unsigned(value: SupportsIndex, bits: int, name: str) -> int:
    """``value`` as an integer of ``bits`` bits; ValueError when it does not fit."""
    number = operator.index(value)
    if not 0 <= number < (1 << bits):
        raise ValueError(f"{name} must be between 0 and {(1 << bits) - 1}, not {number}")
    return number


def u8(value: SupportsIndex, name: str) -> int:
    return unsigned(value, 8, name)


def u16(value: SupportsIndex, name: str) -> int:
    return unsigned(value, 16, name)


def u32(value: SupportsIndex, name: str) -> int:
    return unsigned(value, 32, name)


def finite(value: SupportsFloat, name: str) -> float:
    """``value`` as a float; ValueError for NaN or an infinity."""
    number = float(value)
    if not math.isfinite(number):
        raise ValueError(f"{name} must be a finite number, not {number}")
    return number


def byte_string(data: BytesLike, name: str) -> bytes:
    """``data`` as bytes; ValueError for integers outside 0..255."""
    try:
        return bytes(data)
    except (TypeError, ValueError) as error:
        raise ValueError(f"{name} must be bytes or integers 0..255 ({error})") from None


def exact_bytes(data: BytesLike, size: int, name: str) -> ctypes.Array[ctypes.c_uint8]:
    """``data`` (bytes-like or a sequence of 0..255) as a ctypes byte array of exactly ``size``."""
    raw = byte_string(data, name)
    if len(raw) != size:
        raise ValueError(f"{name} must be {size} bytes, not {len(raw)}")
    return byte_buffer(raw)


def byte_buffer(raw: bytes, room: Optional[int] = None) -> ctypes.Array[ctypes.c_uint8]:
    """A ctypes byte array holding ``raw``, zero-filled to ``room`` bytes (at least one byte)."""
    size = max(len(raw), room or 0, 1)
    return (ctypes.c_uint8 * size).from_buffer_copy(raw.ljust(size, b"\0"))


def mask_bytes(mask: SupportsIndex, size: int, name: str) -> ctypes.Array[ctypes.c_uint8]:
    """An integer bit mask (line i = bit i) packed little-endian into ``size`` bytes."""
    number = operator.index(mask)
    if number < 0 or number >= (1 << (8 * size)):
        raise ValueError(f"{name} does not fit {size} bytes")
    return (ctypes.c_uint8 * size).from_buffer_copy(number.to_bytes(size, "little"))


def counts_array(values: npt.ArrayLike, name: str, *, ndim: Optional[int] = None) -> Counts:
    """``values`` as a C-contiguous array of 16-bit counts; ValueError outside 0..65535."""
    array = np.asarray(values)
    if ndim is not None and array.ndim != ndim:
        raise ValueError(f"{name} must have {ndim} dimension(s), not {array.ndim}")
    if array.size and not np.issubdtype(array.dtype, np.integer):
        raise ValueError(f"{name} must hold integer counts")
    if array.size and (array.min() < 0 or array.max() > 0xFFFF):
        raise ValueError(f"{name} must hold counts between 0 and 65535")
    return np.ascontiguousarray(array, dtype=np.uint16)


def address(array: npt.NDArray[Any]) -> ctypes.c_void_p:
    """The address of a numpy array's data, for a c_void_p argument."""
    return ctypes.c_void_p(array.ctypes.data)
