"""Sampling criteria over the network state: key_prob, the criterion's line and file, the draws."""

import numpy as np
import pytest

import Orvelle
from conftest import module_error
from support import golden, logf, run_child

F = np.float32
CLOCK = 1000

# Four nodes in three modules of sizes 1, 1, 2; module 2 (node 2) is hidden.
SIZES = [1, 1, 2]
STATUS = [0, 1, 0]
# Links 1-2, 1-4, 2-4 and a loop at 4: column sums 2, 2, 0, 3; node 3 has no link.
LINKS = [(1, 2), (1, 4), (2, 4), (4, 4)]
# Draws consumed: one per visible node (1, 3, 4) for criteria 1-3, one per visible module for 5.
DRAWS = {-3: 0, 0: 0, 1: 3, 2: 3, 3: 3, 4: 0, 5: 2, 6: 0, 7: 0}
FILES = {1: "abund.txt", 2: "abund.txt", 3: "abund.txt", 4: "degree.txt", 5: "module.txt"}
TABLES = {1: "lognormal.txt", 2: "logfisher.txt"}


def adjacency(n, links):
    a = np.zeros((n, n), np.int32, order="F")
    for i, j in links:
        a[i - 1, j - 1] = a[j - 1, i - 1] = 1
    return a


def set_state(state, **overrides):
    values = dict(
        n=4,
        imods=3,
        modsize=np.array(SIZES, np.int32),
        module_status=np.array(STATUS, np.int32),
        key_prob=np.array([1, 2, 3, 4], F),
        a=adjacency(4, LINKS),
    )
    values.update(overrides)
    for name, value in values.items():
        setattr(state, name, value)


@pytest.fixture
def sampled_dir(output_dir):
    return output_dir / "output_sampled"


class Stream:
    """The random stream fixed by the clock count CLOCK."""

    def __init__(self, seam):
        self.seam = seam

    def seed(self):
        self.seam.pin_clock(CLOCK)
        Orvelle.init_random_seed()

    def first(self, count):
        self.seed()
        return [F(self.seam.uniform()) for _ in range(count)]


@pytest.fixture
def stream(seam):
    yield Stream(seam)
    seam.pin_clock(None)


def abundance_table(icrit):
    """The criterion's table, as lognormal and fisherlog build it (tested on their own)."""
    x, rhoc = np.zeros(10001, F), np.zeros(10001, F)
    if icrit == 1:
        Orvelle.lognormal(1.0, 0.2, x, rhoc)
    else:
        Orvelle.fisherlog(0.5, x, rhoc)
    return x, rhoc


def reference_weights(icrit, draws):
    """w(1..n) of the four-node state, drawing from `draws` in node (criterion 5: module) order."""
    draws = iter(draws)
    if icrit == 4:
        degree = adjacency(4, LINKS).sum(axis=0).astype(F)
        degree[1] = 0.0
        return list(degree)
    if icrit in (1, 2):
        x, rhoc = abundance_table(icrit)
    weights = []
    for size, hidden in zip(SIZES, STATUS):
        if icrit == 5:
            share = F(0.0) if hidden else logf(F(1.0) / next(draws)) / F(size)
            weights += [share] * size
            continue
        for _ in range(size):
            if hidden:
                weights.append(F(0.0))
            elif icrit <= 0:
                weights.append(F(1.0))
            elif icrit == 3:
                weights.append(logf(F(1.0) / next(draws)))
            else:
                weights.append(x[np.searchsorted(rhoc, next(draws), side="right")])
    return weights


def reference_key_prob(weights):
    sums = np.zeros(len(weights), F)
    total = F(0.0)
    for k, weight in enumerate(weights):
        total = F(total + weight)
        sums[k] = total
    return sums / sums[-1]


def same_bits(a, b):
    return np.asarray(a, F).tobytes() == np.asarray(b, F).tobytes()


def rendered(screen, sampled_dir):
    """The screen output and the files of ./output_sampled/; a table file by its length only."""
    text = "-- screen\n" + screen
    for path in sorted(sampled_dir.iterdir()):
        if path.name in TABLES.values():
            text += f"-- {path.name}: {len(path.read_text().splitlines())} records\n"
        else:
            text += f"-- {path.name}\n" + path.read_text()
    return text.encode()


@pytest.mark.parametrize("icrit", sorted(DRAWS))
def test_every_criterion_on_four_nodes_with_a_hidden_module(
    sampled_dir, state, stream, seam, capsys, icrit
):
    set_state(state)
    stream.seed()
    assert Orvelle.sampling_criterion(icrit) is None
    after_call = F(seam.uniform())
    screen = capsys.readouterr().out

    used = DRAWS[icrit]
    draws = stream.first(used + 1)
    assert after_call == draws[used]  # exactly `used` draws were consumed
    if icrit > 5:
        expected = np.array([0.25, 0.5, 0.75, 1.0], F)  # only divided by its last entry
    else:
        expected = reference_key_prob(reference_weights(icrit, draws[:used]))
        assert state.key_prob[1] == state.key_prob[0]  # flat over the hidden node
    assert same_bits(state.key_prob, expected)
    assert rendered(screen, sampled_dir) == golden(f"criterion_{icrit}.out")


