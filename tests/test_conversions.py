"""Conversion of Python values into the core's integers, floats, texts and arrays."""

import math

import numpy as np
import pytest

import Orvelle
from conftest import module_error

ERROR = module_error()


class BadInt:
    def __int__(self):
        raise KeyError("no integer here")


class TwoPartError(KeyError):
    def __init__(self, key, detail):
        super().__init__(key, detail)


class BadIntTwoParts:
    def __int__(self):
        raise TwoPartError("no integer", "here")


class BadStr:
    def __str__(self):
        raise LookupError("no text here")


# --- integers: the nf keyword of clusters is converted as an integer, and the nf check
# message reports the converted value (jj of order 0, so no value below is accepted).


@pytest.mark.parametrize(
    "value, expected",
    [
        (True, 1),
        (3.9, 3),
        (-3.9, -3),
        ("12", 12),
        ([7, 8], 7),
        ((2,), 2),
        ([[9]], 9),
        (3 + 4j, 3),
        (4294967301, 5),
        (2147483648, -2147483648),
        (-1, -1),
        (2**100 + 11, 11),
        (np.int64(6), 6),
        (np.array([4]), 4),
        (np.float32(2.5), 2),
    ],
)
def test_integer_conversion_keeps_the_low_32_bits_of_the_value(value, expected):
    with pytest.raises(ERROR) as caught:
        Orvelle.clusters(np.zeros((0, 0), np.int32), 0, 0, nf=value)
    assert str(caught.value).endswith(f"clusters:nf={expected}")


@pytest.mark.parametrize(
    "value, error",
    [
        ("x", ValueError),
        ([], IndexError),
        (None, TypeError),
        (object(), TypeError),
        (BadInt(), KeyError),
        (BadIntTwoParts(), KeyError),  # a class that a message alone cannot make: its base
        (float("nan"), ValueError),
        (["x"], ValueError),
    ],
)
def test_integer_conversion_failure_carries_the_message_with_the_pending_class(value, error):
    with pytest.raises(error) as caught:
        Orvelle.clusters(np.zeros((2, 2), np.int32), value, 0)
    assert caught.type is error
    message = "Orvelle.clusters() 2nd argument (maxsize) can't be converted to int"
    assert caught.value.args == (message,)


# --- floats: no routine of this issue converts a float, so the seam converts one directly.


@pytest.mark.parametrize(
    "value, expected",
    [
        (2, 2.0),
        ("2.5", 2.5),
        ([0.5], 0.5),
        ([[0.25, 9]], 0.25),
        (3 + 4j, 3.0),
        (True, 1.0),
        (0.1, float(np.float32(0.1))),
        (1e40, math.inf),
        (-1e40, -math.inf),
        (3.4028235e38, float(np.finfo(np.float32).max)),
    ],
)
def test_float_conversion_rounds_to_a_32_bit_float(seam, value, expected):
    assert seam.to_float(value) == expected


@pytest.mark.parametrize(
    "value, error", [("x", ValueError), ([], IndexError), (None, TypeError), ("", ValueError)]
)
def test_float_conversion_failure_carries_the_message(seam, value, error):
    with pytest.raises(error, match="^the av message$") as caught:
        seam.to_float(value, "the av message")
    assert caught.type is error


# --- texts


@pytest.mark.parametrize(
    "value, length, expected",
    [
        ("abc", 40, b"abc" + b" " * 37),
        ("x" * 45, 40, b"x" * 40),
        (None, 40, b" " * 40),
        (12, 40, b"12" + b" " * 38),
        ("ab\0cd", 40, b"ab" + b" " * 38),
        (b"raw", 5, b"raw  "),
        ("\u00e9", 4, "\u00e9".encode() + b"  "),
        (np.array([b"xy", b"zw"]), 6, b"xyzw  "),
        ("abc", None, b"abc"),
        (None, None, b""),
        (b"a\0b", None, b"a  "),
        (np.array([1], dtype="<i4"), None, b"\x01   "),
    ],
)
def test_text_field_is_padded_with_blanks_cut_and_closed(seam, value, length, expected):
    assert seam.to_text(value, length) == expected + b"\0"


@pytest.mark.parametrize(
    "value, error",
    [
        (np.array([b"ab", b"cd", b"ef"])[::2], ValueError),
        (BadStr(), LookupError),
        ("\ud800", UnicodeError),  # UnicodeEncodeError cannot be made from a message alone
    ],
)
def test_text_conversion_failure_carries_the_message(value, error):
    message = "string_from_pyobj failed in converting 3rd argument `str' of Orvelle.numbstr to"
    with pytest.raises(error) as caught:
        Orvelle.numbstr(4, 7, value)
    assert caught.type is error
    assert caught.value.args == (message + " a native text field",)


