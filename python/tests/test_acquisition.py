"""Scans in volts with their times (board.acquire, board.stream), on paced simulated boards.

The simulated inputs follow generators evaluated at the tick of the clock
that started each scan, so a scan's volts tell the time it was taken: the
timestamps are checked against the signals, not against themselves.
"""

import gc
import threading
import time

import numpy as np
import pytest

import mirbax
from mirbax import adc
from mirbax.testing import attached

pytestmark = pytest.mark.usefixtures("bus")  # the library loaded, a clean bus


def expected_volts(counts, range_code):
    return mirbax.counts_to_volts(np.clip(np.round(counts), 0, 65535), range_code)


@pytest.mark.parametrize("range_code, counts", [
    (adc.RANGE_PM10V, [49152, 0, 65535]),
    (adc.RANGE_0_10V, [32768, 100, 65000]),
    (adc.RANGE_PM2V, [16384, 32768, 40000]),
    (adc.RANGE_0_1V, [1, 65535, 30000]),
])
def test_constant_inputs_give_their_volts_in_every_scan(sim_board, range_code, counts):
    for channel, value in enumerate(counts, start=5):
        sim_board.sim.set_analog_signal(channel, "constant", offset=value)
    scans = sim_board.board.acquire(rate=2000, scans=40, channels=range(5, 8), ranges=range_code)
    assert scans.channels == range(5, 8) and scans.rate == 2000
    assert scans.volts.shape == (40, 3)
    assert (scans.volts == expected_volts(counts, range_code)).all()
    assert scans.t.tolist() == (np.arange(40) / 2000).tolist()
    assert scans.channel(6).tolist() == [scans.volts[0, 1]] * 40


def test_a_scan_is_timed_by_the_clock_that_started_it(sim_board):
    sim_board.sim.set_analog_signal(0, "sine", amplitude=20000, frequency=5)
    sim_board.sim.set_analog_signal(1, "ramp", amplitude=30000, frequency=2, phase=90)
    t, volts = sim_board.board.acquire(rate=1000, seconds=0.3, channels=[0, 1],
                                       ranges=adc.RANGE_PM10V)
    assert t.size == 300
    sine = expected_volts(32768 + 20000 * np.sin(2 * np.pi * 5 * t), adc.RANGE_PM10V)
    assert np.abs(volts[:, 0] - sine).max() <= 20 / 65536  # one count
    # One scan late would be off by 2 pi 5 / 1000 of the amplitude: 628 counts.
    late = expected_volts(32768 + 20000 * np.sin(2 * np.pi * 5 * (t + 0.001)), adc.RANGE_PM10V)
    assert np.abs(volts[:, 0] - late).max() > 0.1


def test_the_rate_made_decides_the_times_and_the_count(sim_board):
    sim_board.sim.set_analog_signal(0, "constant", offset=40000)
    scans = sim_board.board.acquire(rate=7000, seconds=0.05, channels=range(1))
    assert scans.rate == pytest.approx(7002.80, abs=0.01)  # what the counter divisors make
    assert len(scans) == round(0.05 * scans.rate)
    assert scans.t[-1] == pytest.approx((len(scans) - 1) / scans.rate)


def test_a_stream_for_seconds_ends_after_as_many_scans_as_acquire_gives(sim_board):
    sim_board.sim.set_analog_signal(0, "constant", offset=40000)
    with sim_board.board.stream(rate=7000, seconds=0.05, channels=range(1)) as stream:
        blocks = list(stream)
    got = sum(len(block) for block in blocks)
    assert stream.plan.scans == got == round(0.05 * stream.plan.rate_made)
    assert stream.closed


# Below 2560 samples per second the oversample is raised so that a USB packet (256
# samples) fills within 100 ms: 500 scans of 6 conversions a second.
@pytest.mark.parametrize("rate, oversample_used", [(1000, 3), (500, 5)])
def test_oversampled_channels_give_the_mean_of_their_conversions(sim_board, rate,
                                                                 oversample_used):
    sim_board.sim.set_analog_signal(2, "constant", offset=50000)
    sim_board.board.adc.set_oversample(3)
    before = sim_board.board.adc.config()
    with sim_board.board.stream(rate=rate, scans=10, channels=range(2, 3),
                                ranges=adc.RANGE_PM5V) as stream:
        running = sim_board.board.adc.config()  # what the run set
        scans = stream.read(10)
    assert (running.start_channel, running.end_channel, running.oversample) == (
        2, 2, oversample_used)
    assert running.trigger_mode & 0x05 == 0x05  # the counters start whole scans
    assert scans.volts.shape == (10, 1)
    assert (scans.volts == expected_volts([50000], adc.RANGE_PM5V)).all()
    assert sim_board.board.adc.config() == before  # given back after the run


def test_blocks_of_a_long_run_follow_each_other(sim_board):
    sim_board.sim.set_analog_signal(3, "sine", amplitude=25000, frequency=3)
    with sim_board.board.stream(rate=2000, channels=range(3, 4), block_scans=150,
                                scans=500) as stream:
        blocks = list(stream)
    assert [(block.first, len(block)) for block in blocks] == [
        (0, 150), (150, 150), (300, 150), (450, 50)]
    t = np.concatenate([block.t for block in blocks])
    volts = np.concatenate([block.volts for block in blocks])
    assert t.tolist() == (np.arange(500) / 2000).tolist()
    sine = expected_volts(32768 + 25000 * np.sin(2 * np.pi * 3 * t), adc.RANGE_0_10V)
    assert np.abs(volts[:, 0] - sine).max() <= 10 / 65536
    assert stream.closed and stream.scans_read == 500


