"""Runs of `Orvelle.subsampling` that cannot end the caller's process.

A run works in a prepared directory (./output_gen/ with the network, ./output_sampled/ with the
run log) and, by default, in a child process of its own: the core's state is process-wide, it
writes into its working directory, and a malformed input ends its process. The child's screen
output, exit status and standard error become a `RunResult` or an exception.
"""

from __future__ import annotations

import contextlib
import importlib.util
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

import numpy as np

from orvkit.config import NetworkFiles, RunConfig, checked_network
from orvkit.files import RunFiles
from orvkit.networks import write_network
from orvkit.readers import read_run, read_statistics, to_dataframe

FATAL_PREFIX = "Orvelle: fatal error: "
REFUSED_PREFIX = "orvkit: refused: "
REFUSED_STATUS = 3
DESCRIPTION_FILE = "orvkit-run.json"

_working_directory_lock = threading.Lock()


def is_module_error(exception):
    """Whether `exception` is the module's error, raised for arguments it refuses (the module
    keeps no name for the class)."""
    kind = type(exception)
    return kind.__module__ == "Orvelle" and kind.__name__ == "error"


class RunError(RuntimeError):
    """A run that did not complete: `message` says why; `screen` and `stderr` hold what the run
    printed, `returncode` its exit status (None for a run in the caller's process)."""

    def __init__(self, message, *, screen="", stderr="", returncode=None, directory=None):
        super().__init__(message)
        self.message = message
        self.screen = screen
        self.stderr = stderr
        self.returncode = returncode
        self.directory = directory


class FatalRunError(RunError):
    """The core ended the run with a fatal error; `message` is the core's own message."""


class RefusedRunError(RunError, ValueError):
    """The module refused the run's arguments before reading any file."""


@dataclass
class RunResult:
    """A completed run: its configuration, directory, screen output, statistics table (one row
    per m, see `orvkit.readers.STATISTICS_FIELDS`) and files."""

    config: RunConfig
    files: RunFiles
    screen: str
    statistics: np.ndarray
    seconds: float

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

    def plot(self, output_dir=None, **options):
        """The run's pictures (see `orvkit.plots.plot_run`; needs matplotlib), saved as PNG
        files in `output_dir` when it is given."""
        from orvkit.plots import plot_run

        return plot_run(self.files, output_dir, **options)


def _place_file(source, target):
    """Hard-links `source` to `target`, or copies it where links are not possible."""
    if target.exists() or target.is_symlink():
        target.unlink()
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


def prepare(directory, network, net_name="net"):
    """Makes `directory` ready for runs on `network` (anything `RunConfig` takes as one):
    ./output_gen/ with the network's two files, ./output_sampled/ with an empty run log unless
    one exists. Returns the directory as a Path."""
    network = checked_network(network)
    directory = Path(directory).resolve()
    files = RunFiles(directory, net_name, "run")
    files.input_dir.mkdir(parents=True, exist_ok=True)
    files.output_dir.mkdir(exist_ok=True)
    files.run_log.touch()
    if isinstance(network, NetworkFiles):
        network = network.checked()
        _place_file(network.links, files.link_input)
        _place_file(network.modules, files.module_input)
    else:
        write_network(files.input_dir, net_name, network)
    return directory


def _child_command(arguments):
    """The child's command line: the run's arguments, and the file of the Orvelle module this
    process would import, so that the child loads that very build (a sanitizer build, say)."""
    module = importlib.util.find_spec("Orvelle")
    if module is None or not module.origin:
        raise ImportError("the Orvelle extension module is not installed")
    return [sys.executable, "-m", "orvkit._child", json.dumps(arguments), module.origin]


def _child_environment():
    """This process's environment, with this orvkit's directory first on the child's path: the
    child runs in another directory."""
    home = str(Path(__file__).resolve().parent.parent)
    inherited = os.environ.get("PYTHONPATH")
    return dict(os.environ, PYTHONPATH=os.pathsep.join([home] + ([inherited] if inherited else [])))


def _run_in_child(files, arguments, timeout):
    try:
        done = subprocess.run(
            _child_command(arguments),
            cwd=files.directory,
            env=_child_environment(),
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
    return done.stdout


def _text(output):
    if isinstance(output, bytes):
        return output.decode(errors="replace")
    return output or ""


def _child_failure(files, done):
    """The exception for a child that did not complete its run."""
    details = dict(
        screen=done.stdout,
        stderr=done.stderr,
        returncode=done.returncode,
        directory=files.directory,
    )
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


def _run_in_this_process(files, arguments):
    """Runs in the caller's process: a fatal error of the core ends it."""
    import Orvelle

    screen = io.StringIO()
    with _working_directory_lock, _working_directory(files.directory):
        with contextlib.redirect_stdout(screen):
            try:
                Orvelle.subsampling(**arguments)
            except Exception as failure:
                if not is_module_error(failure):
                    raise
                raise RefusedRunError(str(failure), screen=screen.getvalue()) from None
    return screen.getvalue()


@contextlib.contextmanager
def _working_directory(directory):
    before = os.getcwd()
    os.chdir(directory)
    try:
        yield
    finally:
        os.chdir(before)


def _describe(files, config):
    description = dict(config.describe(), m=list(config.m), hidden_modules=list(config.hidden))
    path = files.directory / DESCRIPTION_FILE
    path.write_text(json.dumps(description, indent=2) + "\n")


def run(config=None, directory=None, *, isolate=True, timeout=None, **options):
    """Runs one configuration and returns its `RunResult`.

    `config` is a `RunConfig`, or leave it out and give its fields as keywords
    (`run(network=..., criterion=4, m=range(10, 101, 10))`). `directory` is prepared with
    `prepare`; by default a new temporary directory (kept: the result's paths point into it).
    With `isolate` (the default) the run has a child process of its own, and a fatal error of
    the core raises `FatalRunError` with the core's message instead of ending the caller;
    `timeout` (seconds) stops a child that runs too long. The directory also gets
    orvkit-run.json, the configuration, for `orvelle plot`.
    """
    if config is None:
        config = RunConfig(**options)
    elif options:
        config = config.replace(**options)
    if directory is None:
        directory = tempfile.mkdtemp(prefix="orvelle-run-")
    files = RunFiles(
        prepare(directory, config.network, config.net_name), config.net_name, config.out_name
    )
    _describe(files, config)
    arguments = config.subsampling_arguments()
    started = time.perf_counter()
    if isolate:
        screen = _run_in_child(files, arguments, timeout)
    else:
        screen = _run_in_this_process(files, arguments)
    seconds = time.perf_counter() - started
    return RunResult(config, files, screen, read_statistics(files.statistics), seconds)
