"""Finding and reading the C headers the package takes its tables from.

The package carries no table of its own: the exported functions come from
``mirbax_functions.h`` and ``mirbax_sim.h`` (see :mod:`mirbax._prototypes`),
the result codes, their names and texts from ``mirbax_errors.h``.  This
module imports nothing else of the package, so both the error table and the
library loader can stand on it.

A header is looked for in the folder given to :func:`mirbax.load`, inside
the package (``mirbax/include``, where ``cmake --install`` and the wheel put
them), in the installed tree's include folder and in the source tree
(``library/include``).
"""

from __future__ import annotations

import os
import re
from pathlib import Path
from typing import Dict, Iterator, Optional, Tuple, Union

PathLike = Union[str, "os.PathLike[str]"]

FUNCTIONS_HEADER = "mirbax_functions.h"
SIM_HEADER = "mirbax_sim.h"
ERRORS_HEADER = "mirbax_errors.h"

PACKAGE_DIR = Path(__file__).resolve().parent

# One entry of the header's MIRBAX_ERROR_TABLE: X(code, NAME, "text").
_ERROR_ENTRY = re.compile(r'X\((\d+)u,\s*(\w+),\s*"([^"]*)"\)')


class LibraryNotFoundError(OSError):
    """No library file could be found or loaded."""


def installed_dirs() -> Tuple[Optional[Path], Optional[Path]]:
    """The installed tree's library and include folders, when this is an installed copy."""
    try:
        from . import _install_paths  # type: ignore[attr-defined]  # written by cmake --install
    except ImportError:
        return None, None
    return Path(_install_paths.LIBRARY_DIR), Path(_install_paths.INCLUDE_DIR)


def _include_candidates(include_dir: Optional[PathLike]) -> Iterator[Path]:
    if include_dir is not None:
        yield Path(include_dir)
    yield PACKAGE_DIR / "include"
    _, installed = installed_dirs()
    if installed is not None:
        yield installed
    yield PACKAGE_DIR.parent.parent / "library" / "include"


def read_header(name: str, include_dir: Optional[PathLike] = None) -> str:
    """The text of the C header ``name``, from the first folder that has it."""
    for folder in _include_candidates(include_dir):
        path = folder / name
        if path.is_file():
            return path.read_text(encoding="utf-8")
    raise LibraryNotFoundError(
        f"cannot find the C header {name}; pass include_dir to mirbax.load()")


def error_table(text: str) -> Dict[int, Tuple[str, str]]:
    """``{code: (name, text)}`` of every entry of the result-code table in ``text``."""
    entries = _ERROR_ENTRY.findall(text)
    if not entries:
        raise RuntimeError(f"no result codes found in {ERRORS_HEADER}")
    return {int(code): (name, meaning) for code, name, meaning in entries}
