#!/usr/bin/env python3
"""Writes the seed corpus of the two calibration fuzzers.

    fuzz/make_calibration_seeds.py [CORPUS_DIR]   (default: fuzz/corpus)

One seed per kind of file the parsers tell apart, so that a fuzz run starts
from every branch instead of having to grow a 128 KiB table byte by byte:

adc_calibration (binary, 131072 bytes per table): shorter than a table, one
table, one table and part of another, two tables, two tables and a tail.
The parser looks only at the length; the entries follow a short repeating
pattern, which keeps the files small in git.

dac_calibration (text, 65536 values): every form of a value (decimal, sign,
$ and 0x hexadecimal, the 32-bit limits, blanks and control characters
around it, empty lines, CR, LF and CR LF ends), each kind of bad value as
the first bad line of a file of its own (the parser stops checking values
after the first bad one), and whole files: all good, one value short, one
bad value, good values then garbage past the 65536th.

The seeds are committed; run this again after changing it.
"""
import os
import sys

TABLE_ENTRIES = 65536
TABLE_BYTES = 2 * TABLE_ENTRIES


def table(seed):
    """One table's bytes: a repeating pattern of 256 little-endian entries."""
    block = b"".join(((seed * 257 + i * 97) & 0xFFFF).to_bytes(2, "little") for i in range(256))
    return block * (TABLE_ENTRIES // 256)


def adc_seeds():
    return {
        "one_byte_short.bin": table(1)[:-1],
        "one_table.bin": table(2),
        "one_table_and_a_byte.bin": table(3) + b"\x7f",
        "one_and_a_half_tables.bin": table(4) + table(5)[: TABLE_BYTES // 2],
        "two_tables.bin": table(6) + table(7),
        "two_tables_and_a_tail.bin": table(8) + table(9) + b"tail past the two tables",
    }


# Short values with a few of each form, 16 to a block: full files stay
# near 150 KiB.
SHORT_VALUES = ["0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                "$F", "-1", "0xA", "+2", "0X1b", "-$2"]


def full_values(count=TABLE_ENTRIES):
    return [SHORT_VALUES[i % len(SHORT_VALUES)] for i in range(count)]


def text(lines, end="\n"):
    return (end.join(lines) + end).encode("latin-1")


def dac_seeds():
    value_forms = (
        b"0\n"
        b"65535\n"
        b"2147483647\n"
        b"-2147483648\n"
        b"+17\n"
        b"-17\n"
        b"$FFFFFFFF\n"
        b"$ffff\n"
        b"-$10\n"
        b"+$10\n"
        b"0x7fffffff\n"
        b"0XABCDEF\n"
        b"-0x1\n"
        b"0000000000000000000000000017\n"  # leading zeros: more digits than 64 bits hold
        b"$00000000000000000000000000ff\n"
        b"  \t 42 \t \n"          # blanks and tabs around
        b"\x01\x1f 43 \x1f\n"     # control bytes up to 0x20 are trimmed too
        b"\n\n   \n"              # empty and blank lines are skipped
        b"44\r"                   # CR alone ends a line
        b"45\r\n"                 # CR LF: one end and an empty line
        b"46"                     # last line without an end
    )
    bad_values = {
        "bad_decimal_past_the_limit.txt": "2147483648",
        "bad_negative_past_the_limit.txt": "-2147483649",
        "bad_hex_past_32_bits.txt": "$100000000",
        "bad_decimal_past_64_bits.txt": "123456789012345678901234567890",
        "bad_hex_past_64_bits.txt": "0x123456789abcdef0123",
        "bad_hex_mark_without_digits.txt": "0x",
        "bad_dollar_without_digits.txt": "$",
        "bad_sign_alone.txt": "-",
        "bad_two_signs.txt": "--1",
        "bad_digits_then_junk.txt": "12a",
        "bad_two_numbers.txt": "1 2",
        "bad_hex_digit.txt": "$FG",
        "bad_sign_after_hex_mark.txt": "0x-1",
        "bad_decimal_point.txt": "1.5",
        "bad_delete_byte_after_value.txt": "43 \x7f",  # 0x7f is not trimmed
    }
    seeds = {"value_forms.txt": value_forms}
    for name, bad in bad_values.items():
        seeds[name] = text(["5", "6", bad, "7"])
    values = full_values()
    seeds["full_lf.txt"] = text(values)
    # CR LF ends and a blank line after every 16 values.
    blank_lines = []
    for i, value in enumerate(values):
        blank_lines.append(value)
        if i % 16 == 15:
            blank_lines.append("")
    seeds["full_crlf_with_blank_lines.txt"] = text(blank_lines, "\r\n")
    seeds["full_cr.txt"] = text(values, "\r")
    seeds["one_value_short.txt"] = text(values[:-1])
    with_bad = list(values)
    with_bad[40000] = "forty thousand"
    seeds["full_with_a_bad_value.txt"] = text(with_bad)
    seeds["full_then_garbage.txt"] = text(values + ["garbage past the last value", "$$", "1"])
    return seeds


def write(directory, seeds):
    os.makedirs(directory, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(directory, name), "wb") as seed:
            seed.write(content)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    write(os.path.join(corpus, "adc_calibration"), adc_seeds())
    write(os.path.join(corpus, "dac_calibration"), dac_seeds())


if __name__ == "__main__":
    main()
