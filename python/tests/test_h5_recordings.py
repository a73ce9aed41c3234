"""`mirbax acquire` into HDF5 files, read back with h5py.

The simulated boards send a running count (--check-pattern), so two runs of
the same settings give the same samples: an h5 file is compared value for
value with the npy file of the same run and its sidecar.  Then the file is
followed while it grows (SWMR), the writer is killed, and the disk fills.
The tool is the built one (MIRBAX_TOOL, set by CTest; the build tree's
tools/mirbax by hand).
"""

import json
import os
import resource
import signal
import subprocess
import time
from pathlib import Path

import numpy as np
import pytest

import mirbax

h5py = pytest.importorskip("h5py")  # python3-h5py, from scripts/install-deps.sh

SOURCE_DIR = Path(__file__).resolve().parents[2]
RUN_TIMEOUT_S = 60


@pytest.fixture(scope="module")
def tool():
    configured = os.environ.get("MIRBAX_TOOL")
    path = Path(configured) if configured else SOURCE_DIR / "build" / "tools" / "mirbax"
    if not path.is_file():
        pytest.skip(f"the mirbax tool is not built ({path}): build the target mirbax-tool")
    return str(path)


def _environment():
    env = dict(os.environ)
    env.pop("MIRBAX_LIBRARY", None)  # the tool loads its own simulated boards
    return env


def acquire(tool, *args, limit_bytes=None):
    def limit():
        if limit_bytes is not None:
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))
    return subprocess.run([tool, "--sim", "default", "acquire", "--check-pattern", *args],
                          capture_output=True, text=True, timeout=RUN_TIMEOUT_S,
                          env=_environment(), preexec_fn=limit)


def start_acquire(tool, *args):
    return subprocess.Popen([tool, "--sim", "default", "acquire", "--check-pattern", *args],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            env=_environment())


def open_swmr(path, deadline_s=15):
    """The file as a reader opens it while it is written: once the writer has
    started SWMR writing (before that the file is not there, or locked)."""
    deadline = time.monotonic() + deadline_s
    while True:
        try:
            return h5py.File(path, "r", libver="latest", swmr=True)
        except OSError:
            if time.monotonic() > deadline:
                raise
            time.sleep(0.05)


def assert_running_count(counts):
    flat = counts.ravel().astype(np.int64)
    assert flat.size > 0
    assert np.all(np.diff(flat) % 65536 == 1), "the running count has a gap"


def decoded(value):
    return value.decode() if isinstance(value, bytes) else value


# The members of the sidecar that describe the file rather than the run, and
# the start time, which differs between two runs.
NOT_COMPARED = {"file", "format", "dtype", "shape", "scans", "start_time"}

RUNS = [
    # channels, rate (scans/s), scans, counts
    ("0-0", "1000", 300, False),
    ("0-3", "5000", 2000, True),
    ("0-15", "6250", 3000, False),
    ("2-5", "20", 10, True),
]


@pytest.mark.parametrize("channels,rate,scans,counts", RUNS)
def test_an_h5_file_holds_what_the_npy_of_the_same_run_holds(tool, tmp_path, channels, rate,
                                                               scans, counts):
    common = ["--channels", channels, "--rate", rate, "--scans", str(scans)]
    h5_path, volts_npy = tmp_path / "run.h5", tmp_path / "volts.npy"
    ran = acquire(tool, *common, *(["--counts"] if counts else []), "--output", str(h5_path))
    assert ran.returncode == 0, ran.stderr
    assert acquire(tool, *common, "--output", str(volts_npy)).returncode == 0
    sidecar = json.loads(Path(str(volts_npy) + ".json").read_text())
    first, last = (int(end) for end in channels.split("-"))
    with h5py.File(h5_path, "r") as file:
        volts = file["volts"]
        assert volts.shape == (scans, last - first + 1)
        assert volts.dtype == np.float64
        assert volts.chunks is not None and volts.maxshape == (None, volts.shape[1])
        assert file.attrs["format"] == "h5"
        assert_equal_volts = np.testing.assert_array_equal
        assert_equal_volts(volts[()], np.load(volts_npy))
        assert list(volts.attrs["channels"]) == list(range(first, last + 1))
        assert [decoded(u) for u in volts.attrs["units"]] == ["V"] * volts.shape[1]
        assert [decoded(c) for c in volts.attrs["columns"]] == sidecar["columns"]
        description = json.loads(file.attrs["description"])
        for name, value in sidecar.items():
            if name in NOT_COMPARED or name in ("values", "columns"):
                continue
            assert description[name] == value, name
            if value is None:
                assert name not in file.attrs
            elif isinstance(value, dict) or (isinstance(value, list) and not all(
                    isinstance(v, (int, float, str)) for v in value)):
                assert json.loads(file.attrs[name]) == value, name
            elif isinstance(value, list):
                assert [decoded(v) for v in file.attrs[name]] == value, name
            else:
                assert file.attrs[name] == value, name
        assert description["scan_rate_hz"] == float(rate)
        if counts:
            counts_npy = tmp_path / "counts.npy"
            assert acquire(tool, *common, "--counts", "--output", str(counts_npy)).returncode == 0
            np.testing.assert_array_equal(file["counts"][()], np.load(counts_npy))
            assert file["counts"].dtype == np.uint16
            assert description["values"] == "counts"
        else:
            assert "counts" not in file


