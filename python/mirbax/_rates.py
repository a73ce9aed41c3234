"""Rates a board makes only approximately: the warning, and when it is given."""

from __future__ import annotations

import warnings

# The most a rate made may differ from the rate asked without a warning.
RATE_TOLERANCE = 1e-3


class ApproximateRateWarning(UserWarning):
    """The board's clock makes the rate asked only approximately (off by more than
    0.1 %); what it makes is what runs, and what the results report."""


def warn_if_approximate(asked: float, made: float, unit: str, clock: str) -> None:
    """Warn, at the caller of the package's public call, when ``made`` is off ``asked``
    by more than :data:`RATE_TOLERANCE`."""
    if abs(made - asked) > RATE_TOLERANCE * asked:
        warnings.warn(ApproximateRateWarning(
            f"{clock} makes {made:.9g} {unit}, not the {asked:g} asked "
            f"({(made - asked) / asked:+.3%})"), stacklevel=4)
