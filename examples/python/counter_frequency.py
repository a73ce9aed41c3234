"""Outputs a square wave of about 1000 Hz from counter block 0 and says the
frequency the 8254 divisors give.

    usage: python3 counter_frequency.py [ENTRY [HZ]]
"""

import sys

import mirbax

entry = int(sys.argv[1], 0) if len(sys.argv) > 1 else mirbax.FIRST
wanted = float(sys.argv[2]) if len(sys.argv) > 2 else 1000.0
with mirbax.Board(entry) as board:
    produced = board.counters.start_output_freq(block=0, hz=wanted)
    print(f"counter block 0 outputs {produced:.3f} Hz")
    print(f"counter 2 reads {board.counters.read(2)}")  # the output counter, running
    board.counters.stop_output_freq()
