"""orvkit: networks in, runs in a child process, results out, pictures and sweeps, around the
Orvelle extension module."""

from orvkit.files import RunFiles

__all__ = ["RunFiles"]
