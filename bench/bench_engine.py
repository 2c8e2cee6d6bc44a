"""The engine beside its peers and the machine's floor, in one run.

  python bench/bench_engine.py [large|x10|sweep|memory|all ...] [--rounds 3] [--cache DIR]
                               [--clean] [--x10-peer-processes N]

large   10^6 nodes in 100 modules, about 5 * 10^6 link lines; m 1000..5000 step 1000, 20
        repetitions, anfn 2.0, hidden modules 1 and 2, uniform key nodes: the two text files to
        the summary, the sampling alone on the loaded graph, and the fixed cost of an
        experiment (m = 1, one repetition, the median of 200 on the loaded graph; the engine
        only, whose graph keeps the distribution and the index arrays between experiments).
x10     10^7 nodes in 100 modules, about 5 * 10^7 link lines; m 10^4..5 * 10^4 step 10^4, 20
        repetitions, as large otherwise.
sweep   100 configurations on the large network (five criteria, four anfn, five sets of hidden
        modules; m 1000..5000 step 1000, 20 repetitions): Graph.sweep and its table against the
        scipy peer running them one by one on its loaded graph.
memory  the peak resident size of the large workload, text to summary, per link line, the
        engine and the scipy peer each in a child process of its own.

The peers (bench/peers.py: scipy + numpy, and NetworKit) are written from the definition of the
experiment, not from the engine. Every workload runs engine and peers in turn, round after round
(--rounds, default 3), each side sampling the loaded graph three times back to back in a round
(the engine, whose text to summary takes milliseconds, also reads the text three times), and
keeps each one's best time. The means of every m and measure are compared with the
engine's: z = (engine mean - peer mean) / sqrt(engine's squared standard error + peer's),
reported as the largest |z| and the share above 3 (about 0.3% by chance).

The floor (bench/floor.cpp, compiled here and run once in the same run) gives what the machine
does at its best on every core: memory read and write bandwidth, random 4-byte reads, the first
touch of fresh pages (4 KiB and huge), and the page-cache read of the link file. A workload's
floor is what it must do at the least, at those rates:
  text to graph   read the link file from the page cache, first touch the graph's arrays
                  (the link lines 8 bytes each, the neighbour entries 4, offsets 8 and degrees 4
                  per node) at the better first-touch rate, and place every neighbour entry
                  once at the random-read rate;
  sampling        two random reads per key-node draw (the distribution and the sample's index)
                  and three per link draw (the row's offset, its entry, the index of the far
                  end), the link draws counted from the degrees and the configuration;
  text to summary the two together; the sweep, the sampling of its configurations.
Every figure is printed with its ratio to the floor and each peer's ratio to the engine, and
every round with the machine's load average.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

sys.path.insert(0, str(Path(__file__).resolve().parent))
import peers  # noqa: E402
from bench_run import modular_pairs  # noqa: E402

import orvkit  # noqa: E402
from orvkit.networks.text import format_rows as _format_rows  # noqa: E402

HERE = Path(__file__).resolve().parent
LARGE = dict(criterion=0, m=range(1000, 5001, 1000), repetitions=20, anfn=2.0, hidden=(1, 2))
X10 = dict(LARGE, m=range(10_000, 50_001, 10_000))
NETWORKS = {"large": 1, "x10": 10}
# The peers' forked workers at x10 (--x10-peer-processes, by default 4; elsewhere one per core):
# each comes to some 6 GB resident at 10^7 nodes, its own distribution and batches beside the
# pages it shares with the parent, and one per core ran a 23 GB machine out of memory.
PEER_PROCESSES = {"x10": 4}
SWEEP_CRITERIA = (0, 1, 2, 3, 4)
SWEEP_ANFN = (0.5, 1.0, 2.0, 3.0)
SWEEP_HIDDEN = ((), (1,), (1, 2), (3, 4, 5), (10,))
MEASURES = ("size", "largest", "components", "hidden")
# Each side samples the loaded graph this many times back to back in every round, and the
# engine reads the text as often, so that its best is not the one that came straight after
# another side's work (whose freed pages, exiting workers and spinning BLAS threads the machine
# is still busy with: the engine's text to summary on large took 75 to 140 ms straight after the
# scipy peer's, 40 to 50 ms the time after).
SAMPLINGS_PER_ROUND = 3


def network_files(cache, name):
    """The link and module-size files of the network `name`, written once into the cache."""
    links, modules = cache / f"{name}_net.txt", cache / f"{name}_prop.txt"
    if not links.exists():
        scale = NETWORKS[name]
        rng = np.random.default_rng(7)
        sizes = [10_000 * scale] * 100
        pairs = modular_pairs(rng, sizes, 45_000 * scale, 500_000 * scale)
        modules.write_text("".join(f"{s}\n" for s in sizes))
        scratch = links.with_suffix(".partial")
        scratch.write_bytes(_format_rows(pairs))
        scratch.rename(links)
    return links, modules


# ---------------------------------------------------------------------------- the floor


def measure_floor(links):
    with tempfile.TemporaryDirectory() as scratch:
        program = Path(scratch) / "floor"
        subprocess.run(
            ["g++", "-O3", "-march=native", "-std=c++20", "-pthread", str(HERE / "floor.cpp"),
             "-o", str(program)],
            check=True,
        )  # fmt: skip
        done = subprocess.run([str(program), str(links)], capture_output=True, text=True)
    return json.loads(done.stdout)


class Floor:
    """The floor of each workload at the machine's measured rates (every core)."""

    def __init__(self, rates, links, degree):
        self.rates = rates["all"]
        self.file_bytes = links.stat().st_size
        self.lines = count_lines(links)
        self.degree = degree

    def text_to_graph(self):
        entries = int(self.degree.sum())
        n = len(self.degree)
        touched = 8 * self.lines + 4 * entries + 12 * n
        first_touch = max(self.rates["first_touch_gbs"], self.rates["first_touch_huge_gbs"])
        return (
            self.file_bytes / (self.rates["file_read_gbs"] * 1e9)
            + touched / (first_touch * 1e9)
            + entries / self.rates["random_reads"]
        )

    def sampling(self, settings):
        visible = self.degree[self.degree > 0]
        draws = peers.link_draws(settings["anfn"], visible).astype(np.float64)
        if settings["criterion"] == 4:
            per_key = (draws * visible).sum() / visible.sum()
        else:
            per_key = draws.mean()
        keys = sum(settings["m"]) * settings["repetitions"]
        return keys * (2 + 3 * per_key) / self.rates["random_reads"]