def test_plot_of_an_h5_run_is_drawn_as_for_the_other_formats(tool, tmp_path):
    """--plot draws the scans of the run whatever file they go to."""
    for suffix in ("h5", "csv"):
        picture = tmp_path / f"run-{suffix}.png"
        ran = acquire(tool, "--channels", "0-1", "--scans", "2000", "--output",
                      str(tmp_path / f"run.{suffix}"), "--plot", str(picture))
        assert ran.returncode == 0, ran.stderr
        assert f"plot written to {picture}" in ran.stderr
        assert picture.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    with h5py.File(tmp_path / "run.h5", "r") as f:
        assert f["volts"].shape == (2000, 2)


def test_gzip_keeps_the_values_and_says_so(tool, tmp_path):
    plain, packed = tmp_path / "plain.h5", tmp_path / "packed.h5"
    common = ["--channels", "0-3", "--rate", "10000", "--scans", "20000", "--counts"]
    assert acquire(tool, *common, "--output", str(plain)).returncode == 0
    ran = acquire(tool, *common, "--gzip", "6", "--output", str(packed))
    assert ran.returncode == 0, ran.stderr
    with h5py.File(plain, "r") as a, h5py.File(packed, "r") as b:
        assert a["volts"].compression is None
        assert b["volts"].compression == "gzip" and b["volts"].shuffle
        np.testing.assert_array_equal(a["volts"][()], b["volts"][()])
        np.testing.assert_array_equal(a["counts"][()], b["counts"][()])
    assert packed.stat().st_size < plain.stat().st_size


@pytest.mark.parametrize("args,message", [
    (["--format", "h5"], "h5 needs a file"),
    (["--output", "/dev/null", "--format", "h5"], "needs a regular file"),
    (["--output", "run.npy", "--gzip", "3"], "--gzip is for h5 files"),
    (["--output", "run.h5", "--gzip", "10"], "bad --gzip '10'"),
])
def test_what_h5_cannot_be_written_to_is_refused(tool, tmp_path, args, message):
    ran = subprocess.run([tool, "--sim", "default", "acquire", "--scans", "10", *args],
                         capture_output=True, text=True, timeout=RUN_TIMEOUT_S,
                         env=_environment(), cwd=tmp_path)
    assert ran.returncode == 2
    assert message in ran.stderr


def test_an_existing_file_is_kept_unless_overwrite_is_given(tool, tmp_path):
    path = tmp_path / "kept.h5"
    path.write_bytes(b"precious")
    ran = acquire(tool, "--scans", "10", "--output", str(path))
    assert ran.returncode == 2 and "give --overwrite" in ran.stderr
    assert path.read_bytes() == b"precious"
    ran = acquire(tool, "--scans", "10", "--overwrite", "--output", str(path))
    assert ran.returncode == 0, ran.stderr
    with h5py.File(path, "r") as file:
        assert file["volts"].shape[0] == 10


def test_a_fifo_is_refused_without_blocking(tool, tmp_path):
    fifo = tmp_path / "pipe.h5"
    os.mkfifo(fifo)
    ran = subprocess.run([tool, "--sim", "default", "acquire", "--scans", "10", "--output",
                          str(fifo)], capture_output=True, text=True, timeout=RUN_TIMEOUT_S,
                         env=_environment())
    assert ran.returncode == 2
    assert "needs a regular file" in ran.stderr


