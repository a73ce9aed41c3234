"""The digital extensions through the package: masked configuration, latches, debounce,
automap, PWM, SPI and synchronization, checked on the simulated boards' transfer log."""

import math

import pytest

import mirbax
from mirbax.testing import attached

SYNC_BOARD = 0x8001   # custom clocks and debounce, 4 digital bytes, newer firmware
SPI_BOARD = 0x8008    # the digital stream and its SPI port
PLAIN_BOARD = 0x8030  # 2 digital bytes, none of the flags


def write_line(request, value, index, data=b""):
    head = f"C 40 {request:02x} {value:04x} {index:04x} {len(data):04x}"
    return head + (" " + bytes(data).hex() if data else "")


@pytest.mark.parametrize("arguments, record, mirror", [
    ({"data": b"\x01\x02\x03\x04"},  # only data: every data bit applies
     bytes([0, 0]) + b"\xff" * 4 + b"\x01\x02\x03\x04" + b"\xff\x00", b"\x01\x02\x03\x04"),
    ({"outputs": 0x03, "outputs_mask": 0x01, "tristates": 0x01},  # data left alone
     bytes([0x01, 0x03]) + b"\x00" * 4 + b"\xff" * 4 + b"\xff\x01", b"\xff" * 4),
    ({},  # nothing given: defaults, every tristate under control
     bytes([0, 0]) + b"\x00" * 4 + b"\xff" * 4 + b"\xff\x00", b"\xff" * 4),
])
def test_masked_configuration_sends_each_pair_mask_first(attach, arguments, record, mirror):
    simulated, board = attach(SYNC_BOARD)
    board.dio.configure_masked(**arguments)
    assert simulated.log() == [write_line(0x1F, 0, 0, record)]
    # A single-bit write starts from the mirror the configuration left.
    simulated.clear_log()
    board.dio.write_byte(3, mirror[3])
    assert simulated.log() == [write_line(0x10, 0, 0, mirror)]


@pytest.mark.parametrize("call", [
    lambda dio: dio.configure_masked(data=b"\x00\x00"),       # 2 bytes for a 4-byte board
    lambda dio: dio.configure_masked(data_mask=b"\x00" * 5),
    lambda dio: dio.configure_masked(outputs=1 << 256),
])
def test_masked_values_of_the_wrong_size_never_reach_the_library(attach, call):
    simulated, board = attach(SYNC_BOARD)
    with pytest.raises(ValueError):
        call(board.dio)
    assert simulated.log() == []


@pytest.mark.parametrize("call, returned, line", [
    (lambda dio: dio.set_automap(bytes(range(1, 8))), 6,  # the odd last byte is dropped
     write_line(0x3C, 0, 0x81, bytes(range(1, 7)))),
    (lambda dio: dio.add_automap_entry(0x0A0B), None, write_line(0x3C, 0, 0x84, b"\x0b\x0a")),
    (lambda dio: dio.clear_automap(), None, write_line(0x3C, 0, 0x82)),
    (lambda dio: dio.start_pwm(b"\x01\x02\x03\x04"), 4,
     write_line(0x3C, 0, 0x71, b"\x64\x01\x02\x03\x04" + bytes(12) + b"\x02")),
    (lambda dio: dio.set_debounce_table(b"\x07\x07\x07"), None,
     write_line(0x3C, 0, 0x51, b"\x07\x07\x07")),
    (lambda dio: dio.set_latch_divisor(9), None, write_line(0x3C, 0, 0x63, b"\x09")),
    (lambda dio: dio.set_debounce_counts(0x12345), None, write_line(0x18, 0x2345, 0x0100)),
])
def test_tables_and_settings_reach_the_board_packed(attach, call, returned, line):
    simulated, board = attach(SYNC_BOARD)
    assert call(board.dio) == returned
    assert simulated.log() == [line]


