"""Makes the first digital byte outputs, writes a walking bit to it and reads
every byte back.

    usage: python3 digital_output.py [ENTRY]
"""

import sys

import mirbax

entry = int(sys.argv[1], 0) if len(sys.argv) > 1 else mirbax.FIRST
with mirbax.Board(entry) as board:
    zeros = bytes(board.dio.byte_count)
    board.dio.configure(outputs=0x01, data=zeros)  # a bit per group of 8 lines: group 0 drives
    for bit in range(8):
        board.dio.write_byte(0, 1 << bit)
    board.dio.write_bit(0, True)  # line 0: byte 0, bit 0
    print(f"byte 0 reads {board.dio.read_all()[0]:02X}")
