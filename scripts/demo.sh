#!/usr/bin/env bash
# The demo: the mirbax tool on simulated boards of several families.  Steps
# whose library family is not built yet say so and the demo goes on.
set -uo pipefail
build=${1:-build}
tool="$build/tools/mirbax"
rigs="$(dirname "$0")/../sim/board-sets"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

step() {
  echo
  echo "\$ mirbax $*"
  "$tool" "$@"
}

step --sim 8001 8040:1 8147 8073 8180 8020:2 list
step --sim 8001 info
step --sim 8001 dio read
step --sim 8001 counter freq 0 1000
step --sim 8040 scan --channels 0-3
step --sim 8040 acquire --rate 20000 --duration 1 --check-pattern --counts --output "$out/samples.csv" --plot "$out/plot.png"
[ -s "$out/samples.csv" ] && { echo "(first lines of the CSV)"; head -4 "$out/samples.csv"; }
[ -s "$out/plot.png" ] && { cp "$out/plot.png" "$build/demo-plot.png"; echo "(plot kept in $build/demo-plot.png)"; }
step --sim 8073 dac set 0 32768
# A configured rig from a board-set file: paced at the clocks programmed, with
# sines, ramps and a recorded signal on its inputs.
step --sim "$rigs/bench.json" list
step --sim "$rigs/bench.json" scan --channels 0-7
step --sim default acquire --channels 0-3 --rate 8000 --duration 1 --output "$out/rig.csv" --plot "$out/rig.png"
[ -s "$out/rig.csv" ] && { echo "(first lines of the CSV: the run's description, then volts)"; head -4 "$out/rig.csv"; }
echo
echo "Every command: mirbax --help; each one: mirbax COMMAND --help (docs/cli.md)."
