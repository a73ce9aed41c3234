"""mirbax.remote against the real `mirbax serve --sim default` on loopback.

The same script functions run against a local simulated board (real-time
pacing, as the server's) and the server's board of the same model, and must
give the same shapes, counts, times and exception classes.  The server is
the built tool (MIRBAX_TOOL, set by CTest; the build tree's tools/mirbax by
hand); without it the tests are skipped.
"""

import http.server
import os
import re
import select
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import mirbax
import mirbax.testing
from mirbax import errors, remote
from mirbax._remote_stream import ScanNumbers

SOURCE_DIR = Path(__file__).resolve().parents[2]
START_TIMEOUT_S = 30


def _tool_path():
    configured = os.environ.get("MIRBAX_TOOL")
    built = SOURCE_DIR / "build" / "tools" / "mirbax"
    path = Path(configured) if configured else built
    if not path.is_file():
        pytest.skip(f"the mirbax tool is not built ({path}): build the target mirbax-tool")
    return str(path)


class Serve:
    """`mirbax --sim BOARDS serve` on 127.0.0.1, port 0, in a scratch home."""

    def __init__(self, tool, home, boards="default"):
        token_file = home / "token"
        env = dict(os.environ, HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                   XDG_DATA_HOME=str(home / "share"))
        env.pop("MIRBAX_LIBRARY", None)  # the tool's own simulated boards
        self.process = subprocess.Popen(
            [tool, "--sim", boards, "serve", "--listen", "127.0.0.1:0", "--token-file",
             str(token_file), "--data-dir", str(home / "data")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        greeting = ""
        deadline = time.monotonic() + START_TIMEOUT_S
        match = None
        while match is None and time.monotonic() < deadline and self.process.poll() is None:
            ready, _, _ = select.select([self.process.stdout], [], [], 0.5)
            if ready:
                greeting += os.read(self.process.stdout.fileno(), 4096).decode()
                match = re.search(r"listening on (http://127\.0\.0\.1:\d+)/", greeting)
        if match is None:
            self.stop()
            raise RuntimeError("the server did not start:\n" + greeting)
        self.url = match.group(1)
        self.token = token_file.read_text().strip()

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        self.process.stderr.close()


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    server = Serve(_tool_path(), tmp_path_factory.mktemp("serve"))
    yield server
    server.stop()


@pytest.fixture
def server(served):
    return remote.connect(served.url, served.token)


def remote_board(server, pid):
    return next(board for board in server if board.pid == pid)


@pytest.fixture(params=["local", "remote"])
def board_of(request, library, served):
    """board_of(pid): a local simulated board, or the server's board of that model."""
    if request.param == "local":
        def local(pid):
            attached = mirbax.testing.attached(pid)
            simulated = attached.__enter__()
            request.addfinalizer(lambda: attached.__exit__(None, None, None))
            return simulated.board
        return local
    server = remote.connect(served.url, served.token)

    def remote_one(pid):
        board = remote_board(server, pid)
        request.addfinalizer(board.close)
        return board
    return remote_one


# ---- one script, two boards --------------------------------------------------

ACQUIRE_CASES = [
    # (rate, how much, channels, scans expected)
    (1000, {"scans": 250}, range(4), 250),
    (5000, {"scans": 1001}, [2, 3], 1001),
    (200, {"scans": 7}, range(1), 7),
    (1000, {"seconds": 0.3}, range(2), 300),
    (10000, {"seconds": 0.2}, range(8), 2000),
]


@pytest.mark.parametrize("rate, amount, channels, expected", ACQUIRE_CASES)
def test_acquire_gives_the_same_shape_and_times(board_of, rate, amount, channels, expected):
    t, volts = board_of(0x8040).acquire(rate=rate, channels=channels, **amount)
    assert volts.shape == (expected, len(channels))
    assert volts.dtype == np.float64 and t.dtype == np.float64
    assert np.all(np.isfinite(volts))
    np.testing.assert_allclose(t, np.arange(expected) / rate)


def test_scans_save_as_h5_and_read_back_alike(board_of, tmp_path):
    pytest.importorskip("h5py")
    scans = board_of(0x8040).acquire(rate=2000, scans=400, channels=range(3))
    scans.save(tmp_path / "run.h5")
    t, volts, description = mirbax.read(tmp_path / "run.h5")
    np.testing.assert_array_equal(volts, scans.volts)
    np.testing.assert_allclose(t, scans.t)
    assert description["channels"] == [0, 1, 2] and description["scan_rate_hz"] == scans.rate


def test_a_rate_made_approximately_warns_and_sets_the_count(server):
    # One tick a scan: 450000 scans/s is 10 MHz / 22.2, which the two divisors
    # make only approximately (10 MHz / 22).
    with pytest.warns(mirbax.ApproximateRateWarning):
        scans = server[0].acquire(rate=450000, seconds=0.05, channels=range(1))
    assert scans.rate == pytest.approx(10e6 / 22)
    assert len(scans) == 22727  # 0.05 s at the rate made
    np.testing.assert_allclose(scans.t, np.arange(len(scans)) / scans.rate)


def test_stream_iterates_in_blocks_with_continuing_times(board_of):
    blocks = list(board_of(0x8040).stream(rate=1000, channels=range(3), scans=350))
    assert [len(block) for block in blocks] == [100, 100, 100, 50]
    assert [block.first for block in blocks] == [0, 100, 200, 300]
    t = np.concatenate([block.t for block in blocks])
    assert blocks[0].rate == pytest.approx(1000, rel=1e-3)  # 3 kHz from 10 MHz: 1000.1 remotely
    np.testing.assert_allclose(t, np.arange(350) / blocks[0].rate)
    assert all(block.volts.shape[1] == 3 and block.channels == range(3) for block in blocks)


def test_stream_reads_exact_counts_in_a_with_block(board_of):
    with board_of(0x8040).stream(rate=2000, channels=range(2)) as running:
        counts = [len(running.read(n)) for n in (1, 333, 0, 1000)]
        assert running.scans_read == 1334
    assert counts == [1, 333, 0, 1000]
    assert running.closed


def digital_round_trip(board):
    board.dio.configure(0b11, b"\0\0")
    board.dio.write_bit(5, True)
    after_bit = board.dio.read_all(), board.dio.read_bit(5), board.dio.read_bit(4)
    board.dio.write_all(b"\x12\x34")
    return after_bit, board.dio.read_all(), board.dio.read_byte(1), board.dio.read_lines()[:8]


def test_digital_writes_read_back_the_same(board_of):
    after_bit, after_all, byte, lines = digital_round_trip(board_of(0x8040))
    assert after_bit == (b"\x20\x00", True, False)
    assert after_all == b"\x12\x34" and byte == 0x34
    assert lines == [False, True, False, False, True, False, False, False]


def test_one_scan_in_volts(board_of):
    board = board_of(0x8040)
    volts = board.adc.scan_volts()
    assert volts.dtype == np.float64 and volts.shape == (len(board.adc.scan_channels()),)


ERROR_CASES = [
    # (board model, the script's call, the exception class both raise)
    (0x8040, lambda board: board.dio.write_bit(99, True), errors.InvalidAddressError),
    (0x8040, lambda board: board.dio.read_byte(5), errors.InvalidAddressError),
    (0x8001, lambda board: board.counters.set_mode_and_load(99, 2, 5),
     errors.InvalidAddressError),
    (0x8040, lambda board: board.acquire(rate=1e9, scans=10, channels=range(2)), ValueError),
    (0x8040, lambda board: board.acquire(rate=1000, scans=10, channels=[0, 2]), ValueError),
    (0x8040, lambda board: board.acquire(rate=1000, channels=range(2)), ValueError),
]


@pytest.mark.parametrize("pid, call, raised", ERROR_CASES)
def test_failures_raise_the_same_class(board_of, pid, call, raised):
    with pytest.raises(raised):
        call(board_of(pid))


def test_a_library_failure_on_the_server_keeps_its_code(server):
    with pytest.raises(errors.InvalidAddressError) as failure:
        remote_board(server, 0x4001).dac.write(99, 5)
    assert failure.value.code == errors.INVALID_ADDRESS
    assert failure.value.function == "DACDirect"


def test_a_second_acquisition_is_busy(board_of):
    board = board_of(0x8040)
    with board.stream(rate=1000, channels=range(2)):
        with pytest.raises(errors.BusyError):
            board.acquire(rate=1000, scans=10, channels=range(2))


# ---- outputs: counters and analog outputs ------------------------------------

@pytest.fixture(scope="module")
def served_gates(tmp_path_factory):
    """A server of one board whose counters' gate can be selected (0x8020, five blocks)."""
    server = Serve(_tool_path(), tmp_path_factory.mktemp("serve-gates"), boards="8020")
    yield server
    server.stop()


def counters_json(board):
    return board.http.get(f"/api/boards/{board.serial}/counters")


FREQUENCY_CASES = [
    # (board model, block, Hz asked): made exactly, approximately, the fastest, a far block
    (0x8040, 0, 1000.0),
    (0x8040, 0, 333.3),
    (0x8040, 0, 450000.0),
    (0x8040, 0, 2.5e6),
    (0x8001, 2, 12345.6),
]


@pytest.mark.parametrize("pid, block, hz", FREQUENCY_CASES)
def test_a_frequency_output_makes_what_a_local_board_makes_and_stops(library, server, pid, block,
                                                                    hz):
    with mirbax.testing.attached(pid) as simulated:
        made_locally = simulated.board.counters.start_output_freq(block=block, hz=hz)
    board = remote_board(server, pid)
    made = board.counters.start_output_freq(block=block, hz=hz)
    assert made == made_locally
    assert counters_json(board)["frequency_outputs"][block] == {
        "block": block, "asked_hz": hz, "made_hz": made}
    board.counters.stop_output_freq(block=block)
    assert counters_json(board)["frequency_outputs"][block] is None


STATE_CASES = [
    # (the script's call, counter, (mode, output pin) after it): a control word alone
    # leaves OUT low in mode 0 and high in the others; a load is held as set.
    (lambda counters: counters.set_mode(1, 0), 1, (0, 0), None),
    (lambda counters: counters.set_mode(1, 3), 1, (3, 1), None),
    (lambda counters: counters.set_mode(4, 5), 4, (5, 1), None),  # block 1, counter 1
    (lambda counters: counters.set_mode_and_load(2, 0, 60000), 2, (0, 0), 60000),
    (lambda counters: (counters.set_mode(0, 2), counters.load(0, 1234)), 0, (2, 1), 1234),
]


@pytest.mark.parametrize("call, counter, mode_and_output, load", STATE_CASES)
def test_the_counter_state_reads_back_as_the_local_status_byte(library, server, call, counter,
                                                               mode_and_output, load):
    with mirbax.testing.attached(0x8001) as simulated:
        call(simulated.board.counters)
        _, status = simulated.board.counters.read_status(counter)
    assert ((status >> 1) & 7, status >> 7) == mode_and_output
    board = remote_board(server, 0x8001)
    call(board.counters)
    state = board.counters.read_state(counter)
    assert (state.mode, state.output) == mode_and_output
    assert state.load == load


def test_a_selected_gate_reads_back(library, served_gates):
    board = remote.connect(served_gates.url, served_gates.token)[0]
    for gate in (4, 0, 14):
        board.counters.select_gate(gate)
        assert counters_json(board)["gate"] == gate


REFUSED_CASES = [
    # (board model, the script's call, the exception class both raise, the local words the
    # remote one holds too); the frequency refusals come from one planner on both sides.
    (0x8040, lambda board: board.counters.start_output_freq(hz=5e6), ValueError,
     "5e+06 Hz is beyond what block 0's counters make from its 1e+07 Hz clock: "
     "0.00232838 to 2.5e+06 Hz"),
    (0x8001, lambda board: board.counters.start_output_freq(block=1, hz=0.0001), ValueError,
     "0.0001 Hz is beyond what block 1's counters make from its 3e+06 Hz clock: "
     "0.000698513 to 750000 Hz"),
    (0x8040, lambda board: board.counters.start_output_freq(block=1, hz=1000.0),
     errors.InvalidAddressError,
     "CTR_StartOutputFreq, block 1 (this board has counter blocks 0 to 0): error 487"),
    (0x8040, lambda board: board.counters.set_mode(0, 6), errors.InvalidAddressError,
     "CTR_8254Mode: error 487"),
    (0x8001, lambda board: board.counters.load(9, 5), errors.InvalidAddressError,
     "CTR_8254Load: error 487"),
    (0x8040, lambda board: board.counters.select_gate(0), errors.FeatureMissingError,
     "CTR_8254SelectGate: error 1349"),
    (0x4001, lambda board: board.counters.stop_output_freq(), errors.FeatureMissingError,
     "CTR_StartOutputFreq: error 1349"),
    (0x4001, lambda board: board.dac.write(8, 100), errors.InvalidAddressError,
     "DACDirect: error 487"),
]


@pytest.mark.parametrize("pid, call, raised, words", REFUSED_CASES)
def test_a_refused_output_raises_the_same_class_and_words(board_of, pid, call, raised, words):
    with pytest.raises(raised) as refused:
        call(board_of(pid))
    assert words in str(refused.value)


def test_a_waveform_rate_the_clock_cannot_make_is_refused_in_the_local_words(library, server):
    with mirbax.testing.attached(0x4001) as simulated:
        with pytest.raises(ValueError) as locally:
            simulated.board.dac.play(np.zeros(16, dtype=np.uint16), rate=1e8)
    with pytest.raises(remote.RemoteRequestError) as remotely:
        remote_board(server, 0x4001).dac.play_cycles("sine", rate=1e8, frequency_hz=1000,
                                                      amplitude_v=1, offset_v=2.5)
    assert remotely.value.message == str(locally.value)


def wait_for_state(dac, state, seconds=10.0):
    """The waveform's account once its state is ``state`` (or the last one seen)."""
    deadline = time.monotonic() + seconds
    status = dac.waveform()
    while status["state"] != state and time.monotonic() < deadline:
        time.sleep(0.02)
        status = dac.waveform()
    return status


def test_a_waveform_plays_and_stops(server):
    dac = remote_board(server, 0x4001).dac
    playing = dac.play_cycles("sine", channel=1, rate=1000, cycles=8, frequency_hz=1,
                              amplitude_v=2, offset_v=2.5)  # 8 s
    assert (playing["state"], playing["channel"], playing["points"]) == ("playing", 1, 8000)
    with pytest.raises(remote.RemoteError, match="plays on this board already") as busy:
        dac.play_cycles("samples", volts=[0, 1, 2])
    assert busy.value.status == 409
    dac.stop_waveform()
    assert wait_for_state(dac, "stopped")["state"] == "stopped"
    assert dac.levels()[1] is None  # stopped midway: the level is not known
    with pytest.raises(remote.RemoteError, match="no waveform plays") as none:
        dac.stop_waveform()
    assert none.value.status == 404


def test_a_repeated_waveform_plays_until_stopped(server):
    dac = remote_board(server, 0x4001).dac
    with pytest.raises(ValueError, match="cycles: not with repeat=True"):
        dac.play_cycles("square", rate=1000, cycles=3, repeat=True, frequency_hz=10,
                        amplitude_v=1, offset_v=2)
    playing = dac.play_cycles("square", rate=1000, repeat=True, frequency_hz=10,
                              amplitude_v=1, offset_v=2)
    assert (playing["state"], playing["repeat"], playing["points_per_cycle"]) == \
        ("playing", True, 100)
    assert "cycles" not in playing
    time.sleep(0.3)  # three cycles and more: a waveform of one cycle would have ended
    assert dac.waveform()["state"] == "playing"
    dac.stop_waveform()
    assert wait_for_state(dac, "stopped")["state"] == "stopped"


def test_a_short_waveform_plays_to_its_end_and_leaves_its_last_point(server):
    dac = remote_board(server, 0x4001).dac
    dac.play_cycles("samples", channel=0, rate=1000, cycles=2, volts=[1.0, 2.0, 4.0])
    status = wait_for_state(dac, "played")
    assert (status["state"], status["points"], status["rate_made"]) == ("played", 6, 1000)
    assert dac.levels()[0] == pytest.approx(4.0, abs=5 / 4095)


LEVEL_CASES = [
    # (channel, volts asked) within the default span 0 to 5 V
    (2, 0.0),
    (3, 2.5),
    (7, 5.0),
]


@pytest.mark.parametrize("channel, volts", LEVEL_CASES)
def test_a_level_in_volts_reads_back_to_the_nearest_count(server, channel, volts):
    dac = remote_board(server, 0x4001).dac
    dac.write_volts(channel, volts)
    assert dac.levels()[channel] == pytest.approx(volts, abs=5 / 4095 / 2)


@pytest.mark.parametrize("channel, volts, raised, words", [
    (0, 6.0, remote.RemoteRequestError, "within the span 0 to 5 V"),
    (8, 1.0, errors.InvalidAddressError, "DACDirect: error 487"),
])
def test_a_level_the_server_cannot_set_is_refused(server, channel, volts, raised, words):
    with pytest.raises(raised) as refused:
        remote_board(server, 0x4001).dac.write_volts(channel, volts)
    assert words in str(refused.value)


# ---- the remote side only -----------------------------------------------------

def test_boards_are_listed_and_found_by_serial(server):
    assert [board.pid for board in server] == [0x8040, 0x8001, 0x4001]
    first = server[0]
    assert server.board(first.serial).serial == first.serial
    assert first.dio.byte_count == 2 and server[1].counters.count == 9
    with pytest.raises(errors.NoBoardError):
        server.board("00000000DEADBEEF")


def test_reads_need_the_token_on_loopback_too(served):
    with pytest.raises(remote.RemoteAccessError, match="token") as refusal:
        remote.connect(served.url)
    assert refusal.value.status == 401 and served.url in str(refusal.value)


def test_a_wrong_token_is_refused(served):
    with pytest.raises(remote.RemoteAccessError) as refusal:
        remote.connect(served.url, "0" * 64)
    assert refusal.value.status == 401 and isinstance(refusal.value, PermissionError)


def test_the_token_may_come_in_the_printed_address(served):
    server = remote.connect(f"{served.url}/#token={served.token}")
    board = remote_board(server, 0x8040)
    board.dio.write_bit(2, True)
    assert board.dio.read_bit(2)


def test_an_unreachable_server_is_named():
    with socket.socket() as probe:  # a loopback port nothing listens on
        probe.bind(("127.0.0.1", 0))
        url = f"http://127.0.0.1:{probe.getsockname()[1]}"
    with pytest.raises(remote.RemoteUnreachableError, match=re.escape(url)) as failure:
        remote.connect(url, timeout=2)
    assert isinstance(failure.value, ConnectionError)


class _NotMirbax(http.server.BaseHTTPRequestHandler):
    def do_GET(self):  # noqa: N802 - the name http.server calls
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.end_headers()
        self.wfile.write(b"<html>another service</html>")

    def log_message(self, *args):
        pass


def test_a_server_that_is_not_mirbax_is_named():
    with http.server.HTTPServer(("127.0.0.1", 0), _NotMirbax) as other:
        thread = threading.Thread(target=other.serve_forever, daemon=True)
        thread.start()
        url = f"http://127.0.0.1:{other.server_address[1]}"
        try:
            with pytest.raises(remote.RemoteError, match="not JSON") as failure:
                remote.connect(url, timeout=5)
        finally:
            other.shutdown()
            thread.join()
    assert url in str(failure.value) and failure.value.status == 200


@pytest.mark.parametrize("url", ["127.0.0.1:8765", "ftp://127.0.0.1/", "http://"])
def test_an_address_that_is_not_http_is_refused(url):
    with pytest.raises(ValueError, match="http://HOST:PORT"):
        remote.connect(url)


def test_ranges_must_be_one_code_for_the_server(server):
    with pytest.raises(ValueError, match="one range code"):
        server[0].acquire(rate=1000, scans=10, channels=range(2), ranges=[0, 1])


def test_a_slow_rate_is_read_whole(server):
    # One buffer of the server's board holds more scans than a few seconds
    # of a slow rate: the client's queue holds it.
    t, volts = remote_board(server, 0x8040).acquire(rate=10, scans=20, channels=range(4))
    assert volts.shape == (20, 4)
    np.testing.assert_allclose(t, np.arange(20) / 10)


def test_a_reader_that_falls_behind_is_told(server):
    board = server[0]
    with board.stream(rate=20000, channels=range(2), ring_seconds=0.05) as running:
        running.read(1)
        time.sleep(0.5)  # 10000 scans come in; the queue holds 2000
        with pytest.raises(errors.SamplesLostError) as lost:
            running.read(20000)
    assert 0 < len(lost.value.partial) < 20000


def test_a_board_unplugged_during_a_read_raises_and_leaves_nothing_running(server):
    board = server[0]
    sim = f"/api/sim/{board.serial}"
    try:
        with board.stream(rate=1000, channels=range(2)) as running:
            running.read(10)
            server.http.post(f"{sim}/unplug", {})
            with pytest.raises(errors.DeviceRemovedError) as removed:
                running.read(100000)
        assert len(removed.value.partial) < 100000
    finally:
        server.http.post(f"{sim}/replug", {})
    # The acquisition was stopped while the board was away: it does not come back with it.
    assert len(board.acquire(rate=1000, scans=20, channels=range(2))) == 20


def test_an_acquisition_stopped_by_another_client_is_told(server):
    board = server[0]
    with board.stream(rate=1000, channels=range(2)) as running:
        running.read(10)
        server.http.delete(f"/api/boards/{board.serial}/acquisition")
        with pytest.raises(remote.RemoteError, match="stopped by another client"):
            running.read(100000)


SCAN_NUMBER_CASES = [
    # (blocks as (first scan, scans, dropped so far), index of the block that fails or None)
    ([(0, 10, 0), (10, 5, 0), (15, 1, 0)], None),
    ([(640, 10, 7), (650, 10, 7)], None),   # joined late: the first block sets the origin
    ([(0, 10, 0), (20, 10, 0)], 1),         # a gap in the scan numbers
    ([(0, 10, 0), (10, 10, 1)], 1),         # the server dropped a block
    ([(0, 10, 0), (5, 10, 0)], 1),          # scans seen twice
]


@pytest.mark.parametrize("blocks, failing", SCAN_NUMBER_CASES)
def test_scan_numbers_show_every_loss(library, blocks, failing):
    numbers = ScanNumbers()
    for index, (first, scans, dropped) in enumerate(blocks):
        if index == failing:
            with pytest.raises(errors.SamplesLostError):
                numbers.check(first, scans, dropped)
            return
        numbers.check(first, scans, dropped)
    assert failing is None and numbers.received == sum(scans for _, scans, _ in blocks)
