"""Runs in volts deliver exactly what was asked, promptly, at every rate; or say why not.

The boards are paced: scan k is converted (k + 1) / rate after the counter
starts, never sooner, so the time a scan reaches the reader, less that,
bounds how long its delivery took.
"""

import re
import time
import warnings

import numpy as np
import pytest

import mirbax
from mirbax import sim
from mirbax.testing import attached

pytestmark = [
    pytest.mark.usefixtures("bus"),  # the library loaded, a clean bus
    # A FIFO of 4 MiB (10 s at 100 kHz x 4 channels, against 0.16 s by default), so that a
    # test machine busy with other work does not overflow it: these tests are about what
    # the host delivers, the overflow has its own tests below.
    pytest.mark.sim_board(options={"adc_fifo_bytes": 4 << 20}),
]

# How late a scan may reach the reader beyond max(one scan period, 100 ms):
# the start of the run and a busy test machine.
SLACK = 0.4


def allowed_delay(rate):
    return max(1 / rate, 0.1) + SLACK


def assert_times(t, rate, count):
    assert t.tolist() == (np.arange(count) / rate).tolist()


def sine_on(sim_board, channels, rate):
    """Channel inputs that tell the time of each scan: a sine of 8 scans a period."""
    for channel in range(channels):
        sim_board.sim.set_analog_signal(channel, "sine", amplitude=20000, frequency=rate / 8,
                                        phase=45 * channel)


def assert_volts_tell_the_times(scans):
    """Each scan's volts are the sine at its time (one scan late is 0.3 of the amplitude off)."""
    for column, channel in enumerate(scans.channels):
        phase = 2 * np.pi * (scans.rate / 8 * scans.t + channel / 8)
        counts = np.clip(np.round(32768 + 20000 * np.sin(phase)), 0, 65535)
        expected = mirbax.counts_to_volts(counts, mirbax.adc.RANGE_PM10V)
        assert np.abs(scans.volts[:, column] - expected).max() <= 20 / 65536


@pytest.mark.parametrize("rate, channels, seconds, count", [
    (0.5, 1, 2.0, 1),
    (2, 4, 1.5, 3),
    (10, 1, 0.5, 5),
    (1000, 4, 0.25, 250),
    (1000, 1, 0.3, 300),
    (100_000, 1, 0.2, 20_000),
    (100_000, 4, 0.1, 10_000),
])
def test_a_run_by_duration_gives_round_seconds_times_rate_scans(sim_board, rate, channels,
                                                                 seconds, count):
    sine_on(sim_board, channels, rate)
    began = time.monotonic()
    scans = sim_board.board.acquire(rate=rate, seconds=seconds, channels=range(channels),
                                    ranges=mirbax.adc.RANGE_PM10V)
    returned = time.monotonic()
    assert scans.rate == rate and len(scans) == count
    assert scans.volts.shape == (count, channels)
    assert_times(scans.t, rate, count)
    assert_volts_tell_the_times(scans)
    made = count / rate  # the last scan's conversion, at the earliest
    assert made <= returned - began <= made + allowed_delay(rate)


@pytest.mark.parametrize("rate, channels, count, block", [
    (2, 1, 3, 1),
    (10, 4, 4, 2),
    (1000, 1, 250, 50),
    (100_000, 4, 30_000, 5000),
])
def test_a_run_by_count_gives_n_scans_each_delivered_promptly(sim_board, rate, channels, count,
                                                              block):
    sine_on(sim_board, channels, rate)
    began = time.monotonic()
    arrivals = []
    with sim_board.board.stream(rate=rate, channels=range(channels), scans=count,
                                block_scans=block, ranges=mirbax.adc.RANGE_PM10V) as stream:
        for part in stream:
            arrivals.append((time.monotonic(), part))
    got = np.concatenate([part.t for _, part in arrivals])
    assert got.size == count and stream.scans_read == count
    assert_times(got, rate, count)
    for _, part in arrivals:
        assert_volts_tell_the_times(part)
    for arrived, part in arrivals:
        last = part.first + len(part)  # scans converted before this part was whole
        assert last / rate <= arrived - began <= last / rate + allowed_delay(rate), (
            f"scans {part.first}..{last - 1} came {arrived - began - last / rate:.3f} s late")


