"""The ADC configuration block as a value: its bytes and the fields read from them."""

from __future__ import annotations

from typing import Sequence, Union

from ._values import BytesLike, u8


class AdcConfig:
    """A copy of the board's ADC configuration block.

    The bulk form has 20 or 21 bytes (16 range bytes, calibration mode, start
    mode, scan limits, oversample and, in 21 bytes, the high nibbles of the
    scan limits); the DIO-stream form has 2 range bytes.  Change the fields and
    give it back with :meth:`AnalogInput.set_config`.
    """

    def __init__(self, raw: BytesLike) -> None:
        self.raw = bytearray(bytes(raw))

    def __len__(self) -> int:
        return len(self.raw)

    def __bytes__(self) -> bytes:
        return bytes(self.raw)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, AdcConfig) and self.raw == other.raw

    __hash__ = None  # type: ignore[assignment]  # mutable

    def __repr__(self) -> str:
        return f"AdcConfig({bytes(self.raw).hex(' ')})"

    def copy(self) -> AdcConfig:
        return AdcConfig(self.raw)

    @property
    def is_bulk_form(self) -> bool:
        return len(self.raw) >= 20

    @property
    def range_bytes(self) -> list[int]:
        return list(self.raw[:16] if self.is_bulk_form else self.raw)

    def set_range_bytes(self, codes: Union[int, Sequence[int]]) -> None:
        """Range byte of every range group: one code for all, or one per group."""
        groups = len(self.range_bytes)
        values = [codes] * groups if isinstance(codes, int) else list(codes)
        if len(values) != groups:
            raise ValueError(f"the block has {groups} range groups, not {len(values)}")
        self.raw[:groups] = bytes(u8(value, "range code") for value in values)

    def _require_bulk(self) -> None:
        if not self.is_bulk_form:
            raise AttributeError("the 2-byte configuration block holds range bytes only")

    @property
    def cal_mode(self) -> int:
        self._require_bulk()
        return self.raw[16]

    @cal_mode.setter
    def cal_mode(self, value: int) -> None:
        self._require_bulk()
        self.raw[16] = u8(value, "cal_mode")

    @property
    def trigger_mode(self) -> int:
        self._require_bulk()
        return self.raw[17]

    @trigger_mode.setter
    def trigger_mode(self, value: int) -> None:
        self._require_bulk()
        self.raw[17] = u8(value, "trigger_mode")

    @property
    def oversample(self) -> int:
        self._require_bulk()
        return self.raw[19]

    @oversample.setter
    def oversample(self, value: int) -> None:
        self._require_bulk()
        self.raw[19] = u8(value, "oversample")

    @property
    def start_channel(self) -> int:
        if not self.is_bulk_form:
            return 0
        high = (self.raw[20] & 0x0F) << 4 if len(self.raw) > 20 else 0
        return (self.raw[18] & 0x0F) | high

    @property
    def end_channel(self) -> int:
        if not self.is_bulk_form:
            return len(self.raw) - 1
        high = self.raw[20] & 0xF0 if len(self.raw) > 20 else 0
        return (self.raw[18] >> 4) | high

    def set_scan_limits(self, start: int, end: int) -> None:
        self._require_bulk()
        start, end = u8(start, "start"), u8(end, "end")
        if len(self.raw) > 20:
            self.raw[18] = (start & 0x0F) | ((end & 0x0F) << 4)
            self.raw[20] = (start >> 4) | (end & 0xF0)
        elif start > 15 or end > 15:
            raise ValueError("the 20-byte block holds channels 0 to 15 only")
        else:
            self.raw[18] = start | (end << 4)

    def range_byte_of(self, channel: int, range_shift: int) -> int:
        """The range byte that serves an input channel (group channel >> range_shift)."""
        return self.raw[channel >> range_shift]
