#!/bin/sh
# The Python package's payload classes are generated from the one .proto
# the C++ side compiles; this fails when the two have drifted apart.
#   check_generated_python.sh PROTOC SOURCE_DIR SCRATCH_DIR
set -eu
protoc=$1 source=$2 scratch=$3
mkdir -p "$scratch"
"$protoc" --python_out="$scratch" -I"$source/tools/fleet" "$source/tools/fleet/sparkplug_b.proto"
if ! cmp -s "$scratch/sparkplug_b_pb2.py" "$source/python/mirbax/_sparkplug_b_pb2.py"; then
  echo "python/mirbax/_sparkplug_b_pb2.py differs from what protoc makes of tools/fleet/sparkplug_b.proto;"
  echo "make it again: protoc --python_out=. -Itools/fleet tools/fleet/sparkplug_b.proto and rename it"
  exit 1
fi
echo "the Python payload classes match tools/fleet/sparkplug_b.proto"
