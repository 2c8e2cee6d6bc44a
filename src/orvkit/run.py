"""Runs of `Orvelle.subsampling` that cannot end the caller's process.

A run works in a prepared directory (./output_gen/ with the network, ./output_sampled/ with the
run log) and, by default, in a child process of its own: the core's state is process-wide, it
writes into its working directory, and a malformed input ends its process. The child's screen
output, exit status and standard error become a `RunResult` or an exception.

One run at a time holds a directory, from preparing it to reading its results (see
`orvkit.directory_lock`); the files given to the run are replaced whole, never rewritten in place
(see `orvkit.whole_files`), so no run ever reads another's network. An OSError met on the way
becomes a `FileRunError` that names the file.
"""

from __future__ import annotations

import contextlib
import importlib.util
import io
import json
import os
import secrets
import subprocess
import sys
import tempfile
import threading
import time
import warnings
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from orvkit._child import REFUSED_PREFIX, RunControl, is_module_error
from orvkit.config import CLOCK_SEEDS, NetworkFiles, RunConfig, checked_network
from orvkit.directory_lock import held_directory
from orvkit.errors import FatalRunError, RefusedRunError, RunError, RunWarning, file_failures
from orvkit.files import RunFiles
from orvkit.networks import write_network
from orvkit.readers import read_repetitions, read_run, read_statistics, to_dataframe
from orvkit.whole_files import place_file, replace_whole

FATAL_PREFIX = "Orvelle: fatal error: "
WARNING_PREFIX = "Orvelle: warning: "
DESCRIPTION_FILE = "orvkit-run.json"
CHILD_SCRIPT = Path(__file__).resolve().with_name("_child.py")

# A run in this process moves the whole process into its directory: such runs take turns, and
# orvkit resolves a relative path only while none is under way.
_working_directory_lock = threading.Lock()


@dataclass
class RunResult:
    """A completed run: its configuration (with the seed it ran under), directory, screen
    output, statistics table (one row per m, see `orvkit.readers.STATISTICS_FIELDS`), files,
    its per-repetition records in full precision (see `orvkit.readers.RECORD_DTYPE`), and the
    core's warnings about its input."""

    config: RunConfig
    files: RunFiles
    screen: str
    statistics: np.ndarray
    seconds: float
    warnings: tuple = ()
    repetitions: np.ndarray = None

    def __repr__(self):
        return (
            f"<RunResult {self.files.net_name}_{self.files.out_name} in {self.directory}: "
            f"{len(self.statistics)} rows, {self.seconds:.2f} s>"
        )

    @property
    def directory(self):
        return self.files.directory

    @property
    def dataframe(self):
        """The statistics table as a pandas DataFrame (needs pandas)."""
        return to_dataframe(self.statistics)

    @property
    def paths(self):
        """Name -> path of every file the run wrote (see `RunFiles.outputs`)."""
        outputs = self.files.outputs(self.config.criterion)
        return {name: path for name, path in outputs.items() if path.exists()}

    def outputs(self):
        """Every output file of the run, read (see `orvkit.readers.read_run`)."""
        return read_run(self.files, criterion=self.config.criterion)

    def summary(self):
        """Per m: mean, rms, standard error and 95% interval of every measure, in full
        precision, from the run's per-repetition records (see `orvkit.statistics`)."""
        from orvkit.statistics import summarise

        return summarise(self.repetitions)

    def plot(self, output_dir=None, **options):
        """The run's pictures (see `orvkit.plots.plot_run`; needs matplotlib), saved as PNG
        files in `output_dir` when it is given."""
        from orvkit.plots import plot_run

        return plot_run(self.files, output_dir, **options)


def absolute_path(path):
    """`path` made absolute; a relative one while no run in this process has moved the working
    directory."""
    path = Path(path)
    if path.is_absolute():
        return path.resolve()
    with _working_directory_lock:
        return path.resolve()


def absolute_network(network):
    """The network with the absolute paths of its files, when it is files; FileNotFoundError
    names a file that is missing."""
    if not isinstance(network, NetworkFiles):
        return network
    return NetworkFiles(absolute_path(network.links), absolute_path(network.modules)).checked()


