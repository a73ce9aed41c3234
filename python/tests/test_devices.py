"""Listing boards, resolving device indexes, identification."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

import mirbax
import mirbax.sim as sim


def test_no_boards_no_devices(bus):
    assert mirbax.devices() == []
    with pytest.raises(mirbax.NoBoardError) as caught:
        mirbax.Board(0)
    assert caught.value.code == 2


@pytest.mark.parametrize("pid, dio_bytes, counter_blocks", [
    (0x8040, 2, 1),
    (0x8020, 0, 5),
    (0x8001, 4, 3),
    (0x8006, 3, 2),
    (0x4001, 0, 0),
    (0x8013, 0, 0),  # not a known model: every capability cleared
])
def test_devices_report_the_capabilities_of_their_model(bus, pid, dio_bytes, counter_blocks):
    sim.attach(pid)
    [info] = mirbax.devices()
    assert (info.index, info.pid) == (0, pid)
    assert (info.dio_bytes, info.counter_blocks) == (dio_bytes, counter_blocks)
    assert info.capabilities.dio_lines == 8 * dio_bytes
    assert info.capabilities.counters == 3 * counter_blocks


def test_boards_are_listed_in_entry_order_with_their_names(bus):
    first = sim.attach(0x8040, sim.CYUSB3)
    second = sim.attach(0x8001, sim.WINUSB)
    first.set_product_name("USB-AI16-16A")
    second.set_product_name("USB-CTR-15")
    listed = mirbax.devices()
    assert [(info.index, info.pid, info.name) for info in listed] == [
        (0, 0x8040, "USB-AI16-16A"), (1, 0x8001, "USB-CTR-15")]
    assert mirbax.devices() == listed  # a second pass links nothing twice


def test_a_product_name_outside_ascii_comes_back_as_text(bus):
    sim.attach(0x8040).set_product_name("Meßkarte µ")
    assert mirbax.devices()[0].name == "Meßkarte µ"


def test_special_indexes_resolve_and_report_their_codes(bus):
    for pid in (0x8040, 0x8001):
        sim.attach(pid)
    mirbax.devices()
    assert mirbax.resolve(mirbax.FIRST) == 0
    assert mirbax.resolve(1) == 1
    with pytest.raises(mirbax.MirbaxError) as several:
        mirbax.resolve(mirbax.ONLY)
    assert (several.value.code, several.value.function) == (52, "ResolveDeviceIndex")
    with pytest.raises(mirbax.InvalidAddressError) as beyond:
        mirbax.resolve(32)
    assert beyond.value.code == 1413


def test_open_links_a_board_attached_since_the_last_pass(bus):
    sim.attach(0x8040)
    with mirbax.open() as board:
        assert (board.index, board.pid) == (0, 0x8040)


def test_a_removed_board_reports_removal_until_closed(attach):
    # On WinUSB a failed read shows the removal; the entry stays marked until closed.
    simulated, board = attach(0x8040, sim.WINUSB)
    simulated.detach()
    for _ in range(2):
        with pytest.raises(mirbax.DeviceRemovedError) as caught:
            mirbax.product_name(board.index)
        assert caught.value.code == 1617
    mirbax.close_device(board.index)
    with pytest.raises(mirbax.NoBoardError):
        mirbax.product_name(board.index)


def test_boards_are_found_by_their_custom_eeprom_bytes(bus):
    sim.attach(0x8040), sim.attach(0x8001)
    mirbax.devices()
    mirbax.Board(0).memory.write_eeprom(0, b"\x42\x43")
    mirbax.Board(1).memory.write_eeprom(0, b"\x42\x44")
    assert mirbax.find_by_eeprom(b"\x42\x44") == 1
    assert mirbax.find_by_eeprom(b"\x43", address=1) == 0
    assert mirbax.find_by_eeprom(b"\x99") is None
    with pytest.raises(mirbax.MirbaxError) as several:
        mirbax.find_by_eeprom(b"\x42")  # one byte at 0: GetDeviceByEEPROMByte
    assert (several.value.code, several.value.function) == (52, "GetDeviceByEEPROMByte")


def test_the_unique_id_is_the_serial_number_lowest_byte_first(attach):
    simulated, board = attach(0x8040)
    simulated.set_option("serial", 0x0102030405060708)
    assert mirbax.unique_id(board.index) == bytes.fromhex("0807060504030201")


def test_serial_numbers_print_in_hex_as_the_tool_shows_them(attach):
    simulated, board = attach(0x8040)
    simulated.set_option("serial", 0x4D42580000000001)
    serial = mirbax.serial_number(board.index)
    assert serial == 0x4D42580000000001
    assert (str(serial), f"{serial}", repr(serial)) == ("4D42580000000001", "4D42580000000001",
                                                        "0x4D42580000000001")
    assert f"{serial:d}" == str(0x4D42580000000001)
    assert mirbax.find_by_serial(serial) == board.index
    assert "4D42580000000001" in str(mirbax.device_info(board.index))


def test_python_m_mirbax_without_the_library_hints_at_mirbax_library(tmp_path):
    package_parent = Path(mirbax.__file__).resolve().parent.parent
    environment = dict(os.environ, MIRBAX_LIBRARY=str(tmp_path / "libmirbax-sim.so"),
                       PYTHONPATH=str(package_parent))
    run = subprocess.run([sys.executable, "-m", "mirbax", "--sim"], env=environment,
                         capture_output=True, text=True, cwd=tmp_path, check=False)
    if run.returncode == 0:
        pytest.skip("a libmirbax-sim.so is where the dynamic loader looks")
    assert run.returncode == 1
    assert "set MIRBAX_LIBRARY to the path of libmirbax-sim.so" in run.stderr, run.stderr


def test_raw_vendor_requests_and_bulk_transfers(attach):
    simulated, board = attach(0x8040)
    board.vendor_write(0x12, 0, 0, b"\x12\x34\x01\x00")  # the digital configuration request
    assert board.vendor_read(0x11, 0, 0, 8) == board.dio.read_all()
    simulated.write_bulk_in(sim.PIPE_IN_86, b"abc")
    assert board.bulk_in(6, 16) == b"abc"
    assert board.bulk_out(2, b"xyz") == 3
    assert simulated.read_bulk_out(sim.PIPE_OUT_02) == b"xyz"
    board.abort_pipe(0x86)
    assert simulated.log()[:3] + simulated.log()[-3:] == [
        "C 40 12 0000 0000 0004 12340100", "C c0 11 0000 0000 0008 1200",
        "C c0 11 0000 0000 0002 1200",
        "B 86 00000010 00000003", "B 02 00000003 00000003", "A 86"]
    with pytest.raises(mirbax.MirbaxError) as stalled:
        board.vendor_write(0x40, 0, 0)  # a request the board does not know
    assert stalled.value.code == 31


def _real_library_run(code, tmp_path):
    """``code`` in a fresh interpreter bound to the real-board library of this build."""
    package_parent = Path(mirbax.__file__).resolve().parent.parent
    real = Path(mirbax.library().path).resolve().parent / "libmirbax.so"
    if not real.exists():
        pytest.skip(f"no real-board library beside the simulated one ({real})")
    environment = dict(os.environ, MIRBAX_LIBRARY=str(real), PYTHONPATH=str(package_parent),
                       HOME=str(tmp_path))
    environment.pop("MIRBAXSIM_BOARDS", None)
    return subprocess.run([sys.executable, *code], env=environment, capture_output=True,
                          text=True, cwd=tmp_path, check=False, timeout=60)


# With no board on USB, Python says why as `mirbax list` does (the same survey, from
# the tool's own code) and points to `mirbax doctor`.
def test_no_board_on_usb_is_explained_as_mirbax_list_does(library, tmp_path):
    tool = os.environ.get("MIRBAX_TOOL")
    if not tool:
        pytest.skip("MIRBAX_TOOL is not set")
    listed = subprocess.run([tool, "list"], capture_output=True, text=True, check=False,
                            env=dict(os.environ, HOME=str(tmp_path)), timeout=60)
    if "No boards found." not in listed.stdout:
        pytest.skip("a board is attached to this machine")
    python_m = _real_library_run(["-m", "mirbax"], tmp_path)
    assert python_m.stdout == listed.stdout + "Run `mirbax doctor` to see every check.\n"
    assert python_m.returncode == listed.returncode
    opened = _real_library_run(["-c", "import mirbax; mirbax.open()"], tmp_path)
    assert "NoBoardError: ResolveDeviceIndex: error 2" in opened.stderr
    assert listed.stdout.splitlines()[1] in opened.stderr
    assert "Run `mirbax doctor` to see every check." in opened.stderr
