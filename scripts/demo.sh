#!/usr/bin/env bash
# The demo: builds what it runs (the libraries, the mirbax tool and its plot
# module: not the tests), then runs the tool on simulated boards of several
# families and ends with a summary of where things are.
#   demo.sh [BUILD_DIR [JOBS]]
set -uo pipefail
build=${1:-build}
jobs=${2:-2}
here=$(cd "$(dirname "$0")/.." && pwd)
tool="$build/tools/mirbax"
rigs="$here/sim/board-sets"
out="$build/demo"
log="$build/demo-build.log"

mkdir -p "$build"
echo "Building the libraries, the mirbax tool and its plot module"
echo "(about two minutes on 2 cores the first time; the build's output is in $log)"
start=$SECONDS
# A build tree the demo makes itself is optimized at -O1 without debug
# information: the same programs in about 40 % less compile time.  A tree
# that exists already is used as it is.
demo_flags=(-DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O1 -DNDEBUG"
  "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG")
if [ ! -f "$build/build.ninja" ]; then
  if ! cmake -S "$here" -B "$build" -G Ninja "${demo_flags[@]}" ${CMAKE_FLAGS:-} >"$log" 2>&1; then
    tail -30 "$log"; echo "demo: configuring failed (all of it in $log)"; exit 1
  fi
fi
if ! cmake --build "$build" -j"$jobs" --target mirbax-tool >>"$log" 2>&1; then
  grep -E "error|Error" "$log" | head -20; echo "demo: the build failed (all of it in $log)"; exit 1
fi
echo "Built in $((SECONDS - start)) s."
rm -rf "$out"
mkdir -p "$out"

step() {
  echo
  echo "\$ mirbax $*"
  "$tool" "$@"
}

step --sim 8001 8040:1 8147 8073 8180 8020:2 0001:loader list
step --sim 8040 info
step --sim 8001 dio read
step --sim 8001 counter freq 0 1000
step --sim 8040 scan --channels 0-3
step --sim 8040 acquire --rate 20000 --duration 1 --check-pattern --counts --output "$out/counts.csv" --plot "$out/counts.png"
[ -s "$out/counts.csv" ] && { echo "(first lines of the CSV)"; head -4 "$out/counts.csv"; }
step --sim 8073 dac set 0 32768
# A configured rig from a board-set file: paced at the clocks programmed, with
# sines, ramps and a recorded signal on its inputs.
step --sim "$rigs/bench.json" list
step --sim "$rigs/bench.json" scan --channels 0-7
# The default rig (a bare --sim): sines on the analog inputs.
step --sim acquire --channels 0-3 --rate 8000 --duration 1 --output "$out/sines.csv" --plot "$out/sines.png"
[ -s "$out/sines.csv" ] && { echo "(first lines of the CSV: the run's description, then volts)"; head -4 "$out/sines.csv"; }

cat <<SUMMARY

==============================================================================
The tool:      $tool   (docs/cli.md; every command has --help)
Try:           $tool --sim list --verbose
               $tool --sim -d 1 dio read
               $tool --sim acquire --channels 0-3 --rate 8000 --duration 2 --plot run.png
Files written: $out/  ($(cd "$out" && ls | tr '\n' ' '))
               sines.png: four sine channels of the default rig, one panel each
Everything else (tests, Settings, Python wheel, mirbax serve): make test, make python
==============================================================================
SUMMARY
