"""What the package takes from the tool: C entries of ``libmirbax-tool-entries.so``.

The tool's run plan (``mirbax_plan_run``), its check of a waveform's rate
(``mirbax_plan_output``) and its account of why no board is found
(``mirbax_why_no_boards``) are C++ of the tool, built into a small
library beside the MIRBAX libraries, so that Python says and plans what the
tool does, from one place.  The library is found beside the MIRBAX library
loaded, in the installed library folder, or by the dynamic loader;
``MIRBAX_TOOL_ENTRIES`` names the file.
"""

from __future__ import annotations

import ctypes
import os
import threading
from pathlib import Path
from typing import Any, Iterator, List, Optional, Tuple, Union

from ._headers import installed_dirs
from ._library import LibraryNotFoundError, library

ENTRIES_LIBRARY = "libmirbax-tool-entries.so"
_INSUFFICIENT_BUFFER = 122

_lock = threading.Lock()
_loaded: Optional[ctypes.CDLL] = None


def _candidates() -> Iterator[Union[Path, str]]:
    named = os.environ.get("MIRBAX_TOOL_ENTRIES")
    if named:
        yield Path(named)
    yield Path(library().path).resolve().parent / ENTRIES_LIBRARY
    library_dir, _ = installed_dirs()
    if library_dir is not None:
        yield library_dir / ENTRIES_LIBRARY
    yield ENTRIES_LIBRARY


def _entries() -> ctypes.CDLL:
    global _loaded
    with _lock:
        if _loaded is None:
            tried: List[str] = []
            for candidate in _candidates():
                if isinstance(candidate, Path) and not candidate.exists():
                    tried.append(str(candidate))
                    continue
                try:
                    _loaded = ctypes.CDLL(str(candidate))
                    break
                except OSError as error:
                    tried.append(f"{candidate} ({error})")
            else:
                raise LibraryNotFoundError(f"cannot load {ENTRIES_LIBRARY}; tried: "
                                           + "; ".join(tried))
        return _loaded


def text_of(name: str, *before: Any) -> str:
    """The text C entry ``name`` gives (after the arguments ``before``), grown to fit."""
    entry = getattr(_entries(), name)
    entry.restype = ctypes.c_uint32
    size = ctypes.c_uint32(4096)
    while True:
        buffer = ctypes.create_string_buffer(size.value)
        code = entry(*before, buffer, ctypes.byref(size))
        if code != _INSUFFICIENT_BUFFER:
            break
    if code != 0:
        raise RuntimeError(f"{name}: {code}")
    return buffer.value.decode()


def why_no_boards() -> Tuple[str, bool]:
    """Why no board is found on USB, in the words of ``mirbax list`` ("No boards found."
    and the reason), and whether the system let it look at all."""
    could_look = ctypes.c_int32()
    text = text_of("mirbax_why_no_boards", ctypes.byref(could_look))
    return text, bool(could_look.value)
