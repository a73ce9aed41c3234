"""Scans.save and mirbax.read: scans saved as .h5 read back with h5py
against the .npy of the same scans, every format read back by mirbax.read,
and files that are not recordings refused in words."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

import mirbax
from mirbax import RecordingError

h5py = pytest.importorskip("h5py")  # python3-h5py, from scripts/install-deps.sh

pytestmark = pytest.mark.usefixtures("bus")  # the library loaded, a clean bus

SCAN_RUNS = [  # rate, scans, channels
    (1000, 50, range(0, 1)),
    (20000, 3000, range(0, 4)),
    (250, 7, range(5, 8)),
    (100000, 20000, range(0, 16)),
]


@pytest.mark.parametrize("rate,count,channels", SCAN_RUNS)
def test_scans_saved_as_h5_hold_what_their_npy_holds(sim_board, tmp_path, rate, count, channels):
    scans = sim_board.board.acquire(rate=rate, scans=count, channels=channels)
    scans.save(tmp_path / "run.h5")
    scans.save(str(tmp_path / "run.npy"))
    npy = np.load(tmp_path / "run.npy")
    sidecar = json.loads((tmp_path / "run.npy.json").read_text())
    with h5py.File(tmp_path / "run.h5", "r") as file:
        volts = file["volts"]
        np.testing.assert_array_equal(volts[()], npy)
        np.testing.assert_array_equal(volts[()], scans.volts)
        assert volts.maxshape == (None, len(channels)) and volts.chunks is not None
        assert list(volts.attrs["channels"]) == list(channels)
        assert list(volts.attrs["units"]) == ["V"] * len(channels)
        description = json.loads(file.attrs["description"])
        for name in ("scan_rate_hz", "scan_period_s", "channels", "columns", "values",
                     "first_scan", "software"):
            assert description[name] == sidecar[name], name
        assert file.attrs["scan_rate_hz"] == rate
        assert list(file.attrs["channels"]) == list(channels)
    assert sidecar["shape"] == [count, len(channels)]
    for name in ("run.h5", "run.npy"):
        t, volts, description = mirbax.read(tmp_path / name)
        np.testing.assert_array_equal(volts, scans.volts)
        np.testing.assert_allclose(t, scans.t, rtol=1e-12, atol=1e-15)
        assert description["scan_rate_hz"] == rate


def test_every_format_reads_back_the_same_scans(sim_board, tmp_path):
    scans = sim_board.board.acquire(rate=5000, scans=500, channels=range(2, 5))
    for name in ("a.h5", "a.hdf5", "a.npy", "a.raw", "a.csv"):
        scans.save(tmp_path / name)
        recording = mirbax.read(tmp_path / name)
        assert recording.channels == [2, 3, 4] and recording.rate == 5000
        assert len(recording) == 500 and recording.counts is None
        tolerance = 5e-7 if name.endswith(".csv") else 0  # CSV keeps six decimals
        np.testing.assert_allclose(recording.volts, scans.volts, rtol=0, atol=tolerance)
        np.testing.assert_allclose(recording.t, scans.t, rtol=1e-12)
    with pytest.raises(ValueError, match="unknown extension '.xlsx'"):
        scans.save(tmp_path / "a.xlsx")


def test_h5py_is_imported_only_for_h5_files(sim_board, tmp_path):
    sim_board.board.acquire(rate=1000, scans=10, channels=range(2)).save(tmp_path / "a.npy")
    code = ("import sys, mirbax; mirbax.read(sys.argv[1]); "
            "print('h5py' in sys.modules)")
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(mirbax.__file__)))
    shown = subprocess.run([sys.executable, "-c", code, str(tmp_path / "a.npy")], env=env,
                           capture_output=True, text=True, check=True)
    assert shown.stdout.strip() == "False"


def _good_h5(path, **changes):
    """A small recording as the tool lays it out, with `changes` made to it."""
    description = {"scan_rate_hz": 100.0, "scan_period_s": 0.01, "channels": [0, 1],
                   "values": "volts"}
    with h5py.File(path, "w", libver="latest") as file:
        if changes.get("description", True) is not None:
            file.attrs["description"] = changes.get("description", json.dumps(description))
        data = changes.get("volts", np.zeros((5, 2)))
        if data is not None:
            file.create_dataset("volts", data=data)
        if "counts" in changes:
            file.create_dataset("counts", data=changes["counts"])
    return path


CORRUPT = [  # name, how the file is made, what the error says
    ("empty", lambda p: _written(p, b""), "not an HDF5 file that opens"),
    ("text", lambda p: _written(p, b"scan,ch0\n0,1.0\n"), "not an HDF5 file that opens"),
    ("no volts", lambda p: _good_h5(p, volts=None), "no 'volts' dataset"),
    ("volts in one row", lambda p: _good_h5(p, volts=np.zeros(5)), "not a table of numbers"),
    ("volts as text", lambda p: _good_h5(p, volts=np.array([[b"a", b"b"]])),
     "not a table of numbers"),
    ("no description", lambda p: _good_h5(p, description=None), "no 'description'"),
    ("description not JSON", lambda p: _good_h5(p, description="{board"), "is not JSON"),
    ("description a list", lambda p: _good_h5(p, description="[1, 2]"), "not a JSON object"),
    ("counts rows differ", lambda p: _good_h5(p, counts=np.zeros((4, 2), np.uint16)),
     "'counts' has 4 scans"),
    ("rate not a rate", lambda p: _good_h5(
        p, description=json.dumps({"scan_rate_hz": -5, "scan_period_s": 0.01})),
     "is not a rate"),
    ("cut in half", lambda p: _cut(_good_h5(p, volts=np.ones((5000, 4)))),
     "not an HDF5 file that opens"),
]


def _written(path, content):
    path.write_bytes(content)
    return path


def _cut(path):
    size = path.stat().st_size
    with open(path, "r+b") as file:
        file.truncate(size // 2)
    return path


@pytest.mark.parametrize("name,make,message", CORRUPT, ids=[c[0] for c in CORRUPT])
def test_a_file_that_is_not_a_recording_is_refused_in_words(tmp_path, name, make, message):
    path = make(tmp_path / "bad.h5")
    with pytest.raises(RecordingError, match=message) as raised:
        mirbax.read(path)
    assert str(path) in str(raised.value)


@pytest.mark.parametrize("name,content,message", [
    ("no sidecar", None, "run.npy.json is missing"),
    ("sidecar not JSON", "{", "is not JSON"),
    ("counts that do not fit", '{"values": "counts", "channels": [0], "ranges": []}',
     "do not match the channels"),
])
def test_an_npy_without_its_description_is_refused(tmp_path, name, content, message):
    np.save(tmp_path / "run.npy", np.zeros((3, 2), np.uint16))
    if content is not None:
        (tmp_path / "run.npy.json").write_text(content)
    with pytest.raises(RecordingError, match=message):
        mirbax.read(tmp_path / "run.npy")


def test_missing_files_and_unknown_extensions(tmp_path):
    with pytest.raises(FileNotFoundError):
        mirbax.read(tmp_path / "absent.h5")
    with pytest.raises(ValueError, match="unknown extension"):
        mirbax.read(tmp_path / "run.tdms")


def test_flipped_bytes_give_a_recording_or_its_error(tmp_path):
    """Damage anywhere in a file: mirbax.read gives the scans or RecordingError,
    never another exception (nor a crash of the process)."""
    original = _good_h5(tmp_path / "good.h5", volts=np.arange(4000.0).reshape(1000, 4)).read_bytes()
    random = np.random.default_rng(36)
    outcomes = {"read": 0, "refused": 0}
    for trial in range(200):
        damaged = bytearray(original)
        for offset in random.integers(0, len(damaged), size=int(random.integers(1, 8))):
            damaged[offset] ^= int(random.integers(1, 256))
        path = tmp_path / f"damaged{trial}.h5"
        path.write_bytes(bytes(damaged))
        try:
            recording = mirbax.read(path)
            assert recording.volts.shape[1] == 4
            outcomes["read"] += 1
        except RecordingError:
            outcomes["refused"] += 1
        path.unlink()
    assert outcomes["read"] > 0 and outcomes["refused"] > 0, outcomes
