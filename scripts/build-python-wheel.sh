#!/bin/sh
# Builds the wheel of the Python package offline, with Debian's packages
# alone (python3-pip, python3-setuptools, python3-wheel): no index, no build
# isolation.  The build runs on a copy of python/ and library/include (the
# headers the package carries), so the source tree is left as it was.
#   build-python-wheel.sh SOURCE_DIR OUT_DIR [PYTHON]
set -eu
source_dir=$(cd "$1" && pwd)
out_dir=$2
python=${3:-python3}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/library" "$out_dir"
cp -r "$source_dir/python" "$work/python"
cp -r "$source_dir/library/include" "$work/library/include"
rm -rf "$work/python/build" "$work/python"/*.egg-info
"$python" -m pip wheel --quiet --no-build-isolation --no-deps --no-index \
  --disable-pip-version-check "$work/python" -w "$out_dir"
ls "$out_dir"/mirbax-*.whl
