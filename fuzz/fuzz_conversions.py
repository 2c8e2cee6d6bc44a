#!/usr/bin/env python3
"""Fuzzes the argument conversions of the module with arbitrary Python values.

Every call of numbstr, findneighbors, findtree, clusters, lognormal, fisherlog, of
sampling_criterion and save_sub_net on a fuzzed network state, and every assignment to a
globalvar attribute must return or raise an ordinary Python exception. A crash, a sanitizer
report, a hang or a SystemError (an error the module reported badly) is a finding. The calls run
in a scratch directory whose output_sampled/ exists, and save_sub_net gets file names inside it,
so no call can reach a fatal path by design. subsampling and init_random_seed are left out.

    python fuzz/fuzz_conversions.py [libFuzzer options] [corpus directory]
"""

import contextlib
import math
import os
import sys
import tempfile
import warnings

import atheris
import numpy as np

import Orvelle

ALLOCATABLE = ["a", "a_aux", "jj", "idx", "module_status", "key_prob", "modsize"]
SCALARS = ["mnew", "n", "imods"]
NAMES = ["name_sampled", "name_nodes", "name_links"]
ATTRIBUTES = ALLOCATABLE + SCALARS + NAMES

SPECIAL_INTS = [0, 1, -1, 2, 3, 2**31 - 1, 2**31, -(2**31), -(2**31) - 1, 2**32 + 5, 2**63,
                -(2**63) - 1, 2**64, 10**30, -(10**40)]
SPECIAL_FLOATS = [math.nan, -math.nan, math.inf, -math.inf, -0.0, 0.0, 5e-324, 1e-45, 0.5,
                  0.9999999, 1.0, 3.4028235e38, 3.5e38, 1e308]
TEXT_PIECES = ["", " ", "\x00", "\ud800", "\udfff", "toy", "12", "2.5", "x" * 70, "\u00e9",
               "\U0001f600", "./output_sampled/t", "nan", "-inf", "1e40"]
DTYPES = ["i1", "i2", "i4", "i8", "u1", "u4", "u8", ">i4", "<i4", "f2", "f4", "f8", ">f4",
          "c8", "c16", "?", "S1", "S4", "U2", "O", "M8[s]", "V4"]


class Evil:
    """A value whose conversions run arbitrary code: raising, calling back into the module,
    or changing the network state while a routine is converting its arguments."""

    def __init__(self, action, value):
        self.action = action
        self.value = value

    def __index__(self):
        self.action()
        return int(self.value) if isinstance(self.value, int) else 0

    __int__ = __index__

    def __float__(self):
        self.action()
        return float(self.value) if isinstance(self.value, (int, float)) else 0.0

    def __array__(self, dtype=None, copy=None):
        self.action()
        return np.asarray(self.value)

    def __str__(self):
        self.action()
        return str(self.value)


def evil_actions(fdp):
    def raise_value_error():
        raise ValueError("from a conversion")

    def reenter():
        Orvelle.numbstr(4, 7, "abcd")

    def release_state():
        Orvelle.globalvar.key_prob = None
        Orvelle.globalvar.a = None

    def grow_state():
        Orvelle.globalvar.n = 1000
        Orvelle.globalvar.imods = 1000

    def replace_matrix():
        Orvelle.globalvar.a = np.ones((3, 3), dtype=np.int32)

    actions = [raise_value_error, reenter, release_state, grow_state, replace_matrix]
    return actions[fdp.ConsumeIntInRange(0, len(actions) - 1)]


