"""numbstr on a text it can write into: the last id digits of the number's magnitude, and
positions past the end of the text only drop digits."""

import pytest


@pytest.mark.parametrize(
    "id, number, text, written",
    [
        (4, 7, b"abcd", b"0007"),
        (2, 12345, b"abcd", b"45cd"),
        (6, 123456, b"abcd", b"1234"),
        (12, -(2**31), b"x" * 12, b"002147483648"),
        (0, 5, b"ab", b"ab"),
        (-3, 5, b"ab", b"ab"),
        (2**31 - 1, 1234, b"abcd", b"0000"),
        (2**31 - 1, -(2**31), b"abcdef", b"000000"),
    ],
)
def test_numbstr_writes_the_last_digits(seam, id, number, text, written):
    assert seam.numbstr(id, number, text) == written
