"""python -m mirbax: lists the boards, as ``mirbax list`` does.

The library is found as :func:`mirbax.load` finds it (``MIRBAX_LIBRARY``,
then the installed tree, then the dynamic loader); ``--sim`` asks for the
simulated-board library, whose boards come from ``MIRBAXSIM_BOARDS``.
"""

import argparse
import sys
from typing import List, Optional

import mirbax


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
    if not boards:
        print("No boards found.")
    for board in boards:
        print(board)
    return 0


if __name__ == "__main__":
    sys.exit(main())