def make_array(fdp):
    dtype = np.dtype(DTYPES[fdp.ConsumeIntInRange(0, len(DTYPES) - 1)])
    shape = tuple(fdp.ConsumeIntInRange(0, 5) for _ in range(fdp.ConsumeIntInRange(0, 3)))
    count = math.prod(shape)
    if dtype.kind == "O":
        array = np.array([make_value(fdp, 3) for _ in range(count)] + [None], dtype=object)[:-1]
    elif dtype.kind in "iu" and fdp.ConsumeBool():
        array = np.array([fdp.ConsumeIntInRange(-1, 3) for _ in range(count)]).astype(dtype)
    else:
        raw = fdp.ConsumeBytes(count * dtype.itemsize)
        raw += bytes(count * dtype.itemsize - len(raw))
        array = np.frombuffer(raw, dtype=dtype).copy()
        # Only values NumPy itself can hold: code points up to U+10FFFF, booleans 0 and 1.
        if dtype.kind == "U":
            array = (array.view(np.uint32) % 0x110000).view(dtype)
        elif dtype.kind == "b":
            array = array.view(np.uint8) % 2 == 1
    array = array.reshape(shape)
    for _ in range(fdp.ConsumeIntInRange(0, 3)):
        change = fdp.ConsumeIntInRange(0, 6)
        if change == 0:
            array = np.asfortranarray(array)
        elif change == 1 and array.ndim:
            array = array[::2]
        elif change == 2 and array.ndim:
            array = array[::-1]
        elif change == 3:
            array = array.T
        elif change == 4:
            array = array.copy()
            array.setflags(write=False)
        elif change == 5 and array.ndim:
            array = np.broadcast_to(array[:1], (fdp.ConsumeIntInRange(0, 4),) + array.shape[1:])
        elif change == 6 and array.ndim == 2:
            array = array[:, ::2]
    return array


def make_matrix(fdp):
    """A 0/1 square matrix of 32-bit integers: the kind of value that reaches the core."""
    nf = fdp.ConsumeIntInRange(0, 6)
    values = [1 if fdp.ConsumeBool() else fdp.ConsumeIntInRange(-1, 2) for _ in range(nf * nf)]
    matrix = np.array(values, dtype=np.int32).reshape(nf, nf)
    return matrix if fdp.ConsumeBool() else np.asfortranarray(matrix)


def make_value(fdp, depth=0):
    kind = fdp.ConsumeIntInRange(0, 18)
    if kind == 0:
        return fdp.ConsumeInt(fdp.ConsumeIntInRange(1, 24))
    if kind == 1:
        return fdp.ConsumeIntInRange(-3, 12)
    if kind == 2:
        return SPECIAL_INTS[fdp.ConsumeIntInRange(0, len(SPECIAL_INTS) - 1)]
    if kind == 3:
        return fdp.ConsumeFloat()
    if kind == 4:
        return SPECIAL_FLOATS[fdp.ConsumeIntInRange(0, len(SPECIAL_FLOATS) - 1)]
    if kind == 5:
        return fdp.ConsumeUnicode(fdp.ConsumeIntInRange(0, 80))
    if kind == 6:
        count = fdp.ConsumeIntInRange(0, 4)
        return "".join(TEXT_PIECES[fdp.ConsumeIntInRange(0, len(TEXT_PIECES) - 1)] for _ in range(count))
    if kind == 7:
        return fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 80))
    if kind == 8:
        return None
    if kind == 9:
        return fdp.ConsumeBool()
    if kind == 10:
        return complex(fdp.ConsumeFloat(), fdp.ConsumeFloat())
    if kind in (11, 12) and depth < 4:
        items = [make_value(fdp, depth + 1) for _ in range(fdp.ConsumeIntInRange(0, 5))]
        return items if kind == 11 else tuple(items)
    if kind == 13:
        return make_array(fdp)
    if kind == 14:
        scalar_types = [np.int32, np.int64, np.uint8, np.float32, np.float64, np.bool_, np.str_,
                        np.bytes_, np.complex64]
        scalar_type = scalar_types[fdp.ConsumeIntInRange(0, len(scalar_types) - 1)]
        value = make_value(fdp, depth + 1)
        if scalar_type in (np.str_, np.bytes_) and not isinstance(value, (str, bytes)):
            value = ""  # np.bytes_(n) would make a string of n zero bytes
        with contextlib.suppress(Exception):
            return scalar_type(value)
        return scalar_type()
    if kind == 15 and depth < 4:
        return Evil(evil_actions(fdp), make_value(fdp, depth + 1))
    if kind == 16:
        data = fdp.ConsumeBytes(fdp.ConsumeIntInRange(0, 16))
        return memoryview(data) if fdp.ConsumeBool() else bytearray(data)
    if kind == 17:
        rows = fdp.ConsumeIntInRange(0, 5)
        columns = fdp.ConsumeIntInRange(0, 5)
        return [[fdp.ConsumeIntInRange(-1, 2) for _ in range(columns)] for _ in range(rows)]
    if kind == 18:
        return make_matrix(fdp)
    selfish = []
    selfish.append(selfish)
    return selfish


