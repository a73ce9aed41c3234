#!/bin/sh
# pip installs the Python package as a user would, offline, with Debian's
# packages alone: a venv that sees the system's numpy and setuptools, and
# pip install --no-build-isolation --no-index.  Then the installed copy is
# used from outside the source tree: its version, its type marker, its own
# headers, and python -m mirbax on the simulated rig.
#   check_python_package.sh SOURCE_DIR PYTHON WORK_DIR SIM_LIBRARY RIG VERSION
set -eu
source_dir=$1 python=$2 work=$3 sim_library=$4 rig=$5 version=$6

rm -rf "$work"
mkdir -p "$work/tree/library"
# A copy of the parts pip needs, so the build leaves nothing in the sources.
cp -r "$source_dir/python" "$work/tree/python"
cp -r "$source_dir/library/include" "$work/tree/library/include"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/python" -m pip install --quiet --no-build-isolation --no-index \
  "$work/tree/python"

cd "$work"
"$work/venv/bin/python" - "$work/venv" "$version" <<'PY'
import sys
from pathlib import Path

import mirbax

venv, version = sys.argv[1], sys.argv[2]
package = Path(mirbax.__file__).resolve().parent
assert str(package).startswith(str(Path(venv).resolve())), package
assert mirbax.__version__ == version, (mirbax.__version__, version)
for name in ("py.typed", "include/mirbax_functions.h", "include/mirbax_sim.h",
             "include/mirbax_errors.h"):
    assert (package / name).is_file(), name
assert mirbax.result_text(1131).startswith("ended from its own callback"), mirbax.result_text(1131)
print("installed", mirbax.__version__, "at", package)
PY
output=$(MIRBAX_LIBRARY="$sim_library" MIRBAXSIM_BOARDS="$rig" "$work/venv/bin/python" -m mirbax --sim)
echo "$output"
echo "$output" | grep -q " 0  8040  SIM-8040"
echo "$output" | grep -q " 2  4001  SIM-4001"
"$work/venv/bin/python" -m mirbax --version | grep -qx "mirbax $version"

# A short acquisition in volts from the installed copy, on a simulated board.
MIRBAX_LIBRARY="$sim_library" "$work/venv/bin/python" - <<'PY'
import numpy as np

import mirbax
import mirbax.testing

mirbax.load(sim=True)
with mirbax.testing.attached(0x8040) as simulated:
    simulated.sim.set_analog_signal(0, "constant", offset=49152)
    simulated.sim.set_analog_signal(1, "constant", offset=16384)
    t, volts = simulated.board.acquire(rate=1000, scans=50, channels=range(2),
                                       ranges=mirbax.adc.RANGE_PM10V)
assert volts.shape == (50, 2), volts.shape
assert (volts == [5.0, -5.0]).all(), volts
assert np.allclose(t, np.arange(50) / 1000.0), t
print("acquired", len(t), "scans of", volts.shape[1], "channels:", volts[0])
PY

# The sim_board fixture reaches an application's pytest suite through the
# installed package's plugin entry point (no conftest.py), and unplugs the
# board after its test.
mkdir -p "$work/app_tests"
cat > "$work/app_tests/test_app.py" <<'PY'
import pytest

import mirbax.sim


@pytest.mark.sim_board(0x8140)
def test_the_fixture_gives_the_board_asked_for(sim_board):
    assert sim_board.board.pid == 0x8140
    assert mirbax.sim.boards() == [sim_board.sim]


def test_the_board_of_the_test_before_is_unplugged():
    assert mirbax.sim.boards() == []
PY
(cd "$work/app_tests" && MIRBAX_LIBRARY="$sim_library" "$work/venv/bin/python" -m pytest -q \
  -p no:cacheprovider test_app.py)