def test_a_loop_over_a_stream_ends_the_acquisition_when_it_stops(sim_board):
    board = sim_board.board
    for block in board.stream(rate=1000, channels=range(2), block_scans=20):
        assert block.volts.shape == (20, 2)
        break
    assert list(board._running) == []
    sim_board.sim.clear_log()
    board.acquire(rate=1000, scans=5, channels=range(2))  # the board is free again
    # The counter that paced it is stopped at the end of each run, and then the
    # board's block (0xBE) is given back.
    log = sim_board.sim.log()
    assert log[-3:-1] == ["C 40 21 7400 0000 0000", "C 40 21 b600 0000 0000"]
    assert log[-1].startswith("C 40 be ")


def test_read_gives_exact_counts_and_close_from_another_thread_ends_a_wait(sim_board):
    with sim_board.board.stream(rate=1000, channels=range(1), timeout=None) as stream:
        assert len(stream.read(7)) == 7
        assert stream.read(3).first == 7
        waiting = threading.Timer(0.1, stream.close)
        waiting.start()
        rest = stream.read(1_000_000)  # far more than arrives before the close
        waiting.join()
    assert stream.closed and len(rest) < 1_000_000
    with pytest.raises(RuntimeError):
        stream.read(1)


def test_a_reader_a_whole_ring_behind_is_told_samples_were_lost(bus):
    # A board that delivers as fast as it is read fills the ring at once.
    with attached(0x8040, pacing=0) as fast:
        with fast.board.stream(rate=1000, channels=range(16), ring_seconds=0.1) as stream:
            time.sleep(0.2)
            with pytest.raises(mirbax.SamplesLostError) as caught:
                stream.read(100_000)
        assert caught.value.code == 1117 and stream.closed


def test_no_scans_in_time_ends_the_acquisition_with_a_timeout(bus):
    # A board running at a thousandth of real time: no scan comes within the time-out.
    with attached(0x8040, options={"time_scale": 1}) as stuck:
        with pytest.raises(mirbax.MirbaxTimeoutError):
            stuck.board.acquire(rate=1000, scans=10, timeout=0.3)
        assert list(stuck.board._running) == []
        with stuck.board.adc.stream(buffer_size=4096):  # nothing left running
            pass


@pytest.mark.parametrize("arguments, error", [
    ({"rate": 1000, "scans": 10, "seconds": 1.0}, ValueError),
    ({"rate": 1000}, ValueError),
    ({"rate": 0, "scans": 10}, ValueError),
    ({"rate": float("nan"), "scans": 10}, ValueError),
    ({"rate": 1000, "scans": 10, "channels": [0, 2]}, ValueError),
    ({"rate": 1000, "scans": 10, "channels": []}, ValueError),
    ({"rate": 1000, "scans": 10, "channels": range(15, 17)}, ValueError),  # 16 channels
    ({"rate": 1000, "scans": 10, "ranges": [1, 2]}, ValueError),
    ({"rate": 1000, "seconds": -1}, ValueError),
])
def test_arguments_that_cannot_work_start_nothing(sim_board, arguments, error):
    sim_board.sim.clear_log()
    with pytest.raises(error):
        sim_board.board.acquire(**arguments)
    assert not [line for line in sim_board.sim.log() if line.startswith("C 40")]


@pytest.mark.parametrize("sim_board", [0x8180, 0x8002], indirect=True)
def test_boards_without_a_bulk_block_lack_volts_acquisition(sim_board):
    with pytest.raises(mirbax.FeatureMissingError):
        sim_board.board.acquire(rate=1000, scans=10)


# ---- every context manager ends what it started, also on an exception -----

def volts_stream(board):
    return board.stream(rate=1000, channels=range(2))


def counts_stream(board):
    return board.adc.stream(buffer_size=4096)


def ring(board):
    return board.adc.start_ring(ring_bytes=65536)


def waveform(board):
    return board.dac.open_output(10_000.0, channels=1)


def digital_stream(board):
    return board.dio.stream("write", 1e6)


def fast_scan(board):
    return board.adc.fast_scan()


@pytest.mark.parametrize("pid, start", [
    (0x8040, volts_stream), (0x8040, counts_stream), (0x8040, ring), (0x4001, waveform),
    (0x8008, digital_stream), (0x8040, fast_scan)])
def test_a_block_that_raises_still_ends_what_it_started(bus, pid, start):
    with attached(pid) as simulated:
        board = simulated.board
        with pytest.raises(LookupError):
            with start(board) as running:
                raise LookupError("the application failed")
        assert running.closed
        assert list(board._running) == []
        with start(board):  # the same start works again: nothing was left running
            pass


def test_a_board_ends_its_streams_when_its_block_raises(bus):
    with attached(0x8040) as simulated:
        with pytest.raises(ZeroDivisionError):
            with simulated.board as board:
                stream = board.stream(rate=1000, channels=range(1))
                1 / 0
        assert stream.closed


def _dropped_after_a_read(board):
    board.stream(rate=1000, channels=[0]).read(10)


def _dropped_unread(board):
    board.stream(rate=5, channels=range(2))  # a padded slow run: the block is raised


def _in_a_cycle(board):
    stream = board.stream(rate=1000, channels=[0])
    stream.myself = stream  # only the garbage collector frees it


@pytest.mark.parametrize("drop", [_dropped_after_a_read, _dropped_unread, _in_a_cycle])
def test_a_stream_dropped_without_close_ends_and_gives_the_block_back(sim_board, drop):
    board = sim_board.board
    before = board.adc.config()
    drop(board)
    gc.collect()
    assert board.adc.config() == before
    with board.stream(rate=200000, channels=range(4), scans=10) as stream:  # not busy
        assert len(stream.read(10)) == 10


def test_closing_the_board_ends_its_streams(sim_board):
    board = sim_board.board
    stream = board.stream(rate=1000, channels=[0])
    board.close()
    assert stream.closed