def int_vector(fdp, extent):
    return np.array([fdp.ConsumeIntInRange(-2, 8) for _ in range(max(extent, 0))], dtype=np.int32)


# Plausible arguments of each routine, so that many calls get past the conversions into the core.
def plausible(fdp, routine):
    matrix = make_matrix(fdp)
    nf = matrix.shape[0]
    intervals = fdp.ConsumeIntInRange(0, 40)
    table = np.zeros(intervals + 1, dtype=np.float32)
    return {
        "numbstr": [fdp.ConsumeIntInRange(-2, 12), fdp.ConsumeIntInRange(-5, 10**6),
                    "x" * fdp.ConsumeIntInRange(0, 12)],
        "findneighbors": [matrix, fdp.ConsumeIntInRange(0, nf + 1), int_vector(fdp, nf), 0],
        "findtree": [matrix, int_vector(fdp, nf + 1), fdp.ConsumeIntInRange(0, nf + 1),
                     int_vector(fdp, 1)],
        "clusters": [matrix, 0, 0],
        "lognormal": [fdp.ConsumeFloatInRange(-1.0, 3.0), fdp.ConsumeFloatInRange(-1.0, 3.0),
                      table, table.copy()],
        "fisherlog": [fdp.ConsumeFloatInRange(-0.5, 1.5), table, table.copy()],
    }[routine]


KEYWORDS = {
    "numbstr": ["id", "number", "str"],
    "findneighbors": ["jj", "n", "v", "m", "nf"],
    "findtree": ["jj", "vm", "n", "nvm", "nf"],
    "clusters": ["jj", "maxsize", "icount", "nf"],
    "lognormal": ["av", "sigma", "x", "rhoc", "np"],
    "fisherlog": ["y", "x", "rhoc", "np"],
}


def call_routine(fdp):
    routine = list(KEYWORDS)[fdp.ConsumeIntInRange(0, len(KEYWORDS) - 1)]
    arguments = plausible(fdp, routine)
    for position in range(len(arguments)):
        if fdp.ConsumeIntInRange(0, 3) == 0:
            arguments[position] = make_value(fdp)
    keywords = {}
    optional = KEYWORDS[routine][len(arguments):]
    if optional and fdp.ConsumeBool():
        keywords[optional[0]] = make_value(fdp) if fdp.ConsumeBool() else fdp.ConsumeIntInRange(-1, 8)
    shape = fdp.ConsumeIntInRange(0, 7)
    if shape == 0 and arguments:
        arguments.pop()
    elif shape == 1:
        arguments.append(make_value(fdp))
    elif shape == 2:
        keywords[KEYWORDS[routine][fdp.ConsumeIntInRange(0, len(arguments) - 1)]] = make_value(fdp)
    elif shape == 3:
        keywords[fdp.ConsumeUnicode(4)] = make_value(fdp)
    elif shape == 4:
        for name, value in zip(KEYWORDS[routine], list(arguments)):
            keywords[name] = value
        arguments = []
    getattr(Orvelle, routine)(*arguments, **keywords)


def fuzz_state(fdp):
    """Assigns fuzzed values to globalvar attributes, reading every one back; an old view is
    used after its attribute has been replaced."""
    state = Orvelle.globalvar
    for _ in range(fdp.ConsumeIntInRange(0, 6)):
        name = ATTRIBUTES[fdp.ConsumeIntInRange(0, len(ATTRIBUTES) - 1)]
        old = getattr(state, name)
        value = make_value(fdp)
        if name in ALLOCATABLE and fdp.ConsumeBool():
            value = make_matrix(fdp) if name in ("a", "a_aux", "jj") else int_vector(fdp, fdp.ConsumeIntInRange(0, 6))
        elif name in SCALARS and fdp.ConsumeBool():
            value = fdp.ConsumeIntInRange(-1, 7)
        with contextlib.suppress(Exception):
            if fdp.ConsumeIntInRange(0, 9) == 0:
                delattr(state, name)
            else:
                setattr(state, name, value)
        if isinstance(old, np.ndarray):
            old.sum()
            if old.flags.writeable and old.size:
                old.flat[0] = old.flat[-1]
        for every in ATTRIBUTES:
            getattr(state, every)
    repr(state)