@pytest.mark.parametrize("text", ["abcd", "", None, b"bytes", 12345, np.array([b"ab"])])
def test_numbstr_writes_into_a_temporary_field(text):
    before = text.copy() if isinstance(text, np.ndarray) else text
    assert Orvelle.numbstr(6, 42, text) is None
    assert np.array_equal(text, before) if isinstance(text, np.ndarray) else text == before


# --- arrays: v of findneighbors has the fixed extent nf; node 1 of jj is linked to node 2, so a
# v that is used in place receives 2 in its first entry.


def linked_pair():
    return np.array([[0, 1], [1, 0]], dtype=np.int32, order="F")


def int32_array(values, **kw):
    return np.array(values, dtype=np.int32, **kw)


IN_PLACE, COPY = "in place", "copy"


@pytest.mark.parametrize(
    "make_v, outcome",
    [
        (lambda: int32_array([0, 0]), IN_PLACE),
        (lambda: np.array([0, 0], dtype=np.uint32), IN_PLACE),
        (lambda: int32_array([[0, 0]]), IN_PLACE),
        (lambda: int32_array([[0], [0]]), IN_PLACE),
        (lambda: [0, 0], COPY),
        (lambda: [1.7, 2.2], COPY),
        (lambda: np.array([0, 0], dtype=np.int64), COPY),
        (lambda: np.array([0, 0], dtype=">i4"), COPY),
        (lambda: int32_array([0, 9, 0, 9])[::2], COPY),
        (lambda: np.zeros(2, dtype=np.float32), COPY),
    ],
)
def test_array_is_used_in_place_only_in_the_native_form(make_v, outcome):
    v = make_v()
    before = np.array(v, copy=True)
    assert Orvelle.findneighbors(linked_pair(), 1, v, 0) is None
    if outcome == IN_PLACE:
        assert np.asarray(v).ravel()[0] == 2
    else:
        assert np.array_equal(np.asarray(v), before)


def test_read_only_array_is_copied():
    v = int32_array([0, 0])
    v.setflags(write=False)
    Orvelle.findneighbors(linked_pair(), 1, v, 0)
    assert v.tolist() == [0, 0]


@pytest.mark.parametrize(
    "v, shape_text",
    [([0, 0, 0], "(3,)"), (5, "()"), (np.zeros((2, 2), np.int32), "(2, 2)"), ([], "(0,)")],
)
def test_refused_shape_writes_a_diagnostic_and_raises_the_module_error(capsys, v, shape_text):
    with pytest.raises(ERROR) as caught:
        Orvelle.findneighbors(linked_pair(), 1, v, 0)
    assert str(caught.value) == (
        "failed in converting 3rd argument `v' of Orvelle.findneighbors to a native array"
    )
    diagnostic = capsys.readouterr().err.splitlines()
    assert len(diagnostic) == 1
    assert shape_text in diagnostic[0] and "`v' of Orvelle.findneighbors" in diagnostic[0]
    assert "bounds (2)" in diagnostic[0]


@pytest.mark.parametrize("v", [["a", "b"], [[0, 0], [0]], [object(), 1]])
def test_numpy_cast_errors_pass_through(capsys, v):
    with pytest.raises(Exception) as caught:
        Orvelle.findneighbors(linked_pair(), 1, v, 0)
    assert caught.type is not ERROR
    assert "Orvelle" not in str(caught.value)
    assert capsys.readouterr().err == ""


def test_row_ordered_matrix_is_copied_into_column_order():
    jj = np.zeros((3, 3), dtype=np.int32)  # row by row; node 1 links only to node 3, one way
    jj[0, 2] = 1
    v = int32_array([0, 0, 0])
    Orvelle.findneighbors(jj, 1, v, 0)
    assert v.tolist() == [3, 0, 0]
    Orvelle.findneighbors(jj, 3, v, 0)
    assert v.tolist() == [3, 0, 0]


def test_in_place_array_shares_memory_with_the_core_only_when_native():
    jj = np.zeros((3, 3), dtype=np.int32, order="F")
    jj[0, 1] = jj[1, 0] = jj[1, 2] = jj[2, 1] = 1
    vm, nvm = int32_array([1, 0, 0, 0]), int32_array([0])
    Orvelle.findtree(jj, vm, 1, nvm)
    assert vm.tolist() == [1, 2, 3, 0] and nvm.tolist() == [3]
    vm_list, nvm_list = [1, 0, 0, 0], [0]
    Orvelle.findtree(jj, vm_list, 1, nvm_list)
    assert vm_list == [1, 0, 0, 0] and nvm_list == [0]
