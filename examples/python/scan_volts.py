"""Reads one scan of analog inputs 0-3 in volts.

    usage: python3 scan_volts.py [ENTRY]
"""

import sys

import mirbax

entry = int(sys.argv[1], 0) if len(sys.argv) > 1 else mirbax.FIRST
with mirbax.Board(entry) as board:
    board.adc.set_scan_limits(0, 3)
    for channel, volts in enumerate(board.adc.scan_volts()):
        print(f"channel {channel}: {volts:+.4f} V")
