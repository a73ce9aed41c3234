"""Fast scans through the package: stored configurations, reads in volts, the block put back."""

import numpy as np
import pytest

import mirbax
from mirbax import adc

ADC16 = 0x8040
ADC64 = 0x8045


def pattern(simulated):
    simulated.set_option("adc_pattern", 1)  # sample n of a read carries n


def test_it_scans_cover_the_first_channels_and_the_block_comes_back(attach):
    simulated, board = attach(ADC64)
    pattern(simulated)
    board.adc.set_scan_limits(2, 5)
    before = board.adc.config()
    with board.adc.fast_scan("it") as scan:
        volts = scan.read()
        assert scan.channels == range(64)
        # Channels 0-3 (range group 0) keep their last conversion of four, the others
        # the mean of conversions 1-3.
        assert volts[0] == mirbax.counts_to_volts(3, adc.RANGE_0_10V)
        assert volts[3] == mirbax.counts_to_volts(15, adc.RANGE_0_10V)
        assert volts[4] == pytest.approx(mirbax.counts_to_volts(18, adc.RANGE_0_10V))
        scan.set_channels(8)
        assert scan.read().size == 8 and scan.channels == range(8)
    assert scan.closed
    assert board.adc.config() == before


def test_csa_scans_keep_the_scan_limits(attach):
    simulated, board = attach(ADC16)
    pattern(simulated)
    board.adc.set_scan_limits(4, 9)
    with board.adc.fast_scan("csa") as scan:
        volts = scan.read()
        assert scan.channels == range(4, 10)
        # Two conversions a channel; the second counts.
        assert volts.tolist() == mirbax.counts_to_volts(
            2 * np.arange(6) + 1, adc.RANGE_0_10V).tolist()
        with pytest.raises(RuntimeError):
            scan.set_channels(2)


def test_a_fast_scan_is_undone_when_its_block_raises(attach):
    _simulated, board = attach(ADC16)
    board.adc.set_oversample(0)
    before = board.adc.config()
    with pytest.raises(KeyError):
        with board.adc.fast_scan() as scan:
            assert board.adc.config().oversample == 3  # the fast scan's own block
            raise KeyError("stop")
    assert scan.closed and board.adc.config() == before
    with pytest.raises(RuntimeError):
        scan.read()


def test_a_one_call_it_scan_leaves_the_block_alone(attach):
    simulated, board = attach(ADC16)
    for channel in range(16):
        simulated.set_analog_input(channel, 4096 * channel)
    before = board.adc.config()
    volts = board.adc.it_scan_volts()
    assert volts == pytest.approx(mirbax.counts_to_volts(4096 * np.arange(16), adc.RANGE_0_10V))
    assert board.adc.config() == before


@pytest.mark.parametrize("call", [
    lambda a: a.fast_scan("it"), lambda a: a.fast_scan("csa"), lambda a: a.it_scan_volts()])
def test_boards_without_a_bulk_block_lack_fast_scans(attach, call):
    simulated, board = attach(0x8180)  # analog inputs in the digital stream
    with pytest.raises(mirbax.FeatureMissingError):
        call(board.adc)
    assert simulated.log() == []


def test_an_unknown_kind_is_refused(attach):
    _simulated, board = attach(ADC16)
    with pytest.raises(ValueError):
        board.adc.fast_scan("quick")