@pytest.mark.parametrize("n, sizes", [(7, [3, 4]), (10, [10])])
def test_uniform_criterion_gives_k_over_n(sampled_dir, state, n, sizes):
    set_state(
        state,
        n=n,
        imods=len(sizes),
        modsize=sizes,
        module_status=[0] * len(sizes),
        key_prob=np.zeros(n, F),
    )
    Orvelle.sampling_criterion(0)
    assert same_bits(state.key_prob, np.arange(1, n + 1, dtype=F) / F(n))


# Modules whose records the criterion file cuts into many pieces, an empty one among them.
LARGE_SIZES = [70_000, 0, 1, 65_535, 3, 80_000]
LARGE_STATUS = [0, 0, 1, 0, 0, 1]


@pytest.mark.parametrize("icrit", [0, 3, 5])
def test_a_large_criterion_file_numbers_every_module_from_1(sampled_dir, state, stream, icrit):
    n = sum(LARGE_SIZES)
    set_state(
        state,
        n=n,
        imods=len(LARGE_SIZES),
        modsize=LARGE_SIZES,
        module_status=LARGE_STATUS,
        key_prob=np.zeros(n, F),
    )
    stream.seed()
    Orvelle.sampling_criterion(icrit)
    visible_nodes = sum(s for s, hidden in zip(LARGE_SIZES, LARGE_STATUS) if not hidden)
    draws = iter(stream.first({0: 0, 3: visible_nodes, 5: LARGE_STATUS.count(0)}[icrit]))
    positions, weights = [], []
    for size, hidden in zip(LARGE_SIZES, LARGE_STATUS):
        positions += range(1, size + 1)
        if icrit == 5:  # a visible module draws, even an empty one
            share = F(0.0) if hidden else logf(F(1.0) / next(draws)) / F(max(size, 1))
            weights += [share] * size
        elif icrit == 3:
            weights += [F(0.0) if hidden else logf(F(1.0) / next(draws)) for _ in range(size)]
        else:
            weights += [F(0.0) if hidden else F(1.0)] * size
    records = [line.split() for line in (sampled_dir / FILES.get(icrit, "abund.txt")).open()]
    assert [int(j) for j, _ in records] == positions
    assert same_bits([F(w) for _, w in records], weights)
    assert same_bits(state.key_prob, reference_key_prob(weights))


def test_criterion_7_after_a_valid_call_leaves_key_prob_unchanged(sampled_dir, state, capsys):
    set_state(state)
    Orvelle.sampling_criterion(3)
    before = state.key_prob.copy()
    (sampled_dir / "abund.txt").unlink()
    capsys.readouterr()
    Orvelle.sampling_criterion(7)
    assert same_bits(state.key_prob, before)
    assert capsys.readouterr().out == ""
    assert not any(sampled_dir.iterdir())


@pytest.mark.parametrize("icrit", [0, 1, 3, 5])
def test_without_modules_the_file_keeps_its_contents_and_key_prob_is_only_divided(
    sampled_dir, state, capsys, icrit
):
    set_state(state, imods=0, modsize=None, module_status=None)
    criterion_file = sampled_dir / FILES.get(icrit, "abund.txt")
    criterion_file.write_text("former contents\n")
    Orvelle.sampling_criterion(icrit)
    assert criterion_file.read_text() == "former contents\n"
    assert state.key_prob.tolist() == [0.25, 0.5, 0.75, 1.0]
    assert capsys.readouterr().out.startswith("Sampling key nodes")


WARNING = (
    "Orvelle: warning: sampling criterion {} gave no key-node distribution: "
    "the total weight is 0 or not finite\n"
)


@pytest.mark.parametrize(
    "icrit, overrides, warned",
    [
        (0, dict(module_status=[1, 1, 1]), True),
        (3, dict(module_status=[1, 1, 1]), True),
        (-1, dict(module_status=[1, 1, 1]), True),
        (4, dict(a=np.zeros((4, 4), np.int32)), True),
        (0, dict(imods=0, key_prob=np.zeros(4, F)), True),
        # above 5 the caller's own key_prob is divided, as it asked
        (7, dict(key_prob=np.zeros(4, F)), False),
    ],
)
def test_a_zero_total_weight_leaves_nan_and_warns_on_stderr(
    sampled_dir, state, capsys, icrit, overrides, warned
):
    set_state(state, **overrides)
    Orvelle.sampling_criterion(icrit)
    assert np.isnan(state.key_prob).all()
    assert capsys.readouterr().err == (WARNING.format(icrit) if warned else "")


