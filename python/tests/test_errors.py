"""Result codes become exceptions carrying the code, its text and the function."""

import pickle
from pathlib import Path

import pytest

import mirbax
from mirbax import errors


@pytest.mark.parametrize("code, cls, builtin", [
    (2, mirbax.NoBoardError, LookupError),
    (4, mirbax.BusyError, Exception),
    (6, mirbax.DeviceRemovedError, Exception),
    (13, mirbax.InvalidArgumentError, ValueError),
    (50, mirbax.NotSupportedError, Exception),
    (87, mirbax.InvalidArgumentError, ValueError),
    (232, mirbax.MirbaxTimeoutError, TimeoutError),
    (487, mirbax.InvalidAddressError, IndexError),
    (1167, mirbax.DeviceRemovedError, Exception),
    (1349, mirbax.FeatureMissingError, Exception),
    (1413, mirbax.InvalidAddressError, IndexError),
    (1460, mirbax.MirbaxTimeoutError, TimeoutError),
    (1617, mirbax.DeviceRemovedError, Exception),
    (1784, mirbax.InvalidArgumentError, ValueError),
    (1117, mirbax.SamplesLostError, Exception),
    (31, mirbax.MirbaxError, Exception),
    (12345, mirbax.MirbaxError, Exception),
])
def test_codes_map_to_their_exception_classes(code, cls, builtin):
    error = errors.error_for(code, "DIO_Write8")
    assert type(error) is cls
    assert isinstance(error, mirbax.MirbaxError) and isinstance(error, builtin)
    assert error.code == code and error.function == "DIO_Write8"
    assert error.text == mirbax.result_text(code)
    assert str(error) == f"DIO_Write8: error {code} ({error.text})"


def test_texts_of_common_codes():
    assert mirbax.result_text(50) == "not supported by this board or firmware"
    assert mirbax.result_text(1349) == "the board lacks this feature"
    assert mirbax.result_text(99999) == "system error"


def test_success_raises_nothing_and_failure_raises():
    errors.check(0, "GetDevices")
    with pytest.raises(mirbax.NotSupportedError) as caught:
        errors.check(50, "ADC_GetScan")
    assert caught.value.code == 50


def test_exceptions_survive_pickling():
    error = pickle.loads(pickle.dumps(errors.error_for(1617, "DIO_Read8")))
    assert type(error) is mirbax.DeviceRemovedError
    assert (error.code, error.function) == (1617, "DIO_Read8")


def test_texts_come_from_the_c_header_table():
    header = (Path(__file__).resolve().parents[2] / "library" / "include"
              / "mirbax_errors.h").read_text(encoding="utf-8")
    table = errors.result_table()
    assert len(table) == header.count("\n  X(")
    assert table[1131] == ("POSSIBLE_DEADLOCK",
                           "ended from its own callback: it ends once the callback returns")
    assert mirbax.result_text(1617) == "the board has been removed; close the index and relink"


def test_every_named_constant_has_its_entry_in_the_table():
    table = errors.result_table()
    constants = {name: value for name, value in vars(errors).items()
                 if name.isupper() and isinstance(value, int)}
    assert len(constants) > 30
    for name, code in constants.items():
        assert table[code][0] == name, (name, code)


def test_every_code_the_package_names_is_in_the_header_table():
    # The constants are set from the header, so the type checker cannot see a
    # misspelt one: the sources are read for every errors.NAME instead.
    import ast

    names = set(errors.result_table()[code][0] for code in errors.result_table())
    used = set()
    for path in (Path(errors.__file__).resolve().parent).glob("*.py"):
        for node in ast.walk(ast.parse(path.read_text(encoding="utf-8"))):
            if isinstance(node, ast.Attribute) and node.attr.isupper() and \
                    isinstance(node.value, ast.Name) and node.value.id == "errors":
                used.add(node.attr)
            if isinstance(node, ast.ImportFrom) and node.module == "errors":
                used.update(alias.name for alias in node.names if alias.name.isupper())
    assert len(used) > 10
    assert used <= names, sorted(used - names)
    assert all(getattr(errors, name) == errors._CODES[name] for name in used)
