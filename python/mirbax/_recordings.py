"""Recording files: the ones `mirbax acquire` and the server write, read back
as times, volts and the run's description, and scans saved in the same forms.

The format follows the extension, as for the tool: ``.h5``/``.hdf5`` (HDF5,
:mod:`mirbax._h5`), ``.npy`` with its ``.npy.json`` sidecar, ``.raw``/
``.bin``/``.dat`` and ``.csv``/``.txt`` with theirs (a CSV of an earlier version
may hold it on its first line, ``#`` and the JSON object).
"""

from __future__ import annotations

import json
import math
import os
from dataclasses import dataclass
from typing import Any, Iterator, Optional, Union

import numpy as np
import numpy.typing as npt

from . import _h5
from ._recording_errors import RecordingError
from ._values import Counts, Volts
from ._version import __version__

PathLike = Union[str, "os.PathLike[str]"]

_FORMATS = {".h5": "h5", ".hdf5": "h5", ".npy": "npy", ".raw": "raw", ".bin": "raw",
            ".dat": "raw", ".csv": "csv", ".txt": "csv"}


@dataclass(frozen=True, eq=False)  # arrays have no single truth value to compare by
class Recording:
    """A recording read back: ``t, volts, description = mirbax.read(path)``.

    ``t``: seconds of each scan from the run's first (NaN when the run kept
    the board's own pace and its rate is not known).  ``volts``: shape
    (scans, values), a column per channel.  ``description``: the run's
    description (board, start time, rates, channels, ranges, ...).
    ``counts``: the board's counts when the file kept them, else None.
    """

    t: Volts
    volts: Volts
    description: dict[str, Any]
    counts: Optional[Counts] = None

    def __iter__(self) -> Iterator[Any]:
        yield self.t
        yield self.volts
        yield self.description

    def __len__(self) -> int:
        return int(self.t.size)

    @property
    def channels(self) -> list[int]:
        return list(self.description.get("channels", []))

    @property
    def rate(self) -> Optional[float]:
        """Scans per second, or None when the run kept the board's own pace."""
        rate = self.description.get("scan_rate_hz")
        return float(rate) if rate is not None else None


def _format_of(path: str) -> str:
    extension = os.path.splitext(path)[1].lower()
    if extension not in _FORMATS:
        raise ValueError(f"{path}: unknown extension {extension or '(none)'!r}: use .h5, "
                         ".npy, .raw, .bin, .dat, .csv or .txt")
    return _FORMATS[extension]


def _times(path: str, scans: int, description: dict[str, Any]) -> Volts:
    period = description.get("scan_period_s")
    first = description.get("first_scan", 0)
    if period is None:
        return np.full(scans, math.nan)
    if not isinstance(period, (int, float)) or not period > 0 or not isinstance(first, int):
        raise RecordingError(f"{path}: scan_period_s {period!r} is not a period")
    return (first + np.arange(scans, dtype=np.float64)) * float(period)


def _sidecar(path: str) -> dict[str, Any]:
    try:
        with open(path + ".json", encoding="utf-8") as file:
            description = json.load(file)
    except FileNotFoundError:
        raise RecordingError(f"{path}: its description {path}.json is missing") from None
    except (ValueError, UnicodeDecodeError) as error:
        raise RecordingError(f"{path}.json is not JSON: {error}") from None
    if not isinstance(description, dict):
        raise RecordingError(f"{path}.json is not a JSON object")
    return description


def _volts_of_counts(path: str, counts: Counts, description: dict[str, Any]) -> Volts:
    """Each channel's mean of its conversions, in volts by its range."""
    from .adc import counts_to_volts

    channels = description.get("channels") or []
    conversions = description.get("conversions_per_channel", 1)
    ranges = description.get("ranges") or []
    if (not isinstance(conversions, int) or conversions < 1 or len(ranges) != len(channels)
            or counts.shape[1] != len(channels) * conversions):
        raise RecordingError(f"{path}: its counts do not match the channels and conversions "
                             "its description gives")
    means = counts.reshape(counts.shape[0], len(channels), conversions).astype(np.float64)
    volts = np.empty((counts.shape[0], len(channels)))
    for column, rng in enumerate(ranges):
        byte = int(rng.get("code", 0)) | (8 if rng.get("differential") else 0)
        volts[:, column] = counts_to_volts(means[:, column, :].mean(axis=1), byte)
    return volts


def _table_of(path: str, values: npt.NDArray[Any],
              description: dict[str, Any]) -> tuple[Volts, Optional[Counts]]:
    if values.ndim != 2:
        raise RecordingError(f"{path}: not a table of scans x columns")
    if description.get("values") == "counts":
        counts = values.astype(np.uint16)
        return _volts_of_counts(path, counts, description), counts
    return values.astype(np.float64), None


def _read_npy(path: str) -> tuple[npt.NDArray[Any], dict[str, Any]]:
    description = _sidecar(path)
    try:
        values = np.load(path, allow_pickle=False)
    except (ValueError, OSError, EOFError) as error:
        raise RecordingError(f"{path}: not an npy file numpy loads: {error}") from None
    return values, description