@pytest.mark.parametrize(
    "icrit, overrides, message",
    [
        (0, dict(n=0), "globalvar.n = 0; criterion 0 needs n >= 1"),
        (5, dict(n=-2), "globalvar.n = -2; criterion 5 needs n >= 1"),
        (7, dict(n=-1), "globalvar.n = -1; criterion 7 needs n >= 0"),
        (0, dict(key_prob=None), "globalvar.key_prob is not allocated; it needs n = 4 entries"),
        (7, dict(key_prob=None), "globalvar.key_prob is not allocated; it needs n = 4 entries"),
        (1, dict(key_prob=np.zeros(3, F)), "globalvar.key_prob has 3 entries, fewer than n = 4"),
        (0, dict(imods=-1), "globalvar.imods = -1 is negative"),
        (3, dict(modsize=None), "globalvar.modsize is not allocated; it needs imods = 3 entries"),
        (7, dict(modsize=[1, 1]), "globalvar.modsize has 2 entries, fewer than imods = 3"),
        (
            5,
            dict(module_status=None),
            "globalvar.module_status is not allocated; it needs imods = 3 entries",
        ),
        (
            0,
            dict(module_status=[0, 0]),
            "globalvar.module_status has 2 entries, fewer than imods = 3",
        ),
        (0, dict(modsize=[2, -1, 3]), "globalvar.modsize(2) = -1 is negative"),
        (
            4,
            dict(modsize=[1, 1, 3]),
            "the module sizes in globalvar.modsize add up to 5, more than n = 4",
        ),
        (
            3,
            dict(modsize=[2**31 - 1, 2**31 - 1, 2]),
            "the module sizes in globalvar.modsize add up to 4294967296, more than n = 4",
        ),
        (4, dict(a=None), "globalvar.a is not allocated; it must be n x n = 4 x 4"),
        (4, dict(a=np.zeros((4, 3), np.int32)), "globalvar.a is 4 x 3, not n x n = 4 x 4"),
        (4, dict(a=np.zeros((5, 5), np.int32)), "globalvar.a is 5 x 5, not n x n = 4 x 4"),
    ],
)
def test_state_the_core_would_read_outside_its_arrays_is_refused(
    sampled_dir, state, capsys, icrit, overrides, message
):
    set_state(state, **overrides)
    key_prob = None if state.key_prob is None else state.key_prob.copy()
    with pytest.raises(module_error()) as caught:
        Orvelle.sampling_criterion(icrit)
    assert caught.value.args == ("sampling_criterion: " + message,)
    assert capsys.readouterr().out == "" and not any(sampled_dir.iterdir())
    assert key_prob is None or same_bits(state.key_prob, key_prob)


@pytest.mark.parametrize(
    "icrit, overrides, key_prob",
    [
        # above 5 nothing is weighed: an empty state is enough
        (7, dict(n=0, imods=0, key_prob=None, modsize=None, module_status=None), None),
        # the matrix is read by criterion 4 alone
        (0, dict(a=None), np.array([1, 1, 2, 3], F) / F(3)),
        # entries beyond n are neither weighed nor divided
        (0, dict(key_prob=np.full(5, 9.0, F)), np.array([1, 1, 2, 3, 27], F) / F(3)),
    ],
)
def test_states_the_core_reads_safely_are_accepted(sampled_dir, state, icrit, overrides, key_prob):
    set_state(state, **overrides)
    assert Orvelle.sampling_criterion(icrit) is None
    if key_prob is None:
        assert state.key_prob is None
    else:
        assert same_bits(state.key_prob, key_prob)


def test_icrit_conversion_message(sampled_dir, state):
    set_state(state)
    with pytest.raises(ValueError) as caught:
        Orvelle.sampling_criterion("x")
    assert caught.value.args == (
        "Orvelle.sampling_criterion() 1st argument (icrit) can't be converted to int",
    )


@pytest.mark.parametrize("icrit", [0, 4, 5])
def test_a_missing_output_directory_ends_the_process_naming_the_file(tmp_path, icrit):
    body = f"""
        g = Orvelle.globalvar
        g.n, g.imods, g.modsize, g.module_status = 2, 1, [2], [0]
        g.key_prob, g.a = np.zeros(2, np.float32), np.ones((2, 2), np.int32)
        Orvelle.sampling_criterion({icrit})
        print("returned")
        """
    result = run_child(body, cwd=tmp_path)
    assert result.returncode == 1 and result.stdout == ""
    assert result.stderr.startswith(
        f"Orvelle: fatal error: cannot open ./output_sampled/{FILES.get(icrit, 'abund.txt')} "
        "for writing"
    )
