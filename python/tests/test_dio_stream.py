"""The digital stream through the package, on the simulated streaming board."""

import numpy as np
import pytest

import mirbax

STREAM_BOARD = 0x8008  # digital stream, no DAC
BLOCK_WORDS = 31744    # the library's streaming block after an open


def test_written_words_reach_the_board_at_the_clock_set(attach):
    simulated, board = attach(STREAM_BOARD)
    words = np.arange(1000, dtype=np.uint16) * 7
    with board.dio.stream("write", 1_000_000) as stream:
        assert stream.write_hz == pytest.approx(1_000_432.01, abs=0.01)  # what the oscillator makes
        assert stream.read_hz == 0.0
        assert stream.write(words) == 1000
        assert stream.write([]) == 0
    assert simulated.digital_stream_words().tolist() == words.tolist()
    state = simulated.digital_stream_state()
    assert (state.direction, state.read_clock_off, state.write_clock_off) == ("write", True, False)
    assert state.write_hz == pytest.approx(stream.write_hz)
    assert stream.closed


def test_a_read_takes_queued_words_then_the_running_count(attach):
    simulated, board = attach(STREAM_BOARD)
    with board.dio.stream("read", 40e6) as stream:
        simulated.write_bulk_in(0x86, np.array([0xAAAA, 0xBBBB], dtype="<u2").tobytes())
        assert stream.read(2).tolist() == [0xAAAA, 0xBBBB]
        blocks = list(stream.blocks(BLOCK_WORDS + 3, count=2))
    counted = np.concatenate(blocks)
    assert counted.tolist() == list(range(2 * (BLOCK_WORDS + 3)))
    assert simulated.digital_stream_state().direction == "read"


def test_a_short_transfer_raises_with_the_bytes_moved(attach):
    simulated, board = attach(STREAM_BOARD)
    simulated.set_option("stream_out_limit", 1000)  # the board takes 1000 bytes a transfer
    with board.dio.stream("write", 40e6) as stream:
        with pytest.raises(mirbax.MirbaxError) as caught:
            stream.write(np.zeros(BLOCK_WORDS + 1, dtype=np.uint16))
        assert (caught.value.code, caught.value.transferred) == (38, 1000)
        assert stream.write(np.zeros(600, dtype=np.uint16)) == 500  # a short last piece


@pytest.mark.parametrize("direction, call", [
    ("read", lambda stream: stream.write([1])),
    ("write", lambda stream: stream.read(1)),
])
def test_a_stream_moves_words_in_its_own_direction_only(attach, direction, call):
    simulated, board = attach(STREAM_BOARD)
    with board.dio.stream(direction, 40e6) as stream:
        simulated.clear_log()
        with pytest.raises(RuntimeError):
            call(stream)
        assert simulated.log() == []


def test_one_stream_at_a_time_and_the_clock_can_change(attach):
    simulated, board = attach(STREAM_BOARD)
    with board.dio.stream("write", 1e6) as stream:
        with pytest.raises(mirbax.BusyError):
            board.dio.stream("read", 1e6)
        assert stream.set_clock(2e6) == pytest.approx(simulated.digital_stream_state().write_hz)
    with pytest.raises(ValueError):
        board.dio.stream("sideways", 1e6)


def test_a_board_without_a_digital_stream_lacks_the_feature(attach):
    simulated, board = attach(0x8040)
    with pytest.raises(mirbax.FeatureMissingError):
        board.dio.stream("read", 1e6)
    assert simulated.log() == []
    assert board.info.capabilities.dio_stream is False


def test_stream_clocks_alone_and_rates_that_are_no_numbers(attach):
    simulated, board = attach(STREAM_BOARD)
    read, write = board.dio.set_stream_clocks(0, 1_000_000)
    assert (read, write) == (0.0, pytest.approx(1_000_432.01, abs=0.01))
    simulated.clear_log()
    with pytest.raises(ValueError):
        board.dio.set_stream_clocks(float("nan"), 1e6)
    assert simulated.log() == []
