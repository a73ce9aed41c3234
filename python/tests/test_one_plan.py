"""One request, one run: `mirbax acquire`, a local board, the server's API and a remote board.

Each request of the table goes through the four front ends on a board whose
four inputs carry the same 50 Hz sine: all four must give the same scan rate
made, the same count, the same times and the same channel offsets, or the
same refusal in the same words.  One tick starts one whole scan, so the four
channels read the same value in every scan.
"""

import json
import os
import subprocess
import warnings
from pathlib import Path

import numpy as np
import pytest

import mirbax
import mirbax.sim as sim
from mirbax import remote

from test_remote import Serve, _tool_path

IN_PHASE = {"pacing": 1, "boards": [{"pid": "8040", "analog": [
    {"channels": [0, 3], "signal": "sine", "offset": 32768, "amplitude": 30000,
     "frequency": 50}]}]}

# The board converts a scan's channels back to back at 2.5 M conversions/s;
# a channel's value is the middle of its conversions.
def _offsets(channels, conversions):
    return [(i * conversions + (conversions - 1) / 2) / 2.5e6 for i in range(channels)]


# rate asked, channels, {"seconds" or "scans"}, rate made, scans, conversions, warned
RUNS = [
    (1000, 4, {"seconds": 0.2}, 1000.0, 200, 1, False),
    (200000, 4, {"seconds": 0.05}, 200000.0, 10000, 1, False),
    (450000, 1, {"seconds": 0.02}, 10e6 / 22, 9091, 1, True),  # divisors 2 x 11
    (7000, 2, {"scans": 50}, 10e6 / (42 * 34), 50, 1, False),  # 0.04 % off: no warning
    (5, 1, {"scans": 2}, 5.0, 2, 256, False),  # slow: each scan a whole 512-byte read
]

# rate, channels, {"seconds" or "scans"}, the refusal
REFUSALS = [
    (5e6, 4, {"scans": 10}, "a rate of 5e+06 scans/s is outside what this board makes with "
                            "4 channels (1 conversion each): 0.00232838 to 625000 scans/s"),
    (100, 4, {"seconds": 0.001}, "0.001 s at 100 scans/s is not one scan: give a longer duration"),
    (100, 1, {"seconds": 0}, "a duration of 0 s: want seconds, more than 0"),
    (1000, 1, {"scans": 0}, "0 scans: ask for 1 scan or more"),
]


@pytest.fixture(scope="module")
def board_set(tmp_path_factory):
    path = tmp_path_factory.mktemp("plan") / "in-phase.json"
    path.write_text(json.dumps(IN_PHASE))
    return path


@pytest.fixture(scope="module")
def served(board_set, tmp_path_factory):
    server = Serve(_tool_path(), tmp_path_factory.mktemp("serve"), boards=str(board_set))
    yield server
    server.stop()


@pytest.fixture
def local_board(library, board_set):
    sim.reset()
    sim.load_board_set(board_set)
    mirbax.reload_links()
    board = mirbax.open(0)
    yield board
    board.close()
    sim.reset()
    mirbax.reload_links()


def _tool(board_set, tmp_path, rate, channels, amount):
    """`mirbax acquire` to a CSV: (rate made, times, volts, channel offsets) or its refusal."""
    output = tmp_path / "run.csv"
    option, value = next(iter(amount.items()))
    command = [_tool_path(), "--sim", str(board_set), "acquire", "--channels",
               f"0-{channels - 1}", "--rate", repr(rate), f"--{'duration' if option == 'seconds' else option}",
               repr(value), "--output", str(output)]
    env = dict(os.environ)
    env.pop("MIRBAX_LIBRARY", None)  # the tool's own simulated boards
    done = subprocess.run(command, capture_output=True, text=True, env=env, timeout=60)
    if done.returncode == 2:
        return done.stderr.splitlines()[0].removeprefix("mirbax acquire: ")
    assert done.returncode == 0, done.stderr
    description = json.loads(Path(str(output) + ".json").read_text())
    rows = np.loadtxt(output, delimiter=",", skiprows=1, ndmin=2)
    return (description["scan_rate_hz"], rows[:, 1], rows[:, 2:],
            description["channel_offsets_s"], done.stderr)


def _local(board, rate, channels, amount):
    try:
        scans = board.acquire(rate=rate, channels=range(channels), **amount)
    except ValueError as refusal:
        return str(refusal)
    return scans.rate, scans.t, scans.volts, list(scans.offsets)


def _remote(served, rate, channels, amount):
    board = remote.connect(served.url, served.token)[0]
    try:
        scans = board.acquire(rate=rate, channels=range(channels), **amount)
    except remote.RemoteRequestError as refusal:
        return refusal.message
    finally:
        board.close()
    return scans.rate, scans.t, scans.volts, list(scans.offsets)


