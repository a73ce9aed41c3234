"""The continuous acquisition of ``board.adc.stream(...)``, under its former module name.

:class:`AcquisitionStream` lives in :mod:`mirbax.adc_stream` (beside
:mod:`mirbax.dio_stream` and :mod:`mirbax.volts_stream`); importing it from
here keeps working.
"""

from .adc_stream import AcquisitionStream

__all__ = ["AcquisitionStream"]