# Below 2560 samples per second the conversions per channel are raised until a USB packet
# (256 samples) fills within 100 ms; slower than 10 samples per second, until a scan is a
# whole number of packets.
@pytest.mark.parametrize("rate, channels, conversions, delivery", [
    (2, 1, 256, 0.5),            # a scan is a packet: each goes out as it is made
    (2, 3, 256, 0.5),            # three packets a scan
    (4, 3, 214, 0.25),           # 2568 samples/s
    (10, 3, 86, 0.1),            # 2580 samples/s: a packet is about a scan
    (100, 16, 2, 0.08),          # 3200 samples/s
    (100, 4, 7, 256 / 28 / 100),  # 2800 samples/s
    (1000, 4, 1, 0.064),         # 4000 samples/s: as asked, a buffer of one packet
])
def test_slow_scans_are_padded_until_a_usb_packet_fills_within_100_ms(
        sim_board, rate, channels, conversions, delivery):
    with sim_board.board.stream(rate=rate, channels=range(channels)) as stream:
        assert (stream.requested_rate, stream.rate) == (rate, rate)
        assert stream.config.oversample + 1 == conversions
        assert stream.delivery_seconds == pytest.approx(delivery)
        assert stream.delivery_seconds <= max(1 / rate, 0.1)


@pytest.mark.parametrize("rate, channels, fastest", [
    (0.002, 1, "2.5e+06"),        # below 10 MHz / 65535^2: beyond the 16-bit divisors
    (2_600_000, 1, "2.5e+06"),    # above 10 MHz / 4
    (200_000, 16, "156250"),      # a whole scan within one tick: 2.5 M conversions/s
])
def test_rates_the_board_cannot_make_are_refused_with_the_range(sim_board, rate, channels,
                                                                 fastest):
    sim_board.sim.clear_log()
    with pytest.raises(ValueError, match=rf"0\.00232838 to {re.escape(fastest)} scans/s"):
        sim_board.board.acquire(rate=rate, scans=10, channels=range(channels))
    assert not [line for line in sim_board.sim.log() if line.startswith("C 40")]


def test_a_rate_made_only_approximately_warns_and_times_by_the_rate_made(sim_board):
    with pytest.warns(mirbax.ApproximateRateWarning, match="454545"):
        scans = sim_board.board.acquire(rate=450_000, scans=100, channels=range(1))
    assert scans.rate == pytest.approx(10e6 / 22)  # divisors 2 and 11
    assert_times(scans.t, scans.rate, 100)


def test_a_rate_made_within_a_thousandth_runs_without_a_warning(sim_board):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        scans = sim_board.board.acquire(rate=7000, scans=100, channels=range(4))
    assert scans.rate == pytest.approx(7002.80, abs=0.01)


# ---- failures -------------------------------------------------------------------------

@pytest.mark.parametrize("rate", [1000, 100_000])  # counter-clocked blocks, then the ring
@pytest.mark.parametrize("timeout", [None, 30.0])
def test_a_fifo_overflow_raises_31_at_once_whatever_the_timeout(rate, timeout):
    # A FIFO of one sample overflows at the first conversion the host has not read yet.
    with attached(0x8040, options={"adc_fifo_bytes": 2}) as tiny:
        began = time.monotonic()
        with pytest.raises(mirbax.MirbaxError) as caught:
            tiny.board.acquire(rate=rate, scans=1_000_000, channels=range(1), timeout=timeout)
        assert caught.value.code == 31
        assert time.monotonic() - began < 5
        partial = caught.value.partial
        assert isinstance(partial, mirbax.Scans) and len(partial) < 1_000_000
        assert_times(partial.t, rate, len(partial))
        assert any("after" in note for note in getattr(caught.value, "__notes__", ["after"]))
        assert list(tiny.board._running) == []
        tiny.sim.set_option("adc_fifo_bytes", 131072)
        assert len(tiny.board.acquire(rate=rate, scans=10, channels=range(1))) == 10


@pytest.mark.parametrize("rate", [1000, 100_000])
def test_a_board_removed_mid_stream_raises_1617_at_once_without_a_timeout(attach, rate):
    simulated, board = attach(0x8040, sim.WINUSB)
    simulated.set_option("pacing", 1)
    with pytest.raises(mirbax.DeviceRemovedError) as caught:
        with board.stream(rate=rate, channels=range(1), timeout=None) as stream:
            assert len(stream.read(5)) == 5
            simulated.detach()
            began = time.monotonic()
            stream.read(10_000_000)
    assert time.monotonic() - began < 5
    assert caught.value.code in (1617, 1167)
    assert stream.closed and list(board._running) == []


def test_a_raw_stream_whose_fifo_overflowed_raises_31_without_a_timeout():
    with attached(0x8040, options={"adc_fifo_bytes": 2}) as tiny:
        tiny.board.adc.set_scan_limits(0, 0)
        began = time.monotonic()
        with pytest.raises(mirbax.MirbaxError) as caught:
            with tiny.board.adc.stream(rate=100_000, buffer_size=4096, timeout=None) as stream:
                for _block in stream:
                    pass
        assert caught.value.code == 31 and time.monotonic() - began < 5
        assert stream.closed
