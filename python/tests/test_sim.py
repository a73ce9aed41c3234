"""The simulated boards' control API as the package wraps it."""

import pytest

import mirbax
import mirbax.sim as sim


def test_poke_and_peek_round_trip(bus):
    board = sim.attach(0x8040)
    board.poke("eeprom", 0x100, b"\x01\x02\x03")
    assert board.peek("eeprom", 0x100, 3) == b"\x01\x02\x03"
    board.poke("ram", 0xE600, b"\x01")
    assert board.peek("ram", 0xE600, 1) == b"\x01"


@pytest.mark.parametrize("call", [
    lambda board: board.peek("eeprom", 8190, 3),
    lambda board: board.poke("nowhere", 0, b"\0"),
    lambda board: board.set_option("no such option", 1),
])
def test_bad_arguments_give_87(bus, call):
    board = sim.attach(0x8040)
    with pytest.raises(mirbax.InvalidArgumentError) as caught:
        call(board)
    assert caught.value.code == 87


def test_a_board_that_is_gone_gives_2(bus):
    board = sim.attach(0x8040)
    board.detach()
    sim.reset()
    with pytest.raises(mirbax.NoBoardError) as caught:
        board.set_option("serial", 1)
    assert caught.value.code == 2


def test_the_log_shows_the_transfers_of_a_call(attach):
    simulated, board = attach(0x8040)
    mirbax.product_name(board.index)
    log = simulated.log()
    assert log[0].startswith("C c0 06 0100 0000 0012 ")  # the device descriptor, 18 bytes
    assert all(line.startswith("C c0 06 03") for line in log[1:])
    simulated.clear_log()
    assert simulated.log() == []


@pytest.mark.parametrize("error", [31, 1460])
def test_injected_faults_reach_the_caller_as_their_code(attach, error):
    simulated, board = attach(0x8040)
    simulated.fail_transfers(1, error)
    with pytest.raises(mirbax.MirbaxError) as caught:
        mirbax.product_name(board.index)
    assert caught.value.code == error
    assert mirbax.product_name(board.index) == board.name  # only one transfer failed


def test_a_fault_after_skipped_transfers_hits_the_later_step(attach):
    simulated, board = attach(0x8040)
    simulated.fail_transfers(1, 31, skip=1)  # the descriptor read passes, the string read fails
    with pytest.raises(mirbax.MirbaxError) as caught:
        mirbax.product_name(board.index)
    assert caught.value.code == 31
    [descriptor_read] = simulated.log()
    assert descriptor_read.startswith("C c0 06 0100 0000 0012 ")


def test_bulk_pipes_carry_what_was_queued(attach):
    import ctypes
    simulated, board = attach(0x8040)
    assert simulated.read_bulk_out(sim.PIPE_OUT_02) == b""
    simulated.write_bulk_in(sim.PIPE_IN_86, b"\x10\x20\x30\x40")
    data = (ctypes.c_uint8 * 4)()
    moved = ctypes.c_uint32()
    board.call("AWU_GenericBulkIn", 6, data, 4, ctypes.byref(moved))
    assert bytes(data)[:moved.value] == b"\x10\x20\x30\x40"


def test_no_message_boxes_on_a_fresh_bus(bus):
    assert sim.messages() == []


def test_options_read_back_and_handles_are_counted(attach):
    simulated, board = attach(0x8040)
    simulated.set_option("sample_rate", 12345)
    assert simulated.get_option("sample_rate") == 12345
    assert simulated.device_path()
    assert simulated.open_handle_count() >= 1
    mirbax.close_device(board.index)
    assert simulated.open_handle_count() == 0


def test_the_default_board_set_plugs_in_a_paced_rig(bus):
    added = sim.load_board_set()
    assert [board.get_option("pacing") for board in added] == [1, 1, 1]
    assert [board.handle for board in sim.boards()] == [board.handle for board in added]


