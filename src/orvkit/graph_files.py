"""What a compiled graph file holds besides the graph: the record of its source files, checked
when the file is opened, and the source's node and module names.

A graph file (`Graph.save`, ``orvelle compile``) maps read-only into every process that opens
it. Its layout: a header of 256 bytes (the magic word ``ORVGRAPH``, the format version, the
file's size, n, distinct links, neighbour entries, link lines and modules, a checksum of the
source files, each section's offset and size, a checksum of the header), then eight sections,
each at a multiple of 64 bytes: the neighbour offsets (uint64, n + 2), the neighbours (int32),
the degrees (int32, n), the module sizes (int32), the link lines' first and second ends (int32
each, in the order of the link file) and two UTF-8 JSON texts: the graph's *about* (its source
files, the orvkit that wrote it, how its modules were obtained) and its *names* (the node and
module labels of the source). All numbers are little-endian.
"""

from __future__ import annotations

import base64
import hashlib
import io
import json
from collections.abc import Sequence
from dataclasses import asdict, dataclass
from pathlib import Path
from typing import Any

import numpy as np
from numpy.typing import NDArray

from orvkit import _engine
from orvkit._typing import PathLike

GraphFileError = _engine.GraphFileError
MAGIC = b"ORVGRAPH"
_CHUNK = 1 << 22


def is_graph_file(path: PathLike) -> bool:
    """Whether `path` is a file that begins as a graph file does.

    Parameters
    ----------
    path : str or path-like
        The file.

    Returns
    -------
    bool
        True when it is a regular file whose first bytes are the magic word ``ORVGRAPH``.
    """
    try:
        with open(path, "rb") as file:
            return file.read(len(MAGIC)) == MAGIC
    except OSError:
        return False


def _blake2b(path: Path) -> str:
    digest = hashlib.blake2b(digest_size=32)
    with open(path, "rb") as file:
        while chunk := file.read(_CHUNK):
            digest.update(chunk)
    return digest.hexdigest()


@dataclass(frozen=True)
class SourceFile:
    """A file a graph was compiled from, as it was then.

    Attributes
    ----------
    path : str
        Its absolute path.
    size : int
        Its size in bytes.
    mtime_ns : int
        Its modification time in nanoseconds.
    blake2b : str
        The hex BLAKE2b-256 digest of its bytes.
    """

    path: str
    size: int
    mtime_ns: int
    blake2b: str

    @classmethod
    def of(cls, path: PathLike) -> SourceFile:
        """The record of a file as it is now.

        Parameters
        ----------
        path : str or path-like
            The file.

        Returns
        -------
        SourceFile
        """
        path = Path(path).resolve()
        status = path.stat()
        return cls(str(path), status.st_size, status.st_mtime_ns, _blake2b(path))

    def changed(self) -> bool:
        """Whether the file now holds other bytes; False when it is gone (nothing to compare).

        Its size and modification time answer when they are as recorded; otherwise its bytes
        are read and their digest compared.

        Returns
        -------
        bool
        """
        path = Path(self.path)
        try:
            status = path.stat()
        except FileNotFoundError:
            return False
        if (status.st_size, status.st_mtime_ns) == (self.size, self.mtime_ns):
            return False
        return status.st_size != self.size or _blake2b(path) != self.blake2b


def sources_digest(sources: Sequence[SourceFile]) -> bytes:
    """The 32-byte checksum of the source files that the header of a graph file holds.

    Parameters
    ----------
    sources : sequence of SourceFile
        The files, in order.

    Returns
    -------
    bytes
        The BLAKE2b-256 digest of their digests, or 32 zero bytes for none.
    """
    if not sources:
        return bytes(32)
    joined = "".join(source.blake2b for source in sources).encode()
    return hashlib.blake2b(joined, digest_size=32).digest()


def about_text(sources: Sequence[SourceFile], modules_from: str | None) -> str:
    """The about text of a graph file: its sources, the orvkit that wrote it, its modules."""
    from orvkit import __version__

    about = {
        "orvkit": __version__,
        "sources": [asdict(source) for source in sources],
        "modules_from": modules_from,
    }
    return json.dumps(about, indent=1)


def sources_of(about: dict[str, Any]) -> tuple[SourceFile, ...]:
    """The source files an about text records."""
    return tuple(SourceFile(**record) for record in about.get("sources", []))


def refuse_changed_sources(path: PathLike, sources: Sequence[SourceFile]) -> None:
    """Raises GraphFileError when a source file of the graph file at `path` has changed.

    Parameters
    ----------
    path : str or path-like
        The graph file.
    sources : sequence of SourceFile
        Its sources as they were when it was compiled.

    Raises
    ------
    GraphFileError
        Naming the graph file and the first source that changed.
    """
    for source in sources:
        if source.changed():
            raise GraphFileError(
                f"{path} was compiled from {source.path}, which has changed since: compile it "
                "again, or open it with check_sources=False"
            )


def _encoded_labels(labels: NDArray[Any] | None) -> dict[str, Any] | None:
    """Labels as JSON: a typed array as its .npy bytes, an object array as its values (tuples
    as lists, objects JSON cannot hold as their str)."""
    if labels is None:
        return None
    if labels.dtype.kind != "O":
        buffer = io.BytesIO()
        np.lib.format.write_array(buffer, labels, allow_pickle=False)
        return {"npy": base64.b64encode(buffer.getvalue()).decode("ascii")}
    return {"values": [_plain(value) for value in labels.tolist()]}


def _plain(value: object) -> object:
    if isinstance(value, tuple):
        return [_plain(item) for item in value]
    if value is None or isinstance(value, (str, int, float, bool)):
        return value
    return str(value)


def _decoded_labels(encoded: dict[str, Any] | None) -> NDArray[Any] | None:
    if encoded is None:
        return None
    if "npy" in encoded:
        buffer = io.BytesIO(base64.b64decode(encoded["npy"]))
        array: NDArray[Any] = np.lib.format.read_array(buffer, allow_pickle=False)
        return array
    values = [_hashable(value) for value in encoded["values"]]
    return np.fromiter(values, dtype=object, count=len(values))


def _hashable(value: object) -> object:
    """A label as it was: JSON gives lists only for tuples, since a label is hashable."""
    return tuple(_hashable(item) for item in value) if isinstance(value, list) else value


def names_bytes(node_labels: NDArray[Any] | None, module_labels: NDArray[Any] | None) -> bytes:
    """The names text of a graph file.

    Parameters
    ----------
    node_labels, module_labels : numpy.ndarray or None
        The source's labels of nodes 1..n and modules 1..K.

    Returns
    -------
    bytes
        UTF-8 JSON.
    """
    names = {
        "node_labels": _encoded_labels(node_labels),
        "module_labels": _encoded_labels(module_labels),
    }
    return json.dumps(names).encode()


def labels_of(names: bytes) -> tuple[NDArray[Any] | None, NDArray[Any] | None]:
    """The node and module labels of a names text (see `names_bytes`)."""
    decoded = json.loads(names) if names else {}
    return _decoded_labels(decoded.get("node_labels")), _decoded_labels(
        decoded.get("module_labels")
    )
