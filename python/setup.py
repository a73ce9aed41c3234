"""Builds the package with the C headers it reads at import copied into it.

The metadata is in pyproject.toml; this file only adds the headers
(mirbax/include/*.h) from the library's source tree, the one source of the
function table and of the result texts.
"""

import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py

HEADERS = ("mirbax_functions.h", "mirbax_sim.h", "mirbax_errors.h")
HERE = Path(__file__).resolve().parent


class BuildPyWithHeaders(build_py):
    def run(self):
        super().run()
        target = Path(self.build_lib) / "mirbax" / "include"
        target.mkdir(parents=True, exist_ok=True)
        for name in HEADERS:
            for folder in (HERE.parent / "library" / "include", HERE / "mirbax" / "include"):
                if (folder / name).is_file():
                    shutil.copyfile(folder / name, target / name)
                    break
            else:
                raise FileNotFoundError(f"{name}: build from the MIRBAX source tree "
                                        "(the headers are in library/include)")


setup(cmdclass={"build_py": BuildPyWithHeaders})
