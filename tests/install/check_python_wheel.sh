#!/bin/sh
# make python's wheel, built as the target builds it (offline, Debian's
# pip, setuptools and wheel): one pure-Python wheel of the release's version
# that carries the package, its type marker, the headers it reads its tables
# from, and the pytest plugin entry point of mirbax.testing.
#   check_python_wheel.sh SOURCE_DIR PYTHON WORK_DIR VERSION
set -eu
source_dir=$1 python=$2 work=$3 version=$4

rm -rf "$work"
"$source_dir/scripts/build-python-wheel.sh" "$source_dir" "$work/dist" "$python"
"$python" - "$work/dist" "$version" <<'PY'
import sys
import zipfile
from pathlib import Path

dist, version = Path(sys.argv[1]), sys.argv[2]
wheels = sorted(dist.glob("*.whl"))
assert [wheel.name for wheel in wheels] == [f"mirbax-{version}-py3-none-any.whl"], wheels
with zipfile.ZipFile(wheels[0]) as wheel:
    names = set(wheel.namelist())
    for name in ("mirbax/__init__.py", "mirbax/py.typed", "mirbax/testing.py",
                 "mirbax/include/mirbax_functions.h", "mirbax/include/mirbax_sim.h",
                 "mirbax/include/mirbax_errors.h"):
        assert name in names, name
    assert not [name for name in names if "tests/" in name or "__pycache__" in name], names
    info = f"mirbax-{version}.dist-info"
    metadata = wheel.read(f"{info}/METADATA").decode()
    assert f"\nVersion: {version}\n" in metadata, metadata
    assert "Requires-Dist: numpy" in metadata, metadata
    entry_points = wheel.read(f"{info}/entry_points.txt").decode()
    assert "[pytest11]\nmirbax.testing = mirbax.testing" in entry_points, entry_points
print("wheel", wheels[0].name, "holds", len(names), "files")
PY
