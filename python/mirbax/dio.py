"""Digital I/O: configuration, immediate reads and writes, the newer firmware's
extensions (latches, debounce, automap, PWM), SPI, synchronization and the
digital stream.

Line i lives in byte i // 8, bit i % 8.  Byte data is passed and returned as
``bytes`` of the board's digital byte count; direction and tristate masks as
integers (bit g set: group g, as the board numbers its control bits).
"""

from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING, List, Literal, NamedTuple, Optional, SupportsFloat, \
    SupportsIndex

from ._values import BytesLike, byte_buffer, byte_string, exact_bytes, finite, mask_bytes, u8, \
    u16, u32
from .dio_stream import DigitalStream

if TYPE_CHECKING:
    from ._board_protocol import BoardLike

# Room for the direction and tristate masks: the library reads and writes as
# many bytes as the board has control bits (a handful); the rest stays zero.
_MASK_ROOM = 32

# Size limits of the tables of the newer firmware (bytes).
DEBOUNCE_TABLE_MAX = 1024
AUTOMAP_TABLE_MAX = 64  # 32 entries of 2 bytes
PWM_TABLE_MAX = 16      # 8 entries of 2 bytes


class Latches(NamedTuple):
    """The input latches of every digital byte: lines that saw a low level, a high level,
    and neither, since the last read (the read clears them)."""

    low: bytes
    high: bytes
    none: bytes


class SyncTiming(NamedTuple):
    """What the synchronization function set: the base rate (0 when off) and the
    durations A, B and C in ms, each as the board makes it."""

    base_hz: float
    a_ms: float
    b_ms: float
    c_ms: float


