"""The error of a recording file that cannot be read."""


class RecordingError(ValueError):
    """A recording file is not one mirbax can read: it names the file and what is wrong."""