def prepare(directory, network, net_name="net", *, wait=True):
    """Makes `directory` ready for runs on `network` (anything `RunConfig` takes as one):
    ./output_gen/ with the network's two files, ./output_sampled/ with an empty run log unless
    one exists. Returns the directory as a Path.

    Holds the directory as a run does (see `run`): waits for a run there to end, or with
    wait=False raises BusyDirectoryError. Network files are replaced whole, and left as they are
    when they hold the network already. Raises TypeError for a network of another kind and
    FileNotFoundError for a missing network file, both before anything is made; ValueError for a
    network whose last node has no link; FileRunError, naming the file, when the file system
    fails."""
    network = absolute_network(checked_network(network))
    files = RunFiles(absolute_path(directory), net_name, "run")
    with held_directory(files.directory, f"preparing {net_name}", wait=wait):
        _prepare(files, network)
    return files.directory


def _prepare(files, network):
    """Prepares the run directory, which this thread holds."""
    with file_failures("preparing the run directory", files.directory):
        files.input_dir.mkdir(exist_ok=True)
        files.output_dir.mkdir(exist_ok=True)
        files.run_log.touch()
    with file_failures("writing the network", files.link_input):
        if isinstance(network, NetworkFiles):
            place_file(network.links, files.link_input)
            place_file(network.modules, files.module_input)
        else:
            write_network(files.input_dir, files.net_name, network)


def _module_file():
    """The file of the Orvelle module this process would import."""
    module = importlib.util.find_spec("Orvelle")
    if module is None or not module.origin:
        raise ImportError("the Orvelle extension module is not installed")
    return module.origin


def _clock_count(seed):
    """The 32-bit clock count of a seed of 0..2^32-1, as the module's integers read it."""
    return seed - CLOCK_SEEDS if seed >= CLOCK_SEEDS // 2 else seed


def _child_command(run):
    """The child's command line: its script, the run (see orvkit._child), the file of the
    Orvelle module this process would import, so that the child loads that very build (a
    sanitizer build, say), and this process's pid."""
    return [sys.executable, str(CHILD_SCRIPT), json.dumps(run), _module_file(), str(os.getpid())]


def _run_in_child(files, run, timeout):
    # The child asks for a signal when its parent dies; Linux sends it when the thread that
    # started the child ends. That is this thread, which waits in subprocess.run until the
    # child has ended (and kills it on the way out of any exception), so the signal comes only
    # when this whole process dies.
    command = _child_command(run)
    try:
        with file_failures("starting the run's child process", command[0]):
            done = subprocess.run(
                command,
                check=False,
                cwd=files.directory,
                capture_output=True,
                text=True,
                timeout=timeout,
            )
    except subprocess.TimeoutExpired as expired:
        raise RunError(
            f"the run in {files.directory} took longer than {timeout} s and was stopped",
            screen=_text(expired.stdout),
            stderr=_text(expired.stderr),
            directory=files.directory,
        ) from None
    if done.returncode != 0:
        raise _child_failure(files, done)
    return done.stdout, done.stderr


def _text(output):
    if isinstance(output, bytes):
        return output.decode(errors="replace")
    return output or ""


def _child_failure(files, done):
    """The exception for a child that did not complete its run."""
    details = {
        "screen": done.stdout,
        "stderr": done.stderr,
        "returncode": done.returncode,
        "directory": files.directory,
    }
    for line in done.stderr.splitlines():
        if line.startswith(FATAL_PREFIX):
            return FatalRunError(line[len(FATAL_PREFIX) :], **details)
        if line.startswith(REFUSED_PREFIX):
            return RefusedRunError(line[len(REFUSED_PREFIX) :], **details)
    last_line = done.stderr.strip().splitlines()[-1:] or ["no message"]
    return RunError(
        f"the run in {files.directory} ended with status {done.returncode}: {last_line[0]}",
        **details,
    )


class _Copied(io.TextIOBase):
    """A text stream that writes through to `stream` at once and keeps a copy in `copy`."""

    def __init__(self, stream):
        self.stream = stream
        self.copy = io.StringIO()

    def writable(self):
        return True

    def write(self, text):
        self.copy.write(text)
        return self.stream.write(text)

    def flush(self):
        self.stream.flush()


def _run_in_this_process(files, run):
    """Runs in the caller's process: a fatal error of the core ends it. Standard error is not
    held back, so the core's warnings show as they come, before a fatal error too. The clock
    count is pinned for the run's length, for every caller of the module in this process."""
    import Orvelle

    screen, errors = io.StringIO(), _Copied(sys.stderr)
    control = RunControl(_module_file())
    with (
        _working_directory_lock,
        _working_directory(files.directory),
        contextlib.redirect_stdout(screen),
        contextlib.redirect_stderr(errors),
    ):
        control.repeat(run["clock"], run["records"])
        try:
            Orvelle.subsampling(**run["arguments"])
        except Exception as failure:
            if not is_module_error(failure):
                raise
            raise RefusedRunError(str(failure), screen=screen.getvalue()) from None
        finally:
            control.release()
    return screen.getvalue(), errors.copy.getvalue()