class DigitalIO:
    """The digital lines of a board (``board.dio``)."""

    def __init__(self, board: BoardLike) -> None:
        self._board = board

    @property
    def byte_count(self) -> int:
        """Digital bytes of the board (8 lines each)."""
        return self._board.info.dio_bytes

    @property
    def line_count(self) -> int:
        return 8 * self.byte_count

    def _data(self, data: BytesLike, name: str = "data") -> ctypes.Array[ctypes.c_uint8]:
        return exact_bytes(data, self.byte_count, name)

    # ---- configuration -------------------------------------------------------

    def configure(self, outputs: int, data: BytesLike, tristate: bool = False) -> None:
        """Set the direction mask and the initial output data (``DIO_Configure``).

        ``tristate`` true floats every line (the board's tristate flag).
        """
        self._board.call("DIO_Configure", 1 if tristate else 0,
                         mask_bytes(outputs, _MASK_ROOM, "outputs"), self._data(data))

    def configure_ex(self, outputs: int, data: BytesLike, tristates: int) -> None:
        """Set direction mask, output data and tristate mask (``DIO_ConfigureEx``)."""
        self._board.call("DIO_ConfigureEx", mask_bytes(outputs, _MASK_ROOM, "outputs"),
                         self._data(data), mask_bytes(tristates, _MASK_ROOM, "tristates"))

    def configure_masked(self, *, outputs: Optional[int] = None,
                         outputs_mask: Optional[int] = None, data: Optional[BytesLike] = None,
                         data_mask: Optional[BytesLike] = None, tristates: Optional[int] = None,
                         tristates_mask: Optional[int] = None) -> None:
        """Change only the masked parts of the set-up (``DIO_ConfigureMasked``).

        Each value comes with a mask whose set bits say which of its bits
        apply.  A value given without its mask applies whole; a mask given
        without its value applies the library's defaults (directions: input,
        data: 1, tristates: 0); neither leaves directions and data alone and
        puts every line's tristate under control.  Directions and tristates
        are integer masks as in :meth:`configure_ex`; data and data_mask are
        the board's byte count of bytes.
        """

        def group_mask(value: Optional[int], name: str) -> Optional[ctypes.Array[ctypes.c_uint8]]:
            return None if value is None else mask_bytes(value, _MASK_ROOM, name)

        def data_bytes(value: Optional[BytesLike],
                       name: str) -> Optional[ctypes.Array[ctypes.c_uint8]]:
            return None if value is None else self._data(value, name)

        self._board.call("DIO_ConfigureMasked", group_mask(outputs, "outputs"),
                         group_mask(outputs_mask, "outputs_mask"), data_bytes(data, "data"),
                         data_bytes(data_mask, "data_mask"), group_mask(tristates, "tristates"),
                         group_mask(tristates_mask, "tristates_mask"))

    def configuration(self) -> tuple[int, int]:
        """(direction mask, tristate mask) as the board reports them."""
        outputs = (ctypes.c_uint8 * _MASK_ROOM)()
        tristates = (ctypes.c_uint8 * _MASK_ROOM)()
        self._board.call("DIO_ConfigurationQuery", outputs, tristates)
        return int.from_bytes(bytes(outputs), "little"), int.from_bytes(bytes(tristates), "little")

    # ---- immediate reads and writes -------------------------------------------

    def write_bit(self, line: int, value: bool) -> None:
        """Set (true) or clear (false) one output line."""
        self._board.call("DIO_Write1", u32(line, "line"), 1 if value else 0)

    def write_byte(self, byte_index: int, value: int) -> None:
        self._board.call("DIO_Write8", u32(byte_index, "byte_index"), u8(value, "value"))

    def write_all(self, data: BytesLike) -> None:
        """Write every output byte (``data``: the board's byte count of bytes)."""
        self._board.call("DIO_WriteAll", self._data(data))

    def read_bit(self, line: int) -> bool:
        """The level of one line, True or False."""
        value = ctypes.c_uint8()
        self._board.call("DIO_Read1", u32(line, "line"), ctypes.byref(value))
        return bool(value.value)

    def read_byte(self, byte_index: int) -> int:
        value = ctypes.c_uint8()
        self._board.call("DIO_Read8", u32(byte_index, "byte_index"), ctypes.byref(value))
        return value.value

    def read_all(self) -> bytes:
        """Every digital byte of the board, as ``bytes``."""
        data = (ctypes.c_uint8 * max(self.byte_count, 1))()
        self._board.call("DIO_ReadAll", data)
        return bytes(data)[:self.byte_count]

    def read_lines(self) -> List[bool]:
        """Every line's level, as a list of booleans (line 0 first)."""
        data = self.read_all()
        return [bool(data[line // 8] >> (line % 8) & 1) for line in range(8 * len(data))]

    def read_repeated(self, readings: SupportsIndex) -> List[bytes]:
        """``readings`` successive readings of every digital byte in one call
        (``DIO_CSA_ReadAllString``); fewer when the board answers short."""
        count = u32(readings, "readings")
        room = count * self.byte_count
        buffer = (ctypes.c_uint8 * max(room, 1))()
        size = ctypes.c_uint32(room)
        self._board.call("DIO_CSA_ReadAllString", buffer, ctypes.byref(size))
        data = bytes(buffer)[:size.value]
        step = max(self.byte_count, 1)
        return [data[start:start + step] for start in range(0, len(data), step)]

    # ---- latches, debounce, automap and PWM (newer firmware) ------------------

    def latches(self) -> Latches:
        """Read (and clear) the input latches of every digital byte."""
        room = max(self.byte_count, 1)
        low, high, none = ((ctypes.c_uint8 * room)() for _ in range(3))
        size = ctypes.c_uint32(self.byte_count)
        self._board.call("DIO_Latch_Read", low, high, none, ctypes.byref(size))
        count = min(size.value, self.byte_count)
        return Latches(bytes(low)[:count], bytes(high)[:count], bytes(none)[:count])

    def reset_latches(self) -> None:
        """Clear the input latches (a read whose answer is dropped)."""
        self._board.call("DIO_Latch_Reset")

    def set_latch_divisor(self, divisor: int) -> None:
        value = ctypes.c_uint8(u8(divisor, "divisor"))
        self._board.call("DIO_Latch_SetDivisor", ctypes.byref(value))

    def set_debounce_table(self, table: BytesLike) -> None:
        """The board's debounce table, in its own format (at most 1024 bytes)."""
        raw = byte_string(table, "table")
        size = ctypes.c_uint32(len(raw))
        self._board.call("DIO_Deb_SetConfig", byte_buffer(raw), ctypes.byref(size))

    def read_debounced(self) -> bytes:
        """Every digital byte as the debounce filter sees it."""
        data = (ctypes.c_uint8 * max(self.byte_count, 1))()
        self._board.call("DIO_Deb_ReadAll", data)
        return bytes(data)[:self.byte_count]

    def _entry_table(self, function: str, table: BytesLike) -> int:
        raw = byte_string(table, "table")
        size = ctypes.c_uint32(len(raw))
        self._board.call(function, byte_buffer(raw), ctypes.byref(size))
        return size.value

    def set_automap(self, table: BytesLike) -> int:
        """The automap table (2-byte entries, at most 64 bytes); returns the bytes taken
        (an odd last byte is dropped)."""
        return self._entry_table("DIO_Automap_SetTable", table)

    def add_automap_entry(self, entry: int) -> None:
        """Append one 16-bit entry to the automap table."""
        value = ctypes.c_uint16(u16(entry, "entry"))
        self._board.call("DIO_Automap_AddEntry", ctypes.byref(value))

    def clear_automap(self) -> None:
        self._board.call("DIO_Automap_ClearTable")

    def set_automap_tick_divisor(self, divisor: int) -> None:
        """Boards set their automap tick themselves: this raises NotSupportedError (50)."""
        value = ctypes.c_uint8(u8(divisor, "divisor"))
        self._board.call("DIO_Automap_SetTickDivisor", ctypes.byref(value))

    def start_pwm(self, table: BytesLike) -> int:
        """Start pulse-width modulated outputs from a table of 2-byte entries (at most 16
        bytes); returns the bytes taken (an odd last byte is dropped)."""
        return self._entry_table("DIO_PWM_Start", table)

    # ---- boards with custom clocks and per-line debounce ---------------------

    def synchronize(self, base_hz: SupportsFloat, a_ms: SupportsFloat, b_ms: SupportsFloat,
                    c_ms: SupportsFloat) -> SyncTiming:
        """Program the synchronization function; returns the rate and durations the
        board makes (a rate below about 11.7 Hz turns it off: all zeros)."""
        values = [ctypes.c_double(float(value)) for value in (base_hz, a_ms, b_ms, c_ms)]
        self._board.call("DIO_CSA_DoSync", *(ctypes.byref(value) for value in values))
        return SyncTiming(*(value.value for value in values))

    def set_debounce_counts(self, counts: int) -> None:
        """The debounce time of every line, in the board's counts."""
        self._board.call("DIO_CSA_DebounceSet", u32(counts, "counts"))

    def read_debounce_pairs(self) -> bytes:
        """Two bytes per digital byte, as the debounce read reports them."""
        data = (ctypes.c_uint8 * max(2 * self.byte_count, 1))()
        self._board.call("DIO_CSA_DebounceReadAll", data)
        return bytes(data)[:2 * self.byte_count]

    # ---- SPI (streaming boards) ----------------------------------------------

    def spi_write(self, address: int, register: int, value: int) -> None:
        self._board.call("DIO_SPI_Write", u8(address, "address"), u8(register, "register"),
                         u8(value, "value"))

    def spi_read(self, address: int, register: int) -> int:
        value = ctypes.c_uint8()
        self._board.call("DIO_SPI_Read", u8(address, "address"), u8(register, "register"),
                         ctypes.byref(value))
        return value.value

    # ---- the digital stream --------------------------------------------------

    def set_stream_clocks(self, read_hz: SupportsFloat,
                          write_hz: SupportsFloat) -> tuple[float, float]:
        """Set both clocks of the digital stream (0 turns one off); returns the rates made."""
        read = ctypes.c_double(finite(read_hz, "read_hz"))
        write = ctypes.c_double(finite(write_hz, "write_hz"))
        self._board.call("DIO_StreamSetClocks", ctypes.byref(read), ctypes.byref(write))
        return read.value, write.value

    def stream(self, direction: Literal["read", "write"], hz: SupportsFloat) -> DigitalStream:
        """Open the digital stream for reading or writing 16-bit words at ``hz``.

        The clock of that direction is set to ``hz`` and the other one is
        turned off.  Use the :class:`DigitalStream` in a ``with`` block (or
        call its ``close``): the stream is closed whatever happens inside.
        """
        if direction not in ("read", "write"):
            raise ValueError("direction must be 'read' or 'write'")
        return self._board.track(DigitalStream(self._board, direction == "read", hz))
