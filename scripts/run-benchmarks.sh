#!/bin/sh
# Runs every benchmark of a build and writes the figures, each next to its
# reference from the same run, into docs/performance.md (between the
# "results" markers) and BUILD_DIR/benchmark-results.md; the soak's figures
# also into docs/reliability.md (between the "soak" markers).  The server's
# load test needs BUILD_DIR/tools/mirbax.
#   [MIRBAX_SOAK_SECONDS=600] [MIRBAX_SERVE_LOAD_RATE=1e6] [MIRBAX_SERVE_LOAD_SECONDS=20] \
#     [MIRBAX_FLEET_HOSTS=50] [MIRBAX_FLEET_SECONDS=30] scripts/run-benchmarks.sh BUILD_DIR
# The fleet's load (bench/fleet_load_bench.py: hosts x 4 boards x 16 channels
# through one mosquitto) writes BUILD_DIR/benchmark-results/fleet_load.json;
# its figures are read into docs/performance.md by hand, with the machine's
# load at the time.
set -eu
build=${1:?usage: run-benchmarks.sh BUILD_DIR}
here=$(cd "$(dirname "$0")/.." && pwd)
out="$build/benchmark-results"
mkdir -p "$out"
found=0
for bench in "$build"/bench/bench_*; do
  [ -x "$bench" ] || continue
  found=1
  name=$(basename "$bench")
  echo "== $name"
  "$bench" --benchmark_min_time=0.5 --benchmark_out="$out/$name.json" --benchmark_out_format=json
done
[ "$found" = 1 ] || { echo "no benchmarks in $build/bench (configure with -DMIRBAX_BUILD_BENCH=ON)"; exit 1; }
# The server under load (bench/serve_load_bench.py): its figures go into the
# report whether it passed or not; a failure (a sample lost, memory that
# grows) fails the run once the report is written.
serve_status=0
echo "== serve_load_bench"
rm -f "$out/serve_load.json"
/usr/bin/python3 "$here/bench/serve_load_bench.py" --tool "$build/tools/mirbax" \
  --out "$out/serve_load.json" || serve_status=$?
echo "== fleet_load_bench"
fleet_status=0
/usr/bin/python3 "$here/bench/fleet_load_bench.py" --tool "$build/tools/mirbax" \
  --hosts "${MIRBAX_FLEET_HOSTS:-50}" --seconds "${MIRBAX_FLEET_SECONDS:-30}" \
  --out "$out/fleet_load.json" || fleet_status=$?
python3 "$here/scripts/benchmark_report.py" "$out" "$build/benchmark-results.md" \
  "$here/docs/performance.md" "$here/docs/reliability.md"
echo "results: $build/benchmark-results.md and docs/performance.md"
[ "$serve_status" = 0 ] || { echo "serve_load_bench failed (exit $serve_status)"; exit "$serve_status"; }
[ "$fleet_status" = 0 ] || { echo "fleet_load_bench failed (exit $fleet_status)"; exit "$fleet_status"; }
