"""Times what orvkit adds around a run: the child process, the directory, the readers.

  python bench/bench_companion.py   the example network (500 nodes), m = 10..100 by 10, 50
                                    repetitions: Orvelle.subsampling called directly, then
                                    orvkit.run in this process and in a child process; then a
                                    sweep of 16 such runs through joblib's process pool

Each figure is the best of three calls, in a scratch directory.
"""

import contextlib
import io
import os
import tempfile
import time
from pathlib import Path

import Orvelle
import orvkit

EXAMPLE = Path(__file__).resolve().parent.parent / "examples" / "output_gen" / "example"
RUN = dict(m=(10, 100, 10), repetitions=50, anfn=0.5, hidden=(3,))


def best_of_three(call):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return min(times)


def direct_call(directory):
    orvkit.prepare(directory, EXAMPLE)
    arguments = orvkit.RunConfig(network=EXAMPLE, **RUN).subsampling_arguments()
    before = os.getcwd()
    os.chdir(directory)
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            Orvelle.subsampling(**arguments)
    finally:
        os.chdir(before)


def main():
    with tempfile.TemporaryDirectory() as scratch:
        scratch = Path(scratch)
        figures = {
            "Orvelle.subsampling, direct": best_of_three(lambda: direct_call(scratch / "direct")),
            "orvkit.run, this process": best_of_three(
                lambda: orvkit.run(network=EXAMPLE, **RUN, directory=scratch / "in", isolate=False)
            ),
            "orvkit.run, child process": best_of_three(
                lambda: orvkit.run(network=EXAMPLE, **RUN, directory=scratch / "child")
            ),
        }
        configs = orvkit.grid(EXAMPLE, **dict(RUN, criterion=[0, 1, 4, 5], anfn=[0.5, 1, 2, 3]))
        start = time.perf_counter()
        result = orvkit.sweep(configs, scratch / "sweep", progress=False)
        figures[f"sweep of {len(configs)} runs, {os.cpu_count()} cores"] = (
            time.perf_counter() - start
        )
        assert not result.failures
    for what, seconds in figures.items():
        print(f"{what:40s} {seconds * 1000:8.1f} ms")


if __name__ == "__main__":
    main()
