"""Modular networks in and out of the two files a run reads.

A run reads ./output_gen/NET_net.txt, one link "i j" per line with node numbers from 1, and
./output_gen/NET_prop.txt, one module size per line. Nodes are numbered module by module: module 1
holds nodes 1..s1, module 2 nodes s1+1..s1+s2, and so on. The run takes the network size from the
LARGEST node number in the link file and stops when the module sizes add up to more, so a network
it can read has a link at its last node n = s1 + ... + sK.

`Network` holds such a network; `from_networkx`, `from_edges` and `from_scipy` renumber a caller's
graph into one (keeping the mapping), `stochastic_block_model` and `planted_partition` generate one,
and `write_network` writes any of these in one call.
"""

from __future__ import annotations

import sys
from collections.abc import Mapping
from dataclasses import dataclass
from pathlib import Path
from typing import Any, Optional

import numpy as np

from orvkit.readers import normalised_links, read_links, read_module_sizes
from orvkit.whole_files import update_whole

_TRAILING_RULE = (
    "a run takes the network size from the largest node number in the link file, so node n "
    "(the sum of the module sizes) must carry a link"
)
# "00", "01", ..., "99" as 16-bit words: two digits written in one store.
_DIGIT_PAIRS = np.frombuffer("".join(f"{k:02d}" for k in range(100)).encode(), dtype=np.uint16)


# ---------------------------------------------------------------------------------------------
# Integers to ASCII