SUB_NET_NAMES = {name: f"./output_sampled/s_{name}.txt".ljust(60) for name in NAMES}


def plausible_state(fdp):
    """A network state that the routines on the state accept, for fuzz_state to spoil."""
    state = Orvelle.globalvar
    n = fdp.ConsumeIntInRange(0, 6)
    mnew = fdp.ConsumeIntInRange(0, n)
    sizes = [fdp.ConsumeIntInRange(0, 2) for _ in range(fdp.ConsumeIntInRange(0, 3))]
    sizes.append(max(n - sum(sizes), 0))
    state.n, state.mnew, state.imods = n, mnew, len(sizes)
    state.a = make_square(fdp, n, [0, 1])
    state.a_aux = make_square(fdp, n, [0, 1, 2])
    state.jj = make_square(fdp, mnew, [0, 1])
    state.idx = [fdp.ConsumeIntInRange(0, mnew) for _ in range(n)]
    state.key_prob = [0.0] * n
    state.modsize = sizes
    state.module_status = [fdp.ConsumeIntInRange(0, 1) for _ in sizes]


def make_square(fdp, order, values):
    entries = [values[fdp.ConsumeIntInRange(0, len(values) - 1)] for _ in range(order * order)]
    return np.array(entries, dtype=np.int32).reshape(order, order)


def call_on_state(fdp):
    if fdp.ConsumeBool():
        Orvelle.sampling_criterion(make_value(fdp) if fdp.ConsumeBool() else fdp.ConsumeIntInRange(-2, 7))
        return
    for name, path in SUB_NET_NAMES.items():
        setattr(Orvelle.globalvar, name, path)
    Orvelle.save_sub_net()


def reset_state():
    state = Orvelle.globalvar
    for name in ALLOCATABLE:
        setattr(state, name, None)
    for name in SCALARS:
        setattr(state, name, 0)
    for name in NAMES:
        setattr(state, name, np.zeros(60, dtype="S1"))


def enter_scratch_directory():
    """Entered at the first input, after libFuzzer has started its jobs and opened its logs."""
    scratch = tempfile.mkdtemp(prefix="orvelle_fuzz_conversions_")
    os.chdir(scratch)
    os.mkdir("output_sampled")
    return scratch


SCRATCH = []


def test_one_input(data):
    if not SCRATCH:
        SCRATCH.append(enter_scratch_directory())
    fdp = atheris.FuzzedDataProvider(data)
    saved = sys.stdout, sys.stderr
    sys.stdout = sys.stderr = SINK
    try:
        what = fdp.ConsumeIntInRange(0, 2)
        if what == 0:
            call_routine(fdp)
        else:
            if fdp.ConsumeBool():
                plausible_state(fdp)
            fuzz_state(fdp)
            if what == 2:
                call_on_state(fdp)
    except SystemError:
        sys.stdout, sys.stderr = saved
        raise
    except Exception:
        pass
    finally:
        sys.stdout, sys.stderr = saved
        reset_state()


def absolute_paths(arguments):
    """The corpus and artifact paths as absolute ones, since the run changes directory."""
    result = []
    for argument in arguments:
        if argument.startswith("-artifact_prefix="):
            argument = "-artifact_prefix=" + os.path.abspath(argument.split("=", 1)[1]) + os.sep
        elif not argument.startswith("-"):
            argument = os.path.abspath(argument)
        result.append(argument)
    return result


def main():
    arguments = [sys.argv[0]] + absolute_paths(sys.argv[1:])
    warnings.simplefilter("ignore")
    atheris.Setup(arguments, test_one_input)
    atheris.Fuzz()


SINK = open(os.devnull, "w")

if __name__ == "__main__":
    main()
