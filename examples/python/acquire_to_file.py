"""A continuous acquisition at 10000 samples per second for one second: the
callback writes each block to a file of raw little-endian 16-bit samples.

    usage: python3 acquire_to_file.py [ENTRY [FILE]]     (FILE: samples.raw)

The callback runs on a thread of the package, never on the library's own.
"""

import sys
import time

import mirbax

entry = int(sys.argv[1], 0) if len(sys.argv) > 1 else mirbax.FIRST
path = sys.argv[2] if len(sys.argv) > 2 else "samples.raw"
written = 0

with open(path, "wb") as out, mirbax.Board(entry) as board:
    def on_block(block):  # a numpy array of uint16 samples
        global written
        out.write(block.astype("<u2").tobytes())
        written += len(block)

    with board.adc.stream(rate=10000, buffer_size=8192, callback=on_block) as stream:
        time.sleep(1.0)
    # Leaving the with block ended the stream: no callback runs after it.
    print(f"clock {stream.rate:.1f} Hz: {written} samples written")