def _read_raw(path: str) -> tuple[npt.NDArray[Any], dict[str, Any]]:
    description = _sidecar(path)
    dtype, shape = description.get("dtype"), description.get("shape")
    if dtype not in ("<f8", "<u2") or not (isinstance(shape, list) and len(shape) == 2):
        raise RecordingError(f"{path}.json: no dtype <f8 or <u2 and shape [scans, columns]")
    values = np.fromfile(path, dtype=dtype)
    columns = int(shape[1])
    if columns < 1 or values.size % columns:
        raise RecordingError(f"{path}: {values.size} values are no whole rows of {columns}")
    return values.reshape(-1, columns), description


def _read_csv(path: str) -> tuple[npt.NDArray[Any], dict[str, Any]]:
    """A CSV of the column names, then a row per scan; its description in
    the sidecar beside it, or (files of earlier versions) on a first line
    of '# ' and the JSON object."""
    with open(path, encoding="utf-8", errors="replace") as file:
        first = file.readline()
        description: Any = None
        if first.startswith("# "):
            try:
                description = json.loads(first[2:])
            except ValueError as error:
                raise RecordingError(f"{path}: its '#' line is not JSON: {error}") from None
            first = file.readline()
        header = first.strip().split(",")
        if header[:1] != ["scan"]:
            raise RecordingError(f"{path}: not a mirbax CSV (its column names, "
                                 "'scan,...', are not there)")
        try:
            rows = np.loadtxt(file, delimiter=",", ndmin=2)
        except ValueError as error:
            raise RecordingError(f"{path}: cannot be read: {error}") from None
    if description is None:
        description = _sidecar(path)
    if not isinstance(description, dict):
        raise RecordingError(f"{path}: its description is not a JSON object")
    skip = 2 if header[1:2] == ["time_s"] else 1
    if rows.size and rows.shape[1] != len(header):
        raise RecordingError(f"{path}: rows of {rows.shape[1]} columns under "
                             f"{len(header)} names")
    return rows.reshape(-1, len(header))[:, skip:], description


def read(path: PathLike) -> Recording:
    """Reads a recording of `mirbax acquire`, the server or :meth:`Scans.save`.

    ``t, volts, description = mirbax.read("run.h5")``.  Raises
    FileNotFoundError for a missing file, ValueError for an unknown
    extension and :class:`mirbax.RecordingError` (a ValueError) for a file
    that is not a readable recording, naming the file and what is wrong.
    An h5 file whose writer died (SIGKILL, a power cut) is read as its last
    flush left it.
    """
    name = os.fspath(path)
    kind = _format_of(name)
    if not os.path.exists(name):
        raise FileNotFoundError(f"{name}: no such file")
    counts: Optional[Counts]
    if kind == "h5":
        volts, counts, description = _h5.read(name)
    else:
        reader = {"npy": _read_npy, "raw": _read_raw, "csv": _read_csv}[kind]
        values, description = reader(name)
        volts, counts = _table_of(name, values, description)
    return Recording(_times(name, volts.shape[0], description), volts, description, counts)


def describe_scans(volts: Volts, channels: range, rate: float, first: int,
                   file_format: str) -> dict[str, Any]:
    """The description of scans saved from Python, in the tool's terms."""
    return {
        "software": f"mirbax python {__version__}",
        "scan_rate_hz": float(rate),
        "scan_period_s": 1.0 / float(rate),
        "first_scan": int(first),
        "channels": list(channels),
        "values": "volts",
        "columns": [f"ch{c}" for c in channels],
        "format": file_format,
    }


def save(volts: Volts, channels: range, rate: float, first: int, path: PathLike) -> None:
    """Writes scans in volts to ``path`` in the format of its extension."""
    name = os.fspath(path)
    kind = _format_of(name)
    table = np.asarray(volts, dtype=np.float64).reshape(-1, len(channels))
    description = describe_scans(table, channels, rate, first, kind)
    if kind == "h5":
        _h5.write(name, table, description, list(channels))
    elif kind == "npy":
        np.save(name, table, allow_pickle=False)
        _write_sidecar(name, table, description)
    elif kind == "raw":
        table.astype("<f8").tofile(name)
        _write_sidecar(name, table, description)
    else:
        _write_csv(name, table, description)
        _write_sidecar(name, table, description)


def _write_sidecar(path: str, table: Volts, description: dict[str, Any]) -> None:
    sidecar = dict(description, file=os.path.basename(path), dtype="<f8",
                   shape=list(table.shape), scans=int(table.shape[0]))
    with open(path + ".json", "w", encoding="utf-8") as file:
        json.dump(sidecar, file, indent=2)
        file.write("\n")


def _write_csv(path: str, table: Volts, description: dict[str, Any]) -> None:
    first, period = description["first_scan"], description["scan_period_s"]
    with open(path, "w", encoding="utf-8") as file:
        file.write(",".join(["scan", "time_s", *description["columns"]]) + "\n")
        for k, row in enumerate(table):
            scan = first + k
            file.write(f"{scan},{scan * period:.12g}," + ",".join(f"{v:.6f}" for v in row) + "\n")