def degrees_of(files):
    """A copy of the network's degrees: a view would keep the whole graph for the run."""
    return np.array(orvkit.Graph.from_files(*files).degrees)


def count_lines(path):
    with open(path, "rb") as file:
        return sum(chunk.count(b"\n") for chunk in iter(lambda: file.read(1 << 24), b""))


# ---------------------------------------------------------------------------- the sides


def engine_records(experiment):
    r = experiment.repetitions
    return np.column_stack([r["m"], r["size"], r["largest"], r["components"], r["hidden"]])


def peer_summary(records):
    """Mean and rms of every measure per m, as a peer would print its table."""
    m_values = np.unique(records[:, 0])
    return [(m, records[records[:, 0] == m][:, 1:].mean(0)) for m in m_values]


def timed(work):
    start = time.perf_counter()
    result = work()
    return time.perf_counter() - start, result


def engine_text_to_summary(files, settings):
    def work():
        graph = orvkit.Graph.from_files(*files)
        experiment = graph.sample(seed=1, **settings)
        experiment.summary()
        return engine_records(experiment)

    return timed(work)


def name_of(files):
    return Path(files[0]).name.removesuffix("_net.txt")


def peer_text_to_summary(kind, files, settings, seed):
    def work():
        peer = kind(*files)
        workers = peers.Workers(peer, PEER_PROCESSES.get(name_of(files)))
        try:
            records = workers.sample(dict(settings, seed=seed))
        finally:
            workers.close()
        peer_summary(records)
        return records

    return timed(work)


def z_scores(ours, theirs):
    """z of every (m, measure) whose samples vary: engine mean less peer mean over their joint
    standard error."""
    scores = []
    for m in np.unique(ours[:, 0]):
        a, b = ours[ours[:, 0] == m][:, 1:], theirs[theirs[:, 0] == m][:, 1:]
        error = np.sqrt(a.var(0, ddof=1) / len(a) + b.var(0, ddof=1) / len(b))
        varies = error > 0
        scores.extend((a.mean(0) - b.mean(0))[varies] / error[varies])
        if (~varies & (a.mean(0) != b.mean(0))).any():
            scores.append(np.inf)
    return np.asarray(scores)


