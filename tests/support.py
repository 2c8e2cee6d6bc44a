"""What the key-node and sub-network tests share: a child interpreter for behaviour that ends
the process, the 32-bit float functions of the C library that the core calls, golden files."""

import ctypes
import ctypes.util
import os
import pathlib
import subprocess
import sys
import textwrap

import numpy as np

TESTS = pathlib.Path(__file__).resolve().parent
GOLDEN = TESTS / "golden"
# The shipped example network: 500 nodes in 5 modules of 100, NAME "example".
EXAMPLE_INPUTS = TESTS.parent / "examples" / "output_gen"
EXAMPLE = EXAMPLE_INPUTS / "example"

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name, _arity in [("logf", 1), ("expf", 1), ("powf", 2)]:
    getattr(_libm, _name).restype = ctypes.c_float
    getattr(_libm, _name).argtypes = [ctypes.c_float] * _arity


def logf(value):
    return np.float32(_libm.logf(value))


def expf(value):
    return np.float32(_libm.expf(value))


def powf(base, exponent):
    return np.float32(_libm.powf(base, exponent))


def child_command(body):
    """The command and environment of a new interpreter that runs `body` after
    `import Orvelle, numpy as np`, with this interpreter's path and the tests' directory."""
    script = "import Orvelle\nimport numpy as np\n" + textwrap.dedent(body)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([str(TESTS)] + [os.path.abspath(p) for p in sys.path])
    return [sys.executable, "-c", script], env


def run_child(body, cwd):
    """Runs `body` (see child_command) in a new interpreter whose working directory is `cwd`."""
    command, env = child_command(body)
    return subprocess.run(command, capture_output=True, text=True, env=env, cwd=cwd)


def start_child(body, cwd, *arguments, **options):
    """Starts `body` (see child_command) with `arguments` in sys.argv[1:]; returns its Popen."""
    command, env = child_command(body)
    return subprocess.Popen(command + [str(a) for a in arguments], env=env, cwd=cwd, **options)


def golden(name):
    return (GOLDEN / name).read_bytes()


_libc = ctypes.CDLL(None)
_libc.strtof.restype = ctypes.c_float
_libc.strtof.argtypes = [ctypes.c_char_p, ctypes.c_void_p]


def strtof(text):
    """The 32-bit float that `text` reads as, rounded once (no detour through a double)."""
    return np.float32(_libc.strtof(text.encode(), None))
