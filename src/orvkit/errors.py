"""The ways a run fails, every one a `RunError` so that a sweep keeps it as that run's result,
and the warning of a run that completed."""

from __future__ import annotations

import contextlib
import os
import sys
import warnings
from collections.abc import Iterator
from pathlib import Path
from types import FrameType
from typing import Any

from orvkit._typing import PathLike


class RunError(RuntimeError):
    """A run that did not complete: `message` says why; `screen` and `stderr` hold what the run
    printed, `returncode` its exit status (None for a run in the caller's process)."""

    def __init__(
        self,
        message: str,
        *,
        screen: str = "",
        stderr: str = "",
        returncode: int | None = None,
        directory: Path | None = None,
    ) -> None:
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


class RunWarning(UserWarning):
    """A warning of the core about a completed run's input (a link file whose reading stopped
    early, say), from a run's child process; the run's `RunResult.warnings` keeps the texts."""


class SettingWarning(UserWarning):
    """A setting that cannot mean what was asked (a hidden module the network does not have, or
    one listed twice; an m above the nodes that can be drawn; modules that leave nodes out). The
    run or experiment still does what was asked."""


class BusyDirectoryError(RunError):
    """Another run holds the run's directory; `holder` describes it (pid, host, run, started),
    as far as it wrote itself into the directory's lock file."""

    def __init__(
        self, message: str, *, holder: dict[str, Any] | None = None, **details: Any
    ) -> None:
        super().__init__(message, **details)
        self.holder = holder or {}


class FileRunError(RunError):
    """The file system failed the run: a full disk, a blocked or unwritable directory, a file
    that vanished. `path` is the file or directory; the OSError is the `__cause__`."""

    def __init__(self, message: str, *, path: Path | None = None, **details: Any) -> None:
        super().__init__(message, **details)
        self.path = path


@contextlib.contextmanager
def file_failures(doing: str, path: PathLike) -> Iterator[None]:
    """Raises an OSError of the block again as a FileRunError that says what failed (`doing`,
    "writing the run description", say), the file (the error's own, else `path`) and why."""
    try:
        yield
    except OSError as error:
        named = error.filename if isinstance(error.filename, (str, bytes, os.PathLike)) else path
        named = Path(os.fsdecode(named))
        reason = error.strerror or str(error)
        raise FileRunError(f"{doing} failed: {named}: {reason}", path=named) from error


def warn_caller(text: str, category: type[Warning]) -> None:
    """Issues a warning attributed to the first caller outside orvkit, the user's own line."""
    frame: FrameType | None
    level, frame = 2, sys._getframe(1)
    while frame is not None and frame.f_globals.get("__name__", "").startswith("orvkit"):
        level, frame = level + 1, frame.f_back
    warnings.warn(text, category, stacklevel=level)
