"""Lists the boards: entry, product ID, name, serial number, digital bytes and counter blocks.

    usage: python3 list_boards.py
"""

import mirbax

boards = mirbax.devices()  # links the boards
if not boards:
    print("No boards found.")
for board in boards:
    serial = f"{board.serial:016X}" if board.serial is not None else "-"
    print(f"{board.index:2d}  {board.pid:04X}  {board.name:<20s} {serial}  "
          f"{board.dio_bytes} digital bytes, {board.counter_blocks} counter blocks")
