"""mirbax.testing: a simulated board for the length of a block or of a test."""

import pytest

import mirbax
import mirbax.sim as sim
from mirbax.testing import SimulatedBoard, attached

pytestmark = pytest.mark.usefixtures("bus")  # the library loaded, a clean bus


def test_the_default_board_is_linked_open_and_plugged_in(sim_board):
    assert isinstance(sim_board, SimulatedBoard)
    assert sim_board.board.pid == 0x8040
    assert sim_board.sim in sim.boards()
    assert sim_board.sim.get_option("pacing") == 1  # paced like a real board
    assert sim_board.sim.open_handle_count() >= 1
    assert mirbax.device_info(sim_board.index).serial == sim_board.sim.get_option("serial")


@pytest.mark.sim_board(0x8140, pacing=0, options={"sample_rate": 1234})
def test_a_marker_chooses_the_board_and_its_options(sim_board):
    assert sim_board.board.pid == 0x8140
    assert sim_board.sim.get_option("pacing") == 0
    assert sim_board.sim.get_option("sample_rate") == 1234


@pytest.mark.parametrize("sim_board, pid", [
    (0x4001, 0x4001), ({"pid": 0x8008, "driver": sim.WINUSB}, 0x8008)], indirect=["sim_board"])
def test_indirect_parameters_choose_the_board(sim_board, pid):
    assert sim_board.board.pid == pid


def test_two_boards_get_entries_of_their_own(sim_board):
    with attached(0x8001) as second:
        assert second.index != sim_board.index
        assert second.board.pid == 0x8001 and sim_board.board.pid == 0x8040


@pytest.mark.parametrize("failing", [False, True])
def test_leaving_the_block_ends_streams_unplugs_and_closes_the_entry(failing):
    try:
        with attached(0x8040) as simulated:
            stream = simulated.board.stream(rate=1000, channels=range(2))
            if failing:
                raise RuntimeError("the test failed")
    except RuntimeError:
        assert failing
    assert stream.closed
    assert simulated.sim not in sim.boards()
    assert simulated.sim.open_handle_count() == 0
    with pytest.raises(mirbax.NoBoardError):
        mirbax.device_info(simulated.index)


def test_a_board_that_cannot_be_found_is_unplugged_again():
    with pytest.raises(mirbax.NoBoardError):
        with attached(0x8040, options={"serial": 0}):  # no serial number to find it by
            pass
    assert sim.boards() == []