def test_a_bad_board_set_raises_with_its_reason_and_plugs_in_nothing(bus, tmp_path):
    bad = tmp_path / "rig.json"
    bad.write_text('{"boards": [{"pid": "8040"}, {"pid": "8001", "options": {"nope": 1}}]}')
    with pytest.raises(mirbax.MirbaxError) as caught:
        sim.load_board_set(bad)
    assert caught.value.code == 13
    assert "unknown option 'nope'" in str(caught.value)
    assert sim.boards() == []


def test_a_paced_board_streams_at_the_rate_programmed(bus):
    import time
    simulated = sim.attach(0x8040)  # paced by default
    mirbax.reload_links()
    board = mirbax.Board(0)
    simulated.set_analog_signal(0, "sine", amplitude=20000, frequency=5, noise_rms=100)
    samples = 0
    start = time.monotonic()
    with board.adc.stream(rate=4000, buffer_size=1024) as stream:
        while samples < 2000:
            samples += len(stream.read(512))
        elapsed = time.monotonic() - start
    assert stream.rate == 4000
    # Never ahead of the clock (a board read as fast as it can would be);
    # a loaded machine may make the reader late, not the board early.
    assert elapsed >= 2000 / 4000 * 0.99
    assert elapsed < 2.0


def test_the_played_dac_waveform_comes_with_its_times(attach):
    simulated, board = attach(0x4003)  # immediate DAC board
    board.dac.write(2, 1234)
    [(when, channel, counts)] = simulated.dac_waveform()
    assert (channel, counts) == (2, 1234) and when >= 0


def test_counters_hold_or_step_their_count(attach):
    simulated, board = attach(0x8040)
    simulated.set_counter(1, 500)
    assert [board.counters.read(1) for _ in range(2)] == [500, 500]
    simulated.set_counter(1, 500, step=-3)
    assert [board.counters.read(1) for _ in range(3)] == [500, 497, 494]
    with pytest.raises(ValueError):
        simulated.set_counter(1, 0, step=1 << 31)


def test_gate_edges_reach_an_armed_gate_wait(attach):
    import threading
    simulated, board = attach(0x8020)  # selectable gates
    board.counters.set_wait_gates(0, 1)
    messages = []
    reader = threading.Thread(target=lambda: messages.append(board.counters.wait_for_gate(0)))
    reader.start()
    simulated.wait_for_gate_reader(0, timeout_ms=5000)
    simulated.trigger_gate(0)
    reader.join(5)
    board.counters.end_wait_gates()
    assert messages == [1]  # one event since arming


def test_counter_reads_can_be_waited_for(attach):
    import threading
    simulated, board = attach(0x8040)
    stop = threading.Event()

    def read_until_stopped():
        while not stop.is_set():
            board.counters.read_all()

    reader = threading.Thread(target=read_until_stopped)
    reader.start()
    try:
        simulated.wait_for_counter_reads(3, timeout_ms=5000)
    finally:
        stop.set()
        reader.join(5)
    with pytest.raises(mirbax.MirbaxTimeoutError):
        simulated.wait_for_counter_reads(1, timeout_ms=10)  # nobody reads any more


def test_the_dac_state_follows_the_requests(attach):
    simulated, board = attach(0x4001)  # waveform FIFO
    with board.dac.open_output(100_000.0) as output:
        output.set_interlock(True)
        state = simulated.dac_state()
    assert (state.divisor, state.interlock) == (120, True)  # 12 MHz / 100 kHz
    assert state.prepares >= 1
    ranged, board = attach(0x8140)  # a board-wide range
    board.dac.set_range(3)
    assert ranged.dac_state().range_code == 3
    with pytest.raises(mirbax.NotSupportedError):
        sim.attach(0x8001).dac_state()  # no DACs


@pytest.mark.parametrize("call", [
    lambda board: board.digital_stream_state(), lambda board: board.digital_stream_words(),
    lambda board: board.dac_fifo()])
def test_state_of_a_feature_the_board_lacks_gives_50(bus, call):
    with pytest.raises(mirbax.NotSupportedError):
        call(sim.attach(0x8003))  # digital I/O only