def z_text(scores):
    if not len(scores):
        return "-"
    return f"{np.abs(scores).max():.1f} ({(np.abs(scores) > 3).mean():.1%})"


# ---------------------------------------------------------------------------- the workloads


class Figures:
    """Best times and z-scores by (workload, side)."""

    def __init__(self):
        self.best = {}
        self.z = {}

    def add(self, workload, side, seconds):
        key = (workload, side)
        self.best[key] = min(self.best.get(key, np.inf), seconds)


def run_network_workload(name, files, settings, rounds, figures, floor):
    kinds = (peers.ScipyPeer, peers.NetworkitPeer)
    loaded = {}
    for round_ in range(rounds):
        for _ in range(SAMPLINGS_PER_ROUND):
            seconds, ours = engine_text_to_summary(files, settings)
            figures.add(f"{name}: text to summary", "engine", seconds)
        for kind in kinds:
            seconds, theirs = peer_text_to_summary(kind, files, settings, seed=round_ + 1)
            figures.add(f"{name}: text to summary", kind.name, seconds)
            figures.z[(name, kind.name)] = z_scores(ours, theirs)
        graph = loaded.setdefault("engine", orvkit.Graph.from_files(*files))
        for k in range(SAMPLINGS_PER_ROUND):
            seed = SAMPLINGS_PER_ROUND * round_ + k
            seconds, _ = timed(lambda: graph.sample(seed=seed + 7, **settings).summary())
            figures.add(f"{name}: sampling alone", "engine", seconds)
        for kind in kinds:
            # One peer's pool at a time: its forked workers hold their own working memory.
            workers = peers.Workers(kind(*files), PEER_PROCESSES.get(name))
            try:
                for k in range(SAMPLINGS_PER_ROUND):
                    seed = SAMPLINGS_PER_ROUND * round_ + k
                    seconds, _ = timed(
                        lambda: peer_summary(workers.sample(dict(settings, seed=seed)))
                    )
                    figures.add(f"{name}: sampling alone", kind.name, seconds)
            finally:
                workers.close()
        figures.add(f"{name}: m = 1, fixed cost", "engine", fixed_cost(graph, settings))
        print(f"  {name}: round {round_ + 1} of {rounds} done; {load()}", flush=True)
    figures.add(
        f"{name}: text to summary", "floor", floor.text_to_graph() + floor.sampling(settings)
    )
    figures.add(f"{name}: sampling alone", "floor", floor.sampling(settings))


def fixed_cost(graph, settings, calls=200):
    """The median time of an experiment of one draw on a graph that sampled before."""
    one = dict(settings, m=[1], repetitions=1)
    times = [timed(lambda: graph.sample(seed=seed, **one))[0] for seed in range(calls)]
    return float(np.median(times))


def load():
    return "load average %.1f %.1f %.1f" % os.getloadavg()


def sweep_configurations():
    combinations = [(c, a, h) for c in SWEEP_CRITERIA for a in SWEEP_ANFN for h in SWEEP_HIDDEN]
    return [
        dict(criterion=c, anfn=a, hidden=h, m=LARGE["m"], repetitions=20, seed=k)
        for k, (c, a, h) in enumerate(combinations)
    ]


def run_sweep(files, rounds, figures, floor):
    configurations = sweep_configurations()
    graph = orvkit.Graph.from_files(*files)
    workers = peers.Workers(peers.ScipyPeer(*files))
    scores = []
    for round_ in range(rounds):
        start = time.perf_counter()
        swept = graph.sweep(configurations)
        swept.table
        seconds = time.perf_counter() - start
        figures.add("sweep: 100 configurations", "engine", seconds)
        start = time.perf_counter()
        theirs = [
            workers.sample(dict(c, seed=1000 * round_ + k)) for k, c in enumerate(configurations)
        ]
        for records in theirs:
            peer_summary(records)
        figures.add("sweep: 100 configurations", "scipy", time.perf_counter() - start)
        scores = np.concatenate(
            [z_scores(engine_records(e), t) for e, t in zip(swept.experiments, theirs)]
        )
        print(f"  sweep: round {round_ + 1} of {rounds} done; {load()}", flush=True)
    workers.close()
    figures.z[("sweep", "scipy")] = scores
    figures.add(
        "sweep: 100 configurations", "floor", sum(floor.sampling(c) for c in configurations)
    )


