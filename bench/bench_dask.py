"""A sweep on a Dask cluster against the same sweep as separate runs of the module.

  python bench/bench_dask.py

The network: 10^6 nodes in 100 modules of 10^4 (planted partition, mean degree about 10),
written once as text files into a temporary directory. The sweep: 100 configurations, four
criteria by five anfn by five ranges of m (100..1000 up to 1000..5000), 10 repetitions each.

dask      orvkit.sweep on a LocalCluster of 4 worker processes of one thread: each worker loads
          the network once and runs one configuration per task on the engine.
runs      each configuration in its own `python -c "import orvkit; orvkit.run(...)"` child, four
          at a time, as a researcher would script it: every child reads the network's files
          and writes a run's files.
threads   orvkit.sweep in this process on 4 threads, for reference: the engine without a
          cluster.

The cluster's start is timed apart from its sweep. Ratios are each way's wall time over the
Dask sweep's. The two ways give different numbers for the same seed (the module draws from its
own stream); the work is the same.
"""

import itertools
import os
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import orvkit
from orvkit import engine_sweep

WORKERS = 4
CRITERIA = (0, 3, 4, 5)
ANFN = (0.3, 0.5, 1.0, 2.0, 3.0)
M_RANGES = ((100, 1000, 100), (200, 2000, 200), (300, 3000, 300), (500, 5000, 500),
            (1000, 5000, 1000))  # fmt: skip
REPETITIONS = 10


def make_network(directory):
    started = time.perf_counter()
    network = orvkit.planted_partition([10_000] * 100, p_in=9e-4, p_out=1e-6, seed=7)
    network.write(directory, "pp")
    print(
        f"network: {network.n} nodes in 100 modules, {len(network.links)} links, made and "
        f"written in {time.perf_counter() - started:.1f} s"
    )
    return orvkit.NetworkFiles.from_prefix(directory / "pp")


def configurations(files):
    return [
        orvkit.RunConfig(
            network=files, criterion=c, anfn=a, m=m, repetitions=REPETITIONS, seed=k
        )
        for k, (c, a, m) in enumerate(itertools.product(CRITERIA, ANFN, M_RANGES))
    ]  # fmt: skip


def time_dask(configs):
    from distributed import Client, LocalCluster

    started = time.perf_counter()
    with (
        LocalCluster(
            n_workers=WORKERS, threads_per_worker=1, processes=True, dashboard_address=":0"
        ) as cluster,
        Client(cluster) as client,
    ):
        client.wait_for_workers(WORKERS)
        ready = time.perf_counter()
        result = orvkit.sweep(configs, client=client, progress=False)
        swept = time.perf_counter()
        loads = client.run(engine_sweep.graph_loads)
    assert not result.failures, result.failures
    per_worker = sorted(sum(counts.values()) for counts in loads.values())
    print(f"dask: network loads per worker {per_worker}")
    return ready - started, swept - ready


RUN_CHILD = """
import orvkit
orvkit.run(network=orvkit.NetworkFiles({links!r}, {modules!r}), criterion={criterion},
           anfn={anfn}, m={m}, repetitions={repetitions}, seed={seed}, directory={directory!r})
"""


def run_child(config, directory):
    code = RUN_CHILD.format(
        links=str(config.network.links),
        modules=str(config.network.modules),
        criterion=config.criterion,
        anfn=config.anfn,
        m=config.m,
        repetitions=config.repetitions,
        seed=config.seed,
        directory=str(directory),
    )
    subprocess.run([sys.executable, "-c", code], check=True, capture_output=True)


def time_runs(configs, directory):
    started = time.perf_counter()
    with ThreadPoolExecutor(WORKERS) as pool:
        done = pool.map(
            run_child, configs, [directory / f"run-{k:03d}" for k in range(len(configs))]
        )
        list(done)
    return time.perf_counter() - started


def time_threads(configs):
    started = time.perf_counter()
    result = orvkit.sweep(configs, n_jobs=WORKERS, progress=False)
    assert not result.failures, result.failures
    return time.perf_counter() - started


def main():
    with tempfile.TemporaryDirectory() as scratch:
        directory = Path(scratch)
        configs = configurations(make_network(directory))
        start, dask_sweep = time_dask(configs)
        runs = time_runs(configs, directory)
        threads = time_threads(configs)
    print(f"\n{len(configs)} configurations, {WORKERS} at a time, on {os.cpu_count()} cores")
    print(f"{'way':<44}{'wall (s)':>10}{'/ dask':>9}")
    rows = [
        (f"dask: LocalCluster of {WORKERS} worker processes", dask_sweep),
        (f"runs: orvkit.run children, {WORKERS} at a time", runs),
        (f"threads: orvkit.sweep here, {WORKERS} threads", threads),
    ]
    for label, seconds in rows:
        print(f"{label:<44}{seconds:>10.2f}{seconds / dask_sweep:>9.2f}")
    print(f"(the cluster took {start:.2f} s to start, apart from its sweep)")


if __name__ == "__main__":
    main()
