"""The watchdog through the package, on a simulated watchdog board."""

import math

import pytest

import mirbax

WATCHDOG_BOARD = 0x8010


@pytest.mark.parametrize("seconds, sent", [
    (2.5, 2), (3.5, 4), (1.2, 1), (-1, 0), (65534.6, 0xFFFF), (65536, 0xFFFF)])
def test_the_timeout_goes_in_whole_seconds_ahead_of_the_table(attach, seconds, sent):
    simulated, board = attach(WATCHDOG_BOARD)
    assert board.watchdog.configure(seconds, b"\xaa\xbb\xcc") == sent
    record = sent.to_bytes(2, "little") + b"\xaa\xbb\xcc"
    assert simulated.log() == [f"C 40 3c 0000 0041 0005 {record.hex()}"]


def test_pets_are_counted_in_the_status(attach):
    simulated, board = attach(WATCHDOG_BOARD)
    board.watchdog.configure(10)
    board.watchdog.pet()
    status = board.watchdog.status()
    assert len(status) == 16  # the board's status is shorter than the room
    assert status[2] == 1     # one pet before this read
    assert board.watchdog.status(4) == status[:2] + b"\x02\x00"  # the status read pets too
    assert [line[:22] for line in simulated.log()[1:]] == [
        "C c0 2e 0000 0041 0002", "C c0 2e 0000 0041 0400", "C c0 2e 0000 0041 0004"]


@pytest.mark.parametrize("call, error, code", [
    (lambda w: w.configure(math.nan), ValueError, None),
    (lambda w: w.configure(1, bytes(1025)), mirbax.MirbaxError, 24),  # past the limit
    (lambda w: w.status(1025), ValueError, None),
])
def test_refusals_send_nothing(attach, call, error, code):
    simulated, board = attach(WATCHDOG_BOARD)
    with pytest.raises(error) as caught:
        call(board.watchdog)
    assert getattr(caught.value, "code", None) == code
    assert simulated.log() == []


def test_a_failed_status_read_raises_its_code(attach):
    simulated, board = attach(WATCHDOG_BOARD)
    simulated.fail_transfers(1, 31)
    with pytest.raises(mirbax.MirbaxError) as caught:
        board.watchdog.status()
    assert caught.value.code == 31
