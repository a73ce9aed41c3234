"""Stream from the default simulated rig at a programmed rate and report it.

    MIRBAX_LIBRARY=build/sim/libmirbax-sim.so python3 python/examples/paced_stream.py

The boards of the default board set keep their programmed clocks in real
time, so the rate measured here is the rate the counters were set to.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), ".."))

import mirbax  # noqa: E402
import mirbax.sim as sim  # noqa: E402

RATE = 5000.0
SECONDS = 2.0

mirbax.load(os.environ.get("MIRBAX_LIBRARY", "build/sim/libmirbax-sim.so"), sim=True)
sim.load_board_set()  # the default rig: full-scale sines with a little noise
with mirbax.Board(0) as board, board.adc.stream(rate=RATE, buffer_size=1024) as stream:
    start = time.monotonic()
    samples = 0
    while samples < RATE * SECONDS:
        block = stream.read(1024)
        samples += len(block)
    elapsed = time.monotonic() - start
    print(f"clock set to {stream.rate:.6g} Hz; {samples} samples in {elapsed:.3f} s: "
          f"{samples / elapsed:.1f} samples/s; first samples {list(block[:4])}")