def _api_plan(served, rate, channels, amount):
    """The server's API: the plan its acquisition runs (or the refusal), then stopped."""
    board = remote.connect(served.url, served.token)[0]
    path = f"/api/boards/{board.serial}/acquisition"
    try:
        status = board.http.post(path, {"channels": [0, channels - 1], "scan_rate": rate,
                                        **amount})
    except remote.RemoteRequestError as refusal:
        return refusal.message
    board.http.delete(path)
    return status


@pytest.mark.parametrize("rate, channels, amount, made, count, conversions, warned", RUNS)
def test_every_front_end_runs_a_request_alike(local_board, served, board_set, tmp_path, rate,
                                              channels, amount, made, count, conversions,
                                              warned):
    offsets = _offsets(channels, conversions)
    times = np.arange(count) / made
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        runs = {"tool": _tool(board_set, tmp_path, rate, channels, amount)[:4],
                "python": _local(local_board, rate, channels, amount),
                "remote": _remote(served, rate, channels, amount)}
    approximate = [w for w in caught if issubclass(w.category, mirbax.ApproximateRateWarning)]
    assert len(approximate) == (2 if warned else 0)  # the local and the remote board
    for front_end, (rate_made, t, volts, channel_offsets) in runs.items():
        assert rate_made == pytest.approx(made, rel=1e-12), front_end
        assert volts.shape == (count, channels), front_end
        np.testing.assert_allclose(t, times, rtol=1e-9, atol=1e-6, err_msg=front_end)
        np.testing.assert_allclose(channel_offsets, offsets, rtol=1e-12, err_msg=front_end)
        # In phase: one tick converts the whole scan (the CSV keeps 6 decimals).
        assert np.max(np.abs(volts - volts[:, :1])) < 1e-5, front_end
    plan = _api_plan(served, rate, channels, amount)["plan"]
    assert plan["rate_made"] == pytest.approx(made, rel=1e-12)
    assert plan["scans"] == count and plan["conversions"] == conversions
    assert plan["channel_offsets_s"] == pytest.approx(offsets, rel=1e-12)
    assert (plan["warning"] is not None) == warned


def test_the_tool_warns_of_an_approximate_rate_before_the_run(board_set, tmp_path):
    *_, stderr = _tool(board_set, tmp_path, 450000, 1, {"seconds": 0.02})
    lines = stderr.splitlines()
    assert lines[0] == ("mirbax acquire: warning: the counters make 454545 scans/s, not the "
                        "450000 asked (+1.010 %); the scans are counted and timed at 454545")
    assert lines[1].startswith("acquired 9091 scans of 9091 asked")


@pytest.mark.parametrize("rate, channels, amount, refusal", REFUSALS)
def test_every_front_end_refuses_alike(local_board, served, board_set, tmp_path, rate, channels,
                                       amount, refusal):
    assert _tool(board_set, tmp_path, rate, channels, amount) == refusal
    assert _local(local_board, rate, channels, amount) == refusal
    assert _remote(served, rate, channels, amount) == refusal
    assert _api_plan(served, rate, channels, amount) == refusal


def test_a_paced_run_gives_the_board_its_block_back(local_board, board_set, tmp_path):
    before = local_board.adc.config()
    local_board.acquire(rate=5, scans=1, channels=range(2))
    assert local_board.adc.config() == before
    # The next run converts each channel as the board says, not as the slow run did.
    with local_board.stream(rate=200000, channels=range(4), scans=10) as stream:
        assert stream.config.oversample == before.oversample


def _pandas(path):
    pandas = pytest.importorskip("pandas")  # Debian: python3-pandas (scripts/install-deps.sh)
    return pandas.read_csv(path).to_numpy()


# The obvious call of each reader, with no extra option: all give the rows.
LOADERS = [
    ("np.genfromtxt names=True",
     lambda path: np.genfromtxt(path, delimiter=",", names=True).view((float, 6))),
    ("np.loadtxt skiprows=1", lambda path: np.loadtxt(path, delimiter=",", skiprows=1)),
    ("pandas.read_csv", _pandas),
]


@pytest.mark.parametrize("name, load", LOADERS, ids=[name for name, _ in LOADERS])
def test_the_tools_csv_loads_with_the_obvious_call(board_set, tmp_path, name, load):
    _tool(board_set, tmp_path, 1000, 4, {"scans": 20})
    rows = load(tmp_path / "run.csv")
    assert rows.shape == (20, 6)  # scan, time_s, ch0..ch3
    np.testing.assert_array_equal(rows[:, 0], np.arange(20))
    np.testing.assert_allclose(rows[:, 1], np.arange(20) / 1000)
    assert np.genfromtxt(tmp_path / "run.csv", delimiter=",", names=True).dtype.names == (
        "scan", "time_s", "ch0", "ch1", "ch2", "ch3")