def _core_warnings(stderr):
    """The core's warnings in what a run wrote to standard error, each without its prefix."""
    lines = stderr.splitlines()
    return tuple(line[len(WARNING_PREFIX) :] for line in lines if line.startswith(WARNING_PREFIX))


@contextlib.contextmanager
def _working_directory(directory):
    before = os.getcwd()
    with file_failures("entering the run directory", directory):
        os.chdir(directory)
    try:
        yield
    finally:
        os.chdir(before)


def _describe(files, config):
    description = dict(config.describe(), m=list(config.m), hidden_modules=list(config.hidden))
    path = files.directory / DESCRIPTION_FILE
    with file_failures("writing the run description", path):
        replace_whole(path, (json.dumps(description, indent=2) + "\n").encode())


def _run_directory(directory):
    """The run's directory as an absolute path: a new temporary one when it is None."""
    if directory is not None:
        return absolute_path(directory)
    with file_failures("making a temporary run directory", tempfile.gettempdir()):
        return Path(tempfile.mkdtemp(prefix="orvelle-run-"))


def _read_results(files):
    """The run's table and its per-repetition records."""
    with file_failures("reading the run's table", files.statistics):
        statistics = read_statistics(files.statistics)
    with file_failures("reading the run's records", files.repetitions):
        return statistics, read_repetitions(files.repetitions)


def run(config=None, directory=None, *, isolate=True, timeout=None, wait=True, **options):
    """Runs one configuration and returns its `RunResult`.

    `config` is a `RunConfig`, or leave it out and give its fields as keywords
    (`run(network=..., criterion=4, m=range(10, 101, 10), seed=7)`). The same seed gives the
    same files byte for byte; without one the run takes a fresh seed and records it in the
    result's configuration and in orvkit-run.json. `directory` is prepared as
    `prepare` does; by default a new temporary directory (kept: the result's paths point into
    it). One run at a time holds a directory, from preparing it to reading its results: a run
    into a directory that another holds waits for it to end, or with `wait=False` raises
    `BusyDirectoryError` naming the run that holds it.

    With `isolate` (the default) the run has a child process of its own, which ends when the
    caller's process ends, and a fatal error of the core raises `FatalRunError` with the core's
    message instead of ending the caller; `timeout` (seconds) stops a child that runs too long.
    With `isolate=False` the run moves the working directory of the whole process into its
    directory for its length: other threads that use relative paths meanwhile see the run's
    directory, and two such runs in one process take turns. The directory also gets
    orvkit-run.json, the configuration, for `orvelle plot`. The core's warnings about the run's
    input are kept in the result's `warnings`; a child's are issued as `RunWarning` (in this
    process the core writes them to standard error as they come).

    Raises ValueError or TypeError for a configuration the run cannot carry out and
    FileNotFoundError for a missing network file, before anything is made; `RefusedRunError`
    for arguments the module refuses; `FatalRunError` for a fatal error of the core;
    `BusyDirectoryError` (with wait=False); `FileRunError` when the file system fails the run
    (a full disk, a blocked directory, a vanished file), naming the file; `RunError` for a
    child that runs past `timeout` or ends otherwise.
    """
    if config is None:
        config = RunConfig(**options)
    elif options:
        config = config.replace(**options)
    if config.seed is None:
        config = config.replace(seed=secrets.randbits(32))
    network = absolute_network(config.network)
    files = RunFiles(_run_directory(directory), config.net_name, config.out_name)
    task = f"the run {config.net_name}/{config.out_name}"
    with held_directory(files.directory, task, wait=wait):
        _prepare(files, network)
        _describe(files, config)
        run = {
            "arguments": config.subsampling_arguments(),
            "clock": _clock_count(config.seed),
            "records": str(files.repetitions),
        }
        started = time.perf_counter()
        if isolate:
            screen, stderr = _run_in_child(files, run, timeout)
        else:
            screen, stderr = _run_in_this_process(files, run)
        seconds = time.perf_counter() - started
        statistics, repetitions = _read_results(files)
    core_warnings = _core_warnings(stderr)
    if isolate:
        for text in core_warnings:
            warnings.warn(text, RunWarning, stacklevel=2)
    return RunResult(config, files, screen, statistics, seconds, core_warnings, repetitions)
