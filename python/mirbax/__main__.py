"""python -m mirbax: lists the boards, as ``mirbax list`` does: with none, why (exit 4 when
the system gives no way to look at USB), and a pointer to ``mirbax doctor``.

The library is found as :func:`mirbax.load` finds it (``MIRBAX_LIBRARY``,
then the installed tree, then the dynamic loader); ``--sim`` asks for the
simulated-board library, whose boards come from ``MIRBAXSIM_BOARDS``.
"""

import argparse
import sys
from typing import List, Optional

import mirbax
from mirbax._devices import DOCTOR_HINT
from mirbax._tool_entries import why_no_boards


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m mirbax", description="Lists the MIRBAX boards.")
    parser.add_argument("--sim", action="store_true",
                        help="load the simulated-board library (libmirbax-sim.so)")
    parser.add_argument("--version", action="version", version=f"mirbax {mirbax.__version__}")
    arguments = parser.parse_args(argv)
    try:
        mirbax.load(sim=arguments.sim)
    except (mirbax.LibraryNotFoundError, RuntimeError) as error:
        print(f"python -m mirbax: {error}", file=sys.stderr)
        if isinstance(error, mirbax.LibraryNotFoundError):
            which = "libmirbax-sim.so" if arguments.sim else "libmirbax.so"
            print(f"python -m mirbax: set MIRBAX_LIBRARY to the path of {which} "
                  f"(in a build tree: MIRBAX_LIBRARY=build/sim/{which})", file=sys.stderr)
        return 1
    boards = mirbax.devices()
    for board in boards:
        print(board)
    if boards:
        return 0
    if arguments.sim:
        print("No boards found.")
        return 0
    return _no_boards()


def _no_boards() -> int:
    """Why no board is found, as ``mirbax list`` says it (exit 4 when the system gave no
    way to look), and where to look further."""
    try:
        reason, could_look = why_no_boards()
    except (mirbax.LibraryNotFoundError, RuntimeError) as missing:
        print("No boards found.")
        print(f"python -m mirbax: {missing}", file=sys.stderr)
        could_look = True
    else:
        print(reason, end="")
    print(DOCTOR_HINT)
    return 0 if could_look else 4


if __name__ == "__main__":
    sys.exit(main())