def _format_rows(table: np.ndarray) -> bytes:
    """The rows of a 2-D array of non-negative integers as ASCII lines, values separated by one
    blank, each line ending in "\n", no padding.

    Every value is first written right-aligned in a field of an even number of bytes, two digits
    per store, then the leading padding is dropped in one boolean selection. Cost: a few passes
    over rows * columns * (digits of the largest value) bytes.
    """
    table = np.asarray(table, dtype=np.int64)
    rows, columns = table.shape
    if table.size == 0:
        return b"\n" * rows
    if table.min() < 0:
        raise ValueError("only non-negative integers are written")
    top = int(table.max())
    width = len(str(top)) + len(str(top)) % 2
    fields = np.empty((rows, columns, width // 2 + 1), dtype=np.uint16)
    rest = table.astype(np.uint32 if top < 2**32 else np.uint64)
    for pair in range(width // 2 - 1, -1, -1):
        quotient = rest // 100
        fields[:, :, pair] = _DIGIT_PAIRS[rest - quotient * 100]
        rest = quotient
    text = fields.view(np.uint8).reshape(rows, columns, width + 2)
    text[:, :, width] = ord(" ")
    text[:, -1, width] = ord("\n")
    keep = np.empty(text.shape, dtype=bool)
    for place in range(width - 1):
        keep[:, :, place] = table >= 10 ** (width - 1 - place)
    keep[:, :, width - 1 : width + 1] = True
    keep[:, :, width + 1] = False
    return text[keep].tobytes()


# ---------------------------------------------------------------------------------------------
# The network


def _int_array(values: Any, what: str) -> np.ndarray:
    """`values` as int64, refusing non-integral entries instead of truncating them."""
    array = np.asarray(values)
    if array.size == 0:
        return array.astype(np.int64)
    if array.dtype.kind not in "iub":
        if array.dtype.kind != "f" or not np.array_equal(array, np.round(array)):
            raise ValueError(f"{what} must be integers")
    return array.astype(np.int64)


@dataclass(eq=False)
class Network:
    """A modular network numbered module by module.

    links: int64 (L, 2), node numbers from 1, each row (i, j) with i <= j, rows unique and
        sorted; a row (i, i) is a self-link.
    module_sizes: int64 (K,), non-negative; module k holds the next module_sizes[k-1] nodes.
    node_labels: the caller's node that became node k, at index k-1 (None when generated).
    module_labels: the caller's key of module k, at index k-1.
    """

    links: np.ndarray
    module_sizes: np.ndarray
    node_labels: Optional[np.ndarray] = None
    module_labels: Optional[np.ndarray] = None

    def __post_init__(self):
        links = _int_array(self.links, "links")
        if links.size == 0:
            links = links.reshape(0, 2)
        if links.ndim != 2 or links.shape[1] != 2:
            raise ValueError(f"links must have shape (L, 2), not {links.shape}")
        sizes = _int_array(self.module_sizes, "module_sizes")
        if sizes.ndim != 1:
            raise ValueError(f"module_sizes must be one-dimensional, not of shape {sizes.shape}")
        if (sizes < 0).any():
            raise ValueError(f"module sizes must be non-negative, not {int(sizes.min())}")
        self.links, self.module_sizes = links, sizes
        self._check_links()
        self._check_labels()

    def _check_links(self):
        links, n = self.links, self.n
        if links.size and (links.min() < 1 or links.max() > n):
            bad = links.min() if links.min() < 1 else links.max()
            raise ValueError(
                f"links name node {int(bad)}; node numbers run from 1 to n = {n}, the sum of the "
                "module sizes"
            )
        if (links[:, 0] > links[:, 1]).any():
            raise ValueError("each link (i, j) must have i <= j")
        steps = np.diff(links, axis=0)
        if ((steps[:, 0] < 0) | ((steps[:, 0] == 0) & (steps[:, 1] <= 0))).any():
            raise ValueError("links must be unique rows in sorted order")

    def _check_labels(self):
        for what, labels, length in (
            ("node_labels", self.node_labels, self.n),
            ("module_labels", self.module_labels, len(self.module_sizes)),
        ):
            if labels is not None and len(labels) != length:
                raise ValueError(f"{what} has {len(labels)} entries, not {length}")

    @property
    def n(self) -> int:
        """The number of nodes: the sum of the module sizes."""
        return int(self.module_sizes.sum())

    @property
    def module_of(self) -> np.ndarray:
        """The module number (from 1) of each node, int64 of length n."""
        return np.repeat(
            np.arange(1, len(self.module_sizes) + 1, dtype=np.int64), self.module_sizes
        )

    def write(self, directory, name: str) -> tuple[Path, Path]:
        """Writes directory/NAME_net.txt and directory/NAME_prop.txt, creating directory.

        Each file is replaced whole (a temporary file renamed over it), so a file it replaces
        is never written through, a hard link to a caller's file included; a file that holds
        these bytes already is left as it is. Refuses (ValueError) a network whose node n
        carries no link, which a run cannot read; raises OSError naming the file that could
        not be written. Returns the paths of the link file and the module file. Cost: a few
        passes over the digits.
        """
        if not len(self.links) or int(self.links[:, 1].max()) != self.n:
            raise ValueError(f"node n = {self.n} has no link: {_TRAILING_RULE}")
        directory = Path(directory)
        directory.mkdir(parents=True, exist_ok=True)
        link_file = directory / f"{name}_net.txt"
        module_file = directory / f"{name}_prop.txt"
        update_whole(link_file, _format_rows(self.links))
        update_whole(module_file, _format_rows(self.module_sizes.reshape(-1, 1)))
        return link_file, module_file

    @classmethod
    def read(cls, directory, name: str) -> Network:
        """The network in directory/NAME_net.txt and directory/NAME_prop.txt (see read_network)."""
        directory = Path(directory)
        return read_network(directory / f"{name}_net.txt", directory / f"{name}_prop.txt")

    def to_networkx(self):
        """A networkx Graph on nodes 1..n with node attribute "module" (from 1) and, when the
        network keeps node labels, "label"."""
        import networkx as nx

        graph = nx.Graph()
        nodes = range(1, self.n + 1)
        graph.add_nodes_from(nodes)
        nx.set_node_attributes(graph, dict(zip(nodes, self.module_of.tolist())), "module")
        if self.node_labels is not None:
            nx.set_node_attributes(
                graph, dict(zip(nodes, np.asarray(self.node_labels).tolist())), "label"
            )
        graph.add_edges_from(self.links.tolist())
        return graph


def read_network(link_file, module_file) -> Network:
    """The network in a link file (two node numbers per line, further values ignored) and a
    module file (one size per line), as a run reads them; links are normalised (direction and
    repeats dropped). Cost: about 0.1 s per 10^6 lines."""
    pairs = read_links(link_file)
    sizes = read_module_sizes(module_file)
    try:
        return Network(normalised_links(pairs[:, 0], pairs[:, 1]), sizes)
    except ValueError as error:
        raise ValueError(f"{link_file}, {module_file}: {error}") from None


# ---------------------------------------------------------------------------------------------
# Renumbering a caller's graph


def _label_array(values) -> np.ndarray:
    """A 1-D array of the given labels: typed when they all share one plain type (int, str, ...),
    otherwise an object array holding the objects themselves (tuples stay whole)."""
    if isinstance(values, np.ndarray) and values.ndim == 1:
        return values
    values = list(values)
    if len({type(value) for value in values}) == 1:
        array = np.asarray(values)
        if array.ndim == 1 and array.dtype.kind in "biufUS":
            return array
    return np.fromiter(values, dtype=object, count=len(values))


def _codes(keys: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The distinct keys (sorted when sortable, else in first-seen order) and each key's index
    among them. Cost: a sort for typed keys, one dictionary pass for objects."""
    if keys.dtype.kind != "O":
        order = np.argsort(keys, kind="stable")
        fresh = np.concatenate((order[:1] >= 0, keys[order[1:]] != keys[order[:-1]]))
        index = np.empty(len(keys), dtype=np.int64)
        index[order] = np.cumsum(fresh) - 1
        return keys[order[fresh]], index
    seen: dict = {}
    index = np.fromiter(
        (seen.setdefault(key, len(seen)) for key in keys), dtype=np.int64, count=len(keys)
    )
    distinct = list(seen)
    try:
        ranking = sorted(range(len(distinct)), key=distinct.__getitem__)
    except TypeError:
        return _label_array(distinct), index
    position = np.empty(len(distinct), dtype=np.int64)
    position[ranking] = np.arange(len(distinct))
    return _label_array([distinct[k] for k in ranking]), position[index]


def _ranks(nodes: np.ndarray) -> np.ndarray:
    """Each node's rank in sorted order when the nodes are sortable, else its position."""
    if nodes.dtype.kind != "O":
        order = np.argsort(nodes, kind="stable")
    else:
        try:
            order = np.array(sorted(range(len(nodes)), key=nodes.__getitem__), dtype=np.int64)
        except TypeError:
            return np.arange(len(nodes), dtype=np.int64)
    rank = np.empty(len(nodes), dtype=np.int64)
    rank[order] = np.arange(len(nodes))
    return rank


def _linked_last(block: np.ndarray, linked: np.ndarray, module_key) -> np.ndarray:
    """The last module's nodes with those without links moved to its front (stable), so that its
    final node carries a link; ValueError when none of them has a link."""
    has_link = linked[block]
    if not has_link.any():
        raise ValueError(f"the last module ({module_key!r}) has no link: {_TRAILING_RULE}")
    return np.concatenate((block[~has_link], block[has_link]))


def _assemble(
    nodes: np.ndarray, module_keys: np.ndarray, first: np.ndarray, second: np.ndarray
) -> Network:
    """The network of `nodes` (distinct, in the caller's order) with per-node module keys and
    links given as indices into `nodes`, renumbered module by module.

    Modules come in sorted key order (first-seen when unsortable), nodes within a module in
    sorted order (given order when unsortable); in the last module nodes without links move to
    the front. Self-links are kept, repeats and direction dropped.
    """
    if len(first) == 0:
        raise ValueError(f"the network has no link: {_TRAILING_RULE}")
    module_labels, module_index = _codes(module_keys)
    order = np.lexsort((_ranks(nodes), module_index))
    sizes = np.bincount(module_index, minlength=len(module_labels)).astype(np.int64)
    linked = np.zeros(len(nodes), dtype=bool)
    linked[first] = linked[second] = True
    last = len(nodes) - int(sizes[-1])
    order[last:] = _linked_last(order[last:], linked, module_labels[-1:].tolist()[0])
    number = np.empty(len(nodes), dtype=np.int64)
    number[order] = np.arange(1, len(nodes) + 1)
    return Network(
        normalised_links(number[first], number[second]),
        sizes,
        node_labels=nodes[order],
        module_labels=module_labels,
    )


def _positions(endpoints: np.ndarray, nodes: np.ndarray) -> np.ndarray:
    """The index in `nodes` of each endpoint; ValueError naming an endpoint without a module.
    Cost: a sort and a binary search per endpoint for integer ids, else a dictionary pass."""
    if endpoints.dtype.kind in "iu" and nodes.dtype.kind in "iu" and len(nodes):
        order = np.argsort(nodes, kind="stable")
        ranked = nodes[order]
        found = np.minimum(np.searchsorted(ranked, endpoints), len(nodes) - 1)
        missing = ranked[found] != endpoints
        if missing.any():
            raise ValueError(f"node {endpoints[missing][:1].tolist()[0]!r} has no module")
        return order[found].astype(np.int64)
    lookup = {node: k for k, node in enumerate(nodes.tolist())}
    try:
        return np.fromiter(
            (lookup[node] for node in endpoints.tolist()), dtype=np.int64, count=len(endpoints)
        )
    except KeyError as error:
        raise ValueError(f"node {error.args[0]!r} has no module") from None


def _checked_indices(endpoints: np.ndarray, count: int) -> np.ndarray:
    """Integer node ids 0..count-1 used as indices; ValueError naming one outside."""
    if len(endpoints) and endpoints.dtype.kind not in "iu":
        raise ValueError("modules given as an array need integer node ids 0..N-1")
    outside = (endpoints < 0) | (endpoints >= count)
    if outside.any():
        node = endpoints[outside][:1].tolist()[0]
        raise ValueError(
            f"node {node!r} has no module: modules has entries for nodes 0..{count - 1}"
        )
    return endpoints.astype(np.int64)


def _numeric_edges(edges) -> Optional[np.ndarray]:
    """`edges` as a numeric (L, 2) array when it reads as one, else None (hashable node ids)."""
    try:
        array = np.asarray(edges)
    except (ValueError, TypeError):
        return None
    if array.ndim == 2 and array.shape[1] == 2 and array.dtype.kind in "biuf":
        return array
    return None


def _edge_endpoints(edges) -> tuple[np.ndarray, np.ndarray]:
    """Both endpoint columns of an (L, 2) array-like of node ids; whole floats become ints."""
    if not isinstance(edges, np.ndarray):
        edges = list(edges)
        array = _numeric_edges(edges) if edges else np.zeros((0, 2), dtype=np.int64)
    else:
        array = edges.reshape(0, 2) if edges.size == 0 else edges
        if array.ndim != 2 or array.shape[1] != 2:
            raise ValueError(f"edges must have shape (L, 2), not {array.shape}")
    if array is None:
        pairs = [tuple(edge) for edge in edges]
        if any(len(pair) != 2 for pair in pairs):
            raise ValueError("each edge must have two ends")
        flat = _label_array([node for pair in pairs for node in pair])
        return flat[0::2], flat[1::2]
    if array.dtype.kind == "f" and np.array_equal(array, np.round(array)):
        array = array.astype(np.int64)
    return array[:, 0], array[:, 1]


def from_edges(edges, modules) -> Network:
    """The network of an edge list, renumbered module by module.

    edges: (L, 2) array-like of node ids (ints or any hashables); direction and repeats are
        dropped, self-links kept.
    modules: a dict node -> module key, or, for integer node ids 0..N-1, an array of N module
        keys. Its nodes are the network's nodes: those without links stay as isolated nodes, an
        edge end it does not name is a ValueError.
    Modules are numbered in sorted key order, nodes within a module in sorted order; in the last
    module nodes without links move to the front, because a run takes the network size from the
    largest node number in the link file (ValueError when the last module or the whole network
    has no link). node_labels and module_labels keep the mapping. Cost: a few sorts.
    """
    first, second = _edge_endpoints(edges)
    if isinstance(modules, Mapping):
        nodes = _label_array(list(modules))
        keys = _label_array(list(modules.values()))
    else:
        keys = _label_array(modules)
        nodes = np.arange(len(keys), dtype=np.int64)
        return _assemble(
            nodes, keys, _checked_indices(first, len(keys)), _checked_indices(second, len(keys))
        )
    return _assemble(nodes, keys, _positions(first, nodes), _positions(second, nodes))


def from_scipy(matrix, modules) -> Network:
    """The network of a square adjacency matrix (scipy sparse or dense numpy), renumbered module
    by module; nonzero entry (i, j) or (j, i) links nodes i and j, diagonal entries are
    self-links. modules: array of N module keys, one per row. Numbering as in from_edges, and as
    there, the last module's nodes without links move to its front, because a run takes the
    network size from the largest node number in the link file (ValueError when the last module
    has no link). node_labels holds the matrix index of each node. Cost: a few sorts."""
    shape = matrix.shape
    if len(shape) != 2 or shape[0] != shape[1]:
        raise ValueError(f"the adjacency matrix must be square, not of shape {shape}")
    keys = _label_array(modules)
    if len(keys) < shape[0]:
        raise ValueError(
            f"node {len(keys)} (counting from 0) has no module: modules has "
            f"{len(keys)} entries for a {shape[0]} x {shape[0]} matrix"
        )
    if len(keys) > shape[0]:
        raise ValueError(
            f"modules has {len(keys)} entries for a {shape[0]} x {shape[0]} matrix: "
            f"a module is given for unknown node {shape[0]} (counting from 0)"
        )
    if hasattr(matrix, "tocoo"):
        entries = matrix.tocoo()
        nonzero = entries.data != 0
        rows, columns = entries.row[nonzero], entries.col[nonzero]
    else:
        rows, columns = np.nonzero(np.asarray(matrix))
    nodes = np.arange(shape[0], dtype=np.int64)
    return _assemble(nodes, keys, rows.astype(np.int64), columns.astype(np.int64))


def _modules_from_collections(graph, collections) -> dict:
    """node -> index of the collection that holds it; ValueError for a node in two of them or
    one not in the graph."""
    module_of: dict = {}
    for k, members in enumerate(collections):
        for node in members:
            if node not in graph:
                raise ValueError(f"module {k} names node {node!r}, which is not in the graph")
            if node in module_of:
                raise ValueError(f"node {node!r} is in modules {module_of[node]} and {k}")
            module_of[node] = k
    return module_of


def _graph_modules(graph, modules) -> list:
    """The module key of each node of `graph`, in the graph's node order."""
    if isinstance(modules, str):
        attributes = graph.nodes
        missing = next((node for node in graph if modules not in attributes[node]), None)
        if missing is not None:
            raise ValueError(f"node {missing!r} has no {modules!r} attribute (no module)")
        return [attributes[node][modules] for node in graph]
    if isinstance(modules, Mapping):
        unknown = next((node for node in modules if node not in graph), None)
        if unknown is not None:
            raise ValueError(f"a module is given for node {unknown!r}, which is not in the graph")
    else:
        modules = _modules_from_collections(graph, modules)
    missing = next((node for node in graph if node not in modules), None)
    if missing is not None:
        raise ValueError(f"node {missing!r} has no module")
    return [modules[node] for node in graph]


def from_networkx(graph, modules="block") -> Network:
    """The network of a networkx graph, renumbered module by module.

    modules: the name of a node attribute holding each node's module key ("block" is what
        networkx's block-model generators set), a dict node -> module key, or a sequence of node
        collections (module key: the collection's index), as networkx.community returns.
    Directed graphs are taken as undirected, parallel edges collapse, self-links are kept.
    Numbering as in from_edges, and as there, the last module's nodes without links move to its
    front, because a run takes the network size from the largest node number in the link file
    (ValueError when the last module has no link). Cost: one Python pass over nodes and edges.
    """
    keys = _label_array(_graph_modules(graph, modules))
    nodes = _label_array(list(graph))
    index = {node: k for k, node in enumerate(graph)}
    count = graph.number_of_edges()
    first = np.fromiter((index[u] for u, _ in graph.edges()), dtype=np.int64, count=count)
    second = np.fromiter((index[v] for _, v in graph.edges()), dtype=np.int64, count=count)
    return _assemble(nodes, keys, first, second)


def _is_networkx_graph(source) -> bool:
    networkx = sys.modules.get("networkx")
    return networkx is not None and isinstance(source, networkx.Graph)


def _is_scipy_sparse(source) -> bool:
    sparse = sys.modules.get("scipy.sparse")
    return sparse is not None and sparse.issparse(source)


def _is_square_array(source) -> bool:
    return (
        isinstance(source, np.ndarray) and source.ndim == 2 and source.shape[0] == source.shape[1]
    )


def write_network(directory, name: str, source, modules=None) -> Network:
    """Writes directory/NAME_net.txt and directory/NAME_prop.txt from `source` and returns its
    Network. source: a Network (then modules must be None), a networkx graph (from_networkx;
    modules defaults to "block"), a scipy sparse matrix or a square numpy array, 2 x 2 included
    (from_scipy), or any other (L, 2) edge list (from_edges). The files are written as
    `Network.write` writes them: raises ValueError for a source it cannot take and OSError
    naming a file that could not be written."""
    if isinstance(source, Network):
        if modules is not None:
            raise ValueError("a Network carries its modules: pass modules=None")
        network = source
    elif _is_networkx_graph(source):
        network = from_networkx(source, "block" if modules is None else modules)
    elif _is_scipy_sparse(source) or _is_square_array(source):
        network = from_scipy(source, modules)
    else:
        network = from_edges(source, modules)
    network.write(directory, name)
    return network


# ---------------------------------------------------------------------------------------------
# Generators


def _bernoulli_positions(rng: np.random.Generator, total: int, p: float) -> np.ndarray:
    """The sorted positions among 0..total-1 that succeed, each independently with probability p.

    Geometric skipping: the gaps between successes are geometric, drawn in chunks sized to the
    expected count, so the cost is proportional to the number of successes.
    """
    if total <= 0 or p == 0.0:
        return np.zeros(0, dtype=np.int64)
    if p == 1.0:
        return np.arange(total, dtype=np.int64)
    found, last = [], -1
    expected = total * p
    chunk = int(expected + 6.0 * np.sqrt(expected) + 16)
    while last < total:
        positions = last + np.cumsum(rng.geometric(p, size=chunk))
        last = int(positions[-1])
        found.append(positions[positions < total])
    return np.concatenate(found)


def _triangle_pairs(positions: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """The pair (i, j), i < j, at each linear index of the strict lower triangle read row by row
    ((1, 0), (2, 0), (2, 1), (3, 0), ...), returned as (column, row); exact after the float root."""
    row = ((1.0 + np.sqrt(1.0 + 8.0 * positions)) / 2.0).astype(np.int64)
    row -= row * (row - 1) // 2 > positions
    row += (row + 1) * row // 2 <= positions
    return positions - row * (row - 1) // 2, row


def _block_links(rng, starts, sizes, probabilities) -> np.ndarray:
    """Bernoulli links of every block pair a <= b, node numbers from 1, unsorted."""
    pieces = []
    for a in range(len(sizes)):
        for b in range(a, len(sizes)):
            p = float(probabilities[a, b])
            if a == b:
                positions = _bernoulli_positions(rng, sizes[a] * (sizes[a] - 1) // 2, p)
                i, j = _triangle_pairs(positions)
            else:
                positions = _bernoulli_positions(rng, sizes[a] * sizes[b], p)
                i, j = np.divmod(positions, sizes[b])
            pieces.append(np.column_stack((i + starts[a] + 1, j + starts[b] + 1)))
    return np.concatenate(pieces) if pieces else np.zeros((0, 2), dtype=np.int64)


def _check_sizes(sizes) -> np.ndarray:
    sizes = _int_array(sizes, "sizes")
    if sizes.ndim != 1 or len(sizes) == 0:
        raise ValueError("sizes must be a non-empty sequence of module sizes")
    if (sizes < 0).any():
        raise ValueError(f"module sizes must be non-negative, not {int(sizes.min())}")
    return sizes


def _check_probabilities(probabilities, count: int) -> np.ndarray:
    probabilities = np.asarray(probabilities, dtype=np.float64)
    if probabilities.shape != (count, count):
        raise ValueError(
            f"probabilities must be a {count} x {count} matrix, not of shape {probabilities.shape}"
        )
    if not ((probabilities >= 0) & (probabilities <= 1)).all():
        raise ValueError("link probabilities must lie in [0, 1]")
    if not np.array_equal(probabilities, probabilities.T):
        raise ValueError("the matrix of link probabilities must be symmetric")
    return probabilities


def _with_linked_last_node(links: np.ndarray, sizes: np.ndarray) -> Network:
    """The generated network, the module of node n reordered (isolated nodes to the front) when
    node n has no link; node_labels then gives the generated number of each node."""
    if not len(links):
        raise ValueError(f"the network has no link: {_TRAILING_RULE}")
    n = int(sizes.sum())
    linked = np.bincount(links.ravel(), minlength=n + 1)[1:] > 0
    if linked[-1]:
        return Network(normalised_links(links[:, 0], links[:, 1]), sizes)
    holder = int(np.flatnonzero(sizes)[-1])
    order = np.arange(n, dtype=np.int64)
    first = n - int(sizes[holder])
    order[first:] = _linked_last(order[first:], linked, holder + 1)
    number = np.empty(n + 1, dtype=np.int64)
    number[order + 1] = np.arange(1, n + 1)
    return Network(
        normalised_links(number[links[:, 0]], number[links[:, 1]]), sizes, node_labels=order + 1
    )


def stochastic_block_model(sizes, probabilities, seed=None) -> Network:
    """A stochastic block model: every pair of distinct nodes of modules a and b is linked
    independently with probability probabilities[a][b] (K x K, symmetric); no self-links.

    seed: anything numpy.random.default_rng takes; the same seed gives the same network.
    A run needs a link at the last node: when the last node has none, the last module's nodes
    without links move to its front and node_labels[k-1] is the generated number of node k
    (None when nothing moved); ValueError when the last module has no link at all.
    Cost: proportional to K^2 plus the number of links (geometric skipping).
    """
    sizes = _check_sizes(sizes)
    probabilities = _check_probabilities(probabilities, len(sizes))
    rng = np.random.default_rng(seed)
    starts = np.concatenate(([0], np.cumsum(sizes)[:-1]))
    return _with_linked_last_node(_block_links(rng, starts, sizes, probabilities), sizes)


def planted_partition(sizes, p_in, p_out, seed=None) -> Network:
    """A stochastic block model whose same-module pairs link with probability p_in and all other
    pairs with p_out; see stochastic_block_model for the seed and the last-node rule."""
    sizes = _check_sizes(sizes)
    for what, p in (("p_in", p_in), ("p_out", p_out)):
        if not 0.0 <= float(p) <= 1.0:
            raise ValueError(f"{what} must lie in [0, 1], not {p}")
    probabilities = np.full((len(sizes), len(sizes)), float(p_out))
    np.fill_diagonal(probabilities, float(p_in))
    return stochastic_block_model(sizes, probabilities, seed)
