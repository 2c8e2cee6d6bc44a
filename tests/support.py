"""What the key-node and sub-network tests share: a child interpreter for behaviour that ends
the process, the 32-bit float functions of the C library that the core calls, golden files."""

import contextlib
import ctypes
import ctypes.util
import os
import pathlib
import signal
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


def run_child_with_file_size_limit(body, cwd, limit):
    """run_child with no file growing beyond `limit` bytes: a write past it fails with EFBIG, as
    on a full disk (SIGXFSZ, which would end the process, is ignored)."""
    prelude = f"""
        import resource, signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, ({limit}, {limit}))
        """
    return run_child(textwrap.dedent(prelude) + textwrap.dedent(body), cwd)


@contextlib.contextmanager
def ctrl_c_after(seconds):
    """Raises KeyboardInterrupt in the main thread after `seconds` of the block, as Ctrl-C."""

    def interrupt(signum, frame):
        raise KeyboardInterrupt

    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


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