def test_a_reader_follows_a_running_acquisition(tool, tmp_path):
    path = tmp_path / "live.h5"
    writer = start_acquire(tool, "--channels", "0-1", "--rate", "2000", "--duration", "4",
                           "--counts", "--output", str(path))
    try:
        seen = []
        with open_swmr(path) as file:
            volts = file["volts"]
            while writer.poll() is None:
                volts.refresh()
                seen.append(volts.shape[0])
                time.sleep(0.2)
        assert writer.wait(timeout=RUN_TIMEOUT_S) == 0, writer.stderr.read()
    finally:
        writer.kill()
        writer.wait()
    growing = [rows for rows in seen if rows > 0]
    # Flushed at least every second: the rows grow in several steps while
    # the run lasts, never shrink, and the reader saw them before the end.
    assert seen == sorted(seen)
    assert len(set(growing)) >= 3, seen
    assert growing[-1] < 8000
    with h5py.File(path, "r") as file:
        assert file["volts"].shape == (8000, 2)
        assert_running_count(file["counts"][()])


def test_sigkill_leaves_the_scans_of_the_last_flush(tool, tmp_path):
    path = tmp_path / "killed.h5"
    rate = 5000
    writer = start_acquire(tool, "--channels", "0-1", "--rate", str(rate), "--counts",
                           "--output", str(path))
    try:
        with open_swmr(path) as file:
            deadline = time.monotonic() + 15
            while file["volts"].shape[0] < rate and time.monotonic() < deadline:
                time.sleep(0.1)
                file["volts"].refresh()
            start = file.attrs["start_time"]
        time.sleep(1.3)
        killed_at = time.time()
        writer.send_signal(signal.SIGKILL)
    finally:
        writer.kill()
        writer.wait()
    # Opened as a reader of a live file: the writer never cleared its mark.
    with h5py.File(path, "r", libver="latest", swmr=True) as file:
        rows = file["volts"].shape[0]
        counts = file["counts"][()]
    assert counts.shape == (rows, 2)
    assert_running_count(counts)
    recording = mirbax.read(path)  # opens it as such by itself
    assert len(recording) == rows
    np.testing.assert_array_equal(recording.counts, counts)
    started = time.mktime(time.strptime(start[:19], "%Y-%m-%dT%H:%M:%S")) - time.timezone
    acquired = (killed_at - started) * rate
    # What the last flush holds: at most about a second behind the kill
    # (the flush period, the stream's delivery, and this test's scheduling).
    assert rows <= acquired
    assert rows >= acquired - 2.5 * rate, (rows, acquired)


@pytest.mark.parametrize("counts", [False, True])
def test_a_full_disk_ends_the_run_with_the_rows_promised(tool, tmp_path, counts):
    path = tmp_path / "full.h5"
    ran = acquire(tool, "--channels", "0-3", "--rate", "20000", "--duration", "20",
                  *(["--counts"] if counts else []), "--output", str(path),
                  limit_bytes=1_500_000)
    assert ran.returncode == 5, ran.stderr
    assert "File too large" in ran.stderr
    promised = int(ran.stderr.split("it holds the ")[1].split()[0])
    assert promised > 1000
    with h5py.File(path, "r") as file:
        assert file["volts"].shape == (promised, 4)
        if counts:
            assert_running_count(file["counts"][()])
        else:
            assert np.all(np.isfinite(file["volts"][()]))


def test_mirbax_read_gives_the_same_run_from_h5_npy_and_csv(tool, tmp_path):
    common = ["--channels", "0-3", "--rate", "5000", "--scans", "1500"]
    for name, extra in (("run.h5", ["--counts"]), ("volts.npy", []), ("counts.npy", ["--counts"]),
                        ("volts.csv", [])):
        ran = acquire(tool, *common, *extra, "--output", str(tmp_path / name))
        assert ran.returncode == 0, ran.stderr
    h5 = mirbax.read(tmp_path / "run.h5")
    assert h5.channels == [0, 1, 2, 3] and h5.rate == 5000 and len(h5) == 1500
    np.testing.assert_allclose(h5.t, np.arange(1500) / 5000, rtol=1e-12)
    assert h5.description["values"] == "counts" and h5.counts.shape == (1500, 4)
    for name, tolerance in (("volts.npy", 0), ("counts.npy", 1e-12), ("volts.csv", 5.01e-7)):
        other = mirbax.read(tmp_path / name)
        np.testing.assert_allclose(other.volts, h5.volts, rtol=0, atol=tolerance, err_msg=name)
        np.testing.assert_allclose(other.t, h5.t, rtol=1e-12, err_msg=name)
        assert other.description["channels"] == [0, 1, 2, 3]
    np.testing.assert_array_equal(mirbax.read(tmp_path / "counts.npy").counts, h5.counts)
