"""MIRBAX for Python: the USB data-acquisition boards from Python, over the C library.

    import mirbax
    mirbax.load(sim=True)              # or mirbax.load() for real boards
    for info in mirbax.devices():
        print(info)
    with mirbax.open() as board:
        print(board.adc.scan_volts())
        t, volts = board.acquire(rate=1000, seconds=1.0, channels=range(4))

Every failing library call raises :class:`MirbaxError` (or a subclass)
carrying the result code, its text and the C function's name.  The package
is pure Python (ctypes and numpy); see docs/python.md.
"""

from . import errors
from ._version import __version__
from ._library import Library, LibraryNotFoundError, library, load
from ._rates import ApproximateRateWarning
from ._scans import Scans
from ._recordings import Recording, read
from ._recording_errors import RecordingError
from .adc import AdcConfig, FastScan, counts_to_volts
from .board import Board, open  # noqa: A004 - mirbax.open() is the package's verb
from ._devices import (FIRST, LOAD_AND_ONLY, NONE, ONLY, Capabilities, DeviceInfo,
                      clear_devices, close_device, device_info, devices, find_by_eeprom,
                      find_by_serial, product_name, serial_number, reload_links, resolve,
                      unique_id)
from .dio import Latches, SyncTiming
from .dio_stream import DigitalStream
from .volts_stream import VoltsStream
from .errors import (BusyError, DeviceRemovedError, FeatureMissingError, InvalidAddressError,
                     InvalidArgumentError, MirbaxError, MirbaxTimeoutError, NoBoardError,
                     NotSupportedError, SamplesLostError, result_text)

__all__ = [
    "AdcConfig", "ApproximateRateWarning", "Board", "BusyError", "Capabilities", "DeviceInfo", "DeviceRemovedError",
    "DigitalStream", "FIRST", "FastScan", "FeatureMissingError", "InvalidAddressError",
    "InvalidArgumentError", "LOAD_AND_ONLY", "Latches", "Library", "LibraryNotFoundError",
    "MirbaxError", "MirbaxTimeoutError", "NONE", "NoBoardError", "NotSupportedError", "ONLY",
    "Recording", "RecordingError", "SamplesLostError", "Scans", "SyncTiming", "VoltsStream", "clear_devices", "close_device",
    "counts_to_volts", "device_info", "devices", "errors", "find_by_eeprom", "find_by_serial", "library", "load",
    "open", "product_name", "read", "reload_links", "resolve", "result_text", "serial_number",
    "unique_id", "__version__",
]
