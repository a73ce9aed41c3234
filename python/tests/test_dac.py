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


@pytest.mark.parametrize("waveform, played", [
    ([10, 20, 30], [(0, 10), (0, 20), (0, 30)]),  # one channel: every count a point
    ([[1, 2], [3, 4], [5, 6]], [(0, 1), (1, 2), (0, 3), (1, 4), (0, 5), (1, 6)]),
    ([[4095, 0, 7]], [(0, 4095), (1, 0), (2, 7)]),
])
def test_play_gives_each_point_its_channels(attach, waveform, played):
    simulated, board = attach(FIFO)
    board.dac.play(waveform, 100_000.0)
    assert [(channel, counts) for _t, channel, counts in simulated.dac_waveform()] == played
    words = [entry.word for entry in simulated.dac_fifo()]
    channels = np.asarray(waveform).reshape(len(waveform), -1).shape[1]
    ends = [(i + 1) % channels == 0 for i in range(len(words))]
    assert [bool(word & 0x2000) for word in words] == ends  # bit 13 ends each point
    assert [word >> 14 for word in words] == [0] * (len(words) - 1) + [3]  # frame and waveform end


@pytest.mark.parametrize("waveform, message", [
    ([0, 4096], r"0 to 4095 \(the DAC's 12 bits\): 4096 at point 1, channel 0"),
    ([60000] * 3, r"0 to 4095 .*: 60000 at point 0, channel 0, and 2 more"),
    ([[-1, 5]], r"0 to 4095"),
    (np.zeros((4, 9), dtype=int), r"1 to 8 channels, not 9"),
    ([], r"at least one point"),
    ([0.5], r"integer counts"),
])
def test_waveforms_the_dacs_cannot_play_are_refused_and_nothing_is_sent(attach, waveform, message):
    simulated, board = attach(FIFO)
    with pytest.raises(ValueError, match=message):
        board.dac.play(waveform, 100_000.0)
    assert simulated.log() == []


def test_frames_beyond_12_bits_are_refused_on_a_waveform_board(attach):
    simulated, board = attach(FIFO)
    with board.dac.open_output(100_000.0) as output:
        with pytest.raises(ValueError, match="0 to 4095"):
            output.write([100, 5000])
        output.write([0x1FFF], raw=True)  # raw words go as they are
    assert [entry.word for entry in simulated.dac_fifo()] == [0x1FFF | 0x8000]  # and the end mark


@pytest.mark.parametrize("pid, rate, words", [
    (FIFO, 100.0, "rate 100 points/s is beyond what the output clock makes: 183.108 to 6e+06 "
                  "points/s"),
    (FIFO, 7e6, "rate 7e+06 points/s is beyond what the output clock makes: 183.108 to 6e+06 "
                "points/s"),
    (FIFO, 0.001, "183.108 to 6e+06 points/s"),
    # Fed through the digital stream: its oscillator's range, as `mirbax dac play` says.
    (0x800C, 100.0, "rate 100 points/s is beyond what the output clock makes: 1039 to 4e+07 "
                    "points/s"),
])
def test_output_rates_the_clock_cannot_make_are_refused_in_the_tools_words(attach, pid, rate,
                                                                            words):
    simulated, board = attach(pid)
    for call in (lambda: board.dac.play([1, 2], rate), lambda: board.dac.open_output(rate)):
        with pytest.raises(ValueError) as refusal:
            call()
        assert words in str(refusal.value)
    assert simulated.log() == []


def test_an_output_rate_made_only_approximately_warns(attach):
    _simulated, board = attach(FIFO)
    with pytest.warns(mirbax.ApproximateRateWarning, match="2400000"):
        assert board.dac.play([1, 2], 2.5e6) == 2.4e6  # divisor 5 of 12 MHz