@pytest.mark.parametrize("call, code", [
    (lambda dio: dio.set_automap(bytes(65)), 24),
    (lambda dio: dio.start_pwm(bytes(17)), 24),
    (lambda dio: dio.set_debounce_table(bytes(1025)), 24),
    (lambda dio: dio.set_automap_tick_divisor(1), 50),
    (lambda dio: dio.synchronize(1000, 1.0, math.nan, 1.0), 87),
    (lambda dio: dio.synchronize(math.nan, 1.0, 1.0, 1.0), 87),
])
def test_refused_tables_and_timings_send_nothing(attach, call, code):
    simulated, board = attach(SYNC_BOARD)
    with pytest.raises(mirbax.MirbaxError) as caught:
        call(board.dio)
    assert caught.value.code == code
    assert simulated.log() == []


def test_latches_come_split_by_level_and_reading_clears_them(attach):
    simulated, board = attach(SYNC_BOARD)
    simulated.set_digital_inputs(b"\x0f\x00\x00\x00")
    latches = board.dio.latches()
    assert latches.high[0] == 0x0F and latches.low[0] == 0xF0 and latches.none[0] == 0
    assert len(latches.low) == len(latches.high) == len(latches.none) == 4
    simulated.set_digital_inputs(b"\xff\x00\x00\x00")
    assert board.dio.latches().low[0] == 0x00  # nothing low since the last read
    board.dio.reset_latches()
    assert [line[:22] for line in simulated.log()] == ["C c0 14 0000 0000 000c"] * 3


def test_debounced_reads_and_repeated_readings(attach):
    simulated, board = attach(SYNC_BOARD)
    simulated.set_digital_inputs(b"\x01\x02\x03\x04")
    assert board.dio.read_debounce_pairs() == b"\x01\x01\x02\x02\x03\x03\x04\x04"
    assert board.dio.read_repeated(3) == [b"\x01\x02\x03\x04"] * 3
    assert board.dio.read_repeated(0) == []
    assert board.dio.read_debounced() == b"\x01\x02\x03\x04"


@pytest.mark.parametrize("asked, made, value, index", [
    ((1000, 1.0, 2.0, 3.0), (1000, 1.0, 2.0, 3.0), 0x0303, 0x0906),
    ((5000, 0.5, 2.0, 3.0), (3000, 2.0 / 3, 2.0, 3.0), 0x0201, 0x0906),
    ((7, 1.0, 2.0, 3.0), (0, 0, 0, 0), 0, 0),  # below the lowest rate: off
])
def test_synchronization_reports_what_the_board_makes(attach, asked, made, value, index):
    simulated, board = attach(SYNC_BOARD)
    timing = board.dio.synchronize(*asked)
    assert timing == pytest.approx(made)
    assert isinstance(timing, mirbax.SyncTiming)
    assert simulated.log() == [write_line(0xC4, value, index)]


def test_spi_writes_and_reads_a_register_of_a_device(attach):
    simulated, board = attach(SPI_BOARD)
    board.dio.spi_write(2, 0x10, 0x5A)
    assert board.dio.spi_read(2, 0x10) == 0x5A
    assert simulated.log() == [write_line(0xC0, 0x5A, 0x0210), "C c0 c1 0000 0210 0001 5a"]
    with pytest.raises(ValueError):
        board.dio.spi_write(256, 0, 0)


@pytest.mark.parametrize("call, error", [
    (lambda dio: dio.clear_automap(), mirbax.NotSupportedError),
    (lambda dio: dio.latches(), mirbax.NotSupportedError),
    (lambda dio: dio.synchronize(1000, 1, 1, 1), mirbax.FeatureMissingError),
    (lambda dio: dio.set_debounce_counts(1), mirbax.FeatureMissingError),
    (lambda dio: dio.spi_read(1, 2), mirbax.FeatureMissingError),
])
def test_older_firmware_and_missing_features_are_refused(bus, call, error):
    # The firmware generation is learnt when the board is opened: set it before.
    with attached(PLAIN_BOARD, pacing=0, options={"firmware20": 0}) as plain:
        plain.sim.clear_log()
        with pytest.raises(error):
            call(plain.board.dio)
        assert all(line.startswith("C c0 a3 8") for line in plain.sim.log())  # probes only
