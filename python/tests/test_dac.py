"""Analog output through the package, on simulated boards."""

import numpy as np
import pytest

import mirbax
from conftest import placeholders

pytestmark = pytest.mark.skipif("DACDirect" in placeholders(),
                                reason="the analog-output family is not built yet")

IMMEDIATE = 0x8140  # 16 analog inputs and 4 immediate DACs
FIFO = 0x4001       # 8 DACs fed by a waveform FIFO


@pytest.mark.parametrize("pid, immediate, waveform", [
    (IMMEDIATE, True, False), (FIFO, True, True), (0x8040, False, False)])
def test_capabilities_tell_the_kinds_of_dac(attach, pid, immediate, waveform):
    simulated, board = attach(pid)
    assert board.info.capabilities.dac_immediate is immediate
    assert board.info.capabilities.dac_waveform is waveform
    assert simulated.log() == []


def test_immediate_writes_reach_the_outputs(attach):
    simulated, board = attach(IMMEDIATE)
    board.dac.write(2, 0x1234)
    board.dac.write_many({0: 100, 3: 65535})
    assert [simulated.dac_output(channel) for channel in range(4)] == [100, 0, 0x1234, 65535]


@pytest.mark.parametrize("call", [lambda dac: dac.write(4, 1), lambda dac: dac.write_many({4: 1})])
def test_a_channel_beyond_the_board_gives_487_and_sends_nothing(attach, call):
    simulated, board = attach(IMMEDIATE)
    with pytest.raises(mirbax.InvalidAddressError) as caught:
        call(board.dac)
    assert caught.value.code == 487
    assert simulated.log() == []


def test_a_board_without_dacs_lacks_the_feature(attach):
    _simulated, board = attach(0x8040)
    with pytest.raises(mirbax.FeatureMissingError):
        board.dac.write(0, 1)


def test_counts_outside_16_bits_never_reach_the_library(attach):
    simulated, board = attach(IMMEDIATE)
    for call in (lambda: board.dac.write(0, 65536), lambda: board.dac.play([1, -1], 1000.0)):
        with pytest.raises(ValueError):
            call()
    assert simulated.log() == []


def bulk_out_sizes(log):
    return [int(line.split()[2], 16) for line in log if line.startswith("B 02 ")]


def test_play_loads_the_waveform_in_blocks_and_reports_the_rate(attach):
    simulated, board = attach(FIFO)
    rate = board.dac.play(np.arange(20_000) % 4096, 100_000.0)
    assert rate == 100_000.0  # divisor 120 of the 12 MHz clock
    assert bulk_out_sizes(simulated.log()) == [31744, 8256]


def test_a_waveform_output_queues_frames_and_closes(attach):
    simulated, board = attach(FIFO)
    with board.dac.open_output(100_000.0) as output:
        assert output.rate == 100_000.0
        output.write(np.zeros((5000, 2), dtype=np.uint16))
        output.start()
    assert output.closed
    assert sum(bulk_out_sizes(simulated.log())) >= 5000 * 2 * 2
    with pytest.raises(mirbax.NoBoardError):  # nothing open any more
        output.start()


@pytest.mark.parametrize("counts, sent", [
    ([0x1234, 0xFFFF, 0x0000, 0x0801], "3412ffff00000108"),
    ([1, 2], "0100020000000000"),  # DACs past the counts given get 0
])
def test_dacs_and_digital_bytes_go_in_one_request(attach, counts, sent):
    simulated, board = attach(IMMEDIATE)
    board.dac.write_with_digital(counts, b"\xa1\xb2")
    assert simulated.log() == [f"C 40 8c 0000 0000 000c 02a1b208{sent}"]


@pytest.mark.parametrize("pid, call, error", [
    (IMMEDIATE, lambda dac: dac.write_with_digital([1] * 4, b"\x00"), ValueError),
    (IMMEDIATE, lambda dac: dac.write_with_digital([1] * 17, b"\x00\x00"), ValueError),
    (IMMEDIATE, lambda dac: dac.write_with_digital([65536], b"\x00\x00"), ValueError),
    (0x8001, lambda dac: dac.write_with_digital([1], bytes(4)), mirbax.FeatureMissingError),
    (0x800C, lambda dac: dac.write_with_digital([1], bytes(4)), mirbax.FeatureMissingError),
])
def test_combined_writes_that_cannot_go_send_nothing(attach, pid, call, error):
    simulated, board = attach(pid)
    with pytest.raises(error):
        call(board.dac)
    assert simulated.log() == []


@pytest.mark.parametrize("call", [lambda output: output.status(), lambda output: output.abort()])
def test_status_and_abort_of_a_waveform_are_not_supported(attach, call):
    _simulated, board = attach(FIFO)
    with board.dac.open_output(1000.0) as output:
        with pytest.raises(mirbax.NotSupportedError):
            call(output)


def test_a_waveform_output_is_closed_when_its_block_raises(attach):
    simulated, board = attach(FIFO)
    with pytest.raises(ZeroDivisionError):
        with board.dac.open_output(100_000.0, channels=2) as output:
            output.write(np.zeros((100, 2), dtype=np.uint16))
            1 / 0
    assert output.closed
    assert simulated.dac_fifo()[-1].word & 0x8000  # the end mark went out with the close
    with board.dac.open_output(100_000.0):  # the board is free for the next one
        pass
