"""HDF5 recordings with h5py: the layout `mirbax acquire --output run.h5` writes.

``/volts`` (float64, scans x values; attributes ``channels``, ``units``,
``columns``), ``/counts`` beside it when the counts were kept (uint16), and
the run's description on the root: ``description`` as JSON text and each of
its members as an attribute of its own.  h5py is imported here only, when a
file is read or written.
"""

from __future__ import annotations

import json
import math
from typing import Any, Mapping, Optional

import numpy as np
import numpy.typing as npt

from ._recording_errors import RecordingError

# One second of rows per chunk, within these bytes (as the tool's writer).
_SMALLEST_CHUNK = 4096
_LARGEST_CHUNK = 64 * 1024


def _h5py() -> Any:
    try:
        import h5py
    except ImportError as error:  # pragma: no cover - depends on the machine
        raise ImportError("h5 files need h5py (Debian: apt install python3-h5py)") from error
    return h5py


def _attribute(value: Any) -> Any:
    """A description member as an HDF5 attribute: numbers, strings and lists
    of them as such, anything else as JSON text; None is left out."""
    if isinstance(value, bool):
        return int(value)
    if isinstance(value, (int, float, str)):
        return value
    if isinstance(value, list) and value and all(isinstance(v, str) for v in value):
        return np.array(value, dtype=object)
    if (isinstance(value, list) and value
            and all(isinstance(v, (int, float)) and not isinstance(v, bool) for v in value)):
        return np.array(value)
    return json.dumps(value)


def _chunk_rows(rate: Optional[float], columns: int) -> int:
    row = 8 * max(columns, 1)
    second = rate * row if rate and rate > 0 else _LARGEST_CHUNK
    return max(1, int(min(max(second, _SMALLEST_CHUNK), _LARGEST_CHUNK)) // row)


def write(path: str, volts: npt.NDArray[Any], description: Mapping[str, Any],
          channels: list[int]) -> None:
    """Writes ``volts`` (scans x channels) and ``description`` as the tool does."""
    h5py = _h5py()
    strings = h5py.string_dtype()
    rate = description.get("scan_rate_hz")
    with h5py.File(path, "w", libver="latest") as file:
        file.attrs["description"] = json.dumps(dict(description))
        for name, value in description.items():
            if value is not None:
                file.attrs[name] = _attribute(value)
        rows = _chunk_rows(rate, volts.shape[1])
        dataset = file.create_dataset("volts", data=volts, dtype="<f8",
                                      maxshape=(None, volts.shape[1]),
                                      chunks=(rows, max(volts.shape[1], 1)))
        dataset.attrs["channels"] = np.array(channels, dtype=np.int64)
        dataset.attrs.create("units", ["V"] * volts.shape[1], dtype=strings)
        dataset.attrs.create("columns", [f"ch{c}" for c in channels], dtype=strings)


def _open(path: str) -> Any:
    """The file for reading.  One that is being written, or whose writer was
    killed, is marked as open for writing: it opens as a reader of a live
    file does (SWMR).  Only then: a SWMR reader retries metadata whose
    checksum fails for a long time, so a damaged file would hang it."""
    h5py = _h5py()
    try:
        return h5py.File(path, "r")
    except FileNotFoundError:
        raise
    except OSError as error:
        if "already open for write" not in str(error):
            raise RecordingError(f"{path}: not an HDF5 file that opens: {error}") from None
        try:
            return h5py.File(path, "r", libver="latest", swmr=True)
        except OSError as again:
            raise RecordingError(f"{path}: not an HDF5 file that opens: {again}") from None


def _description(path: str, file: Any) -> dict[str, Any]:
    text = file.attrs.get("description")
    if isinstance(text, bytes):
        text = text.decode("utf-8", "replace")
    if not isinstance(text, str):
        raise RecordingError(f"{path}: no 'description' attribute (not a mirbax recording)")
    try:
        description = json.loads(text)
    except ValueError as error:
        raise RecordingError(f"{path}: its 'description' is not JSON: {error}") from None
    if not isinstance(description, dict):
        raise RecordingError(f"{path}: its 'description' is not a JSON object")
    return description


def _table(path: str, file: Any, name: str, kind: str) -> Optional[npt.NDArray[Any]]:
    if name not in file:
        return None
    dataset = file[name]
    if not hasattr(dataset, "dtype") or dataset.ndim != 2 or dataset.dtype.kind not in kind:
        raise RecordingError(f"{path}: '{name}' is not a table of numbers (scans x columns)")
    return np.asarray(dataset[()])


def read(path: str) -> tuple[npt.NDArray[Any], Optional[npt.NDArray[Any]], dict[str, Any]]:
    """The volts, the counts (None when not kept) and the description of an h5 recording."""
    file = _open(path)
    try:
        with file:
            description = _description(path, file)
            volts = _table(path, file, "volts", "f")
            if volts is None:
                raise RecordingError(f"{path}: no 'volts' dataset (not a mirbax recording)")
            counts = _table(path, file, "counts", "ui")
    except (KeyError, ValueError, TypeError, OSError, RuntimeError) as error:
        if isinstance(error, (RecordingError, FileNotFoundError)):
            raise
        raise RecordingError(f"{path}: cannot be read: {error}") from None
    if counts is not None and counts.shape[0] != volts.shape[0]:
        raise RecordingError(f"{path}: 'counts' has {counts.shape[0]} scans, 'volts' "
                             f"{volts.shape[0]}")
    rate = description.get("scan_rate_hz")
    if rate is not None and not (isinstance(rate, (int, float)) and math.isfinite(rate)
                                 and rate > 0):
        raise RecordingError(f"{path}: scan_rate_hz {rate!r} is not a rate")
    return volts, counts, description
