"""Plays one period of a sine, 256 points at 10000 points per second, on
analog output 0 of a board with a waveform output (12-bit DACs: counts 0 to
4095, mid-scale 2048).

    usage: python3 dac_waveform.py [ENTRY]
"""

import sys

import numpy as np

import mirbax

entry = int(sys.argv[1], 0) if len(sys.argv) > 1 else mirbax.FIRST
points = np.round(2047.5 + 2047.5 * np.sin(2 * np.pi * np.arange(256) / 256)).astype(np.uint16)
with mirbax.Board(entry) as board:
    rate = board.dac.play(points, rate=10000)  # returns the clock obtained
    print(f"played {len(points)} points at {rate:.1f} Hz")