MEMORY_CHILD = r"""
import json, sys
sys.path.insert(0, sys.argv[3])
def high_water():
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1]) * 1024
import numpy, orvkit, peers, bench_engine
baseline = high_water()
files = sys.argv[1], sys.argv[2]
if sys.argv[4] == "engine":
    bench_engine.engine_text_to_summary(files, bench_engine.LARGE)
else:
    peer = peers.ScipyPeer(*files)
    settings = dict(bench_engine.LARGE, seed=1)
    records = [peer.repetitions(settings, m, 20, m) for m in settings["m"]]
print(json.dumps(high_water() - baseline))
"""


def peak_bytes(files, side):
    done = subprocess.run(
        [sys.executable, "-c", MEMORY_CHILD, str(files[0]), str(files[1]), str(HERE), side],
        capture_output=True, text=True, check=True,
    )  # fmt: skip
    return json.loads(done.stdout)


def seconds_text(seconds):
    if seconds is None:
        return "-"
    return f"{seconds:.3f}s" if seconds >= 0.01 else f"{seconds * 1e3:.3f}ms"


def report(figures):
    sides = ("engine", "scipy", "networkit", "floor")
    print(f"\n{'':34}" + "".join(f"{side:>11}" for side in sides) + f"{'engine/floor':>14}"
          + f"{'scipy/engine':>14}{'nk/engine':>11}")  # fmt: skip
    for workload in dict.fromkeys(w for w, _ in figures.best):
        cells = [figures.best.get((workload, side)) for side in sides]
        text = "".join(f"{seconds_text(c):>11}" for c in cells)
        engine, scipy, networkit, floor = cells

        def ratio(a, b):
            return f"{a / b:.1f}x" if a is not None and b is not None else "-"

        print(f"{workload:34}{text}{ratio(engine, floor):>14}{ratio(scipy, engine):>14}"
              f"{ratio(networkit, engine):>11}")  # fmt: skip
    for (workload, side), scores in figures.z.items():
        print(f"z-scores {workload} / {side}: {len(scores)} means, largest |z| (share > 3): "
              f"{z_text(scores)}")  # fmt: skip


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("workloads", nargs="*", default=["all"])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument(
        "--cache", type=Path, default=Path(tempfile.gettempdir()) / "orvkit-bench-engine"
    )
    parser.add_argument("--clean", action="store_true", help="remove the cached networks")
    parser.add_argument(
        "--x10-peer-processes", type=int, help="the peers' workers at x10 (default 4)"
    )
    arguments = parser.parse_args()
    if arguments.x10_peer_processes:
        PEER_PROCESSES["x10"] = arguments.x10_peer_processes
    if arguments.clean:
        shutil.rmtree(arguments.cache, ignore_errors=True)
        return
    arguments.cache.mkdir(parents=True, exist_ok=True)
    wanted = set(arguments.workloads)
    if "all" in wanted:
        wanted = {"large", "x10", "sweep", "memory"}
    large = network_files(arguments.cache, "large")
    print(f"{os.cpu_count()} cores, {load()}; measuring the floor", flush=True)
    rates = measure_floor(large[0])
    print("floor (every core):", json.dumps(rates["all"]), flush=True)
    figures = Figures()
    for name, settings in (("large", LARGE), ("x10", X10)):
        if name in wanted:
            files = network_files(arguments.cache, name)
            floor = Floor(rates, files[0], degrees_of(files))
            run_network_workload(name, files, settings, arguments.rounds, figures, floor)
    if "sweep" in wanted:
        run_sweep(large, arguments.rounds, figures, Floor(rates, large[0], degrees_of(large)))
    if "memory" in wanted:
        for side in ("engine", "scipy"):
            figures.add("memory", side, peak_bytes(large, side))
    memory = {k: figures.best.pop(k) for k in list(figures.best) if k[0] == "memory"}
    report(figures)
    for (_, side), value in memory.items():
        print(f"peak memory of the large workload, text to summary ({side}; the peer in one "
              f"process): {value / count_lines(large[0]):.1f} bytes per link line")  # fmt: skip


if __name__ == "__main__":
    main()
