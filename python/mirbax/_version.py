"""The package's version: the version of the MIRBAX release it belongs to (CMakeLists.txt)."""

__version__ = "0.1.0"
