"""Times whole subsampling runs on generated modular networks.

  python bench/bench_run.py small   5000 nodes (10 modules of 500, link probability 0.02 inside a
                                    module and 0.0005 between), key_nodes (50, 500, 50, 100),
                                    anfn 0.5, one hidden module
  python bench/bench_run.py large   10^6 nodes in 100 modules, about 5 * 10^6 link lines,
                                    key_nodes (1000, 5000, 1000, 20), anfn 2.0: time split and
                                    peak memory per link line

Each run happens in a child process, in a scratch directory, so its peak resident size is its
own; the child waits until the threads that NumPy starts at import have settled, and the screen
lines are time-stamped as they arrive to split the time by phase.

Both also measure the run against its I/O floor: the bytes of every file the run wrote (its
outputs in its directories, the three sub-network files counted once per m, as every m writes
them anew), and the time that plain large writes of as many files of the same sizes take in the
same file system, best of a few. The ratio run time / write time says how far the run is from
doing nothing but write its outputs. The same writes are timed once more with each file written
under a temporary name and renamed over its last version, as the run replaces its files: on ext4
such a rename sends the new version to the disk, which plain writes leave to the page cache.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

CHILD = r"""
import json, sys, time
import numpy, Orvelle
def high_water_kib():
    # VmHWM starts afresh with the process image; ru_maxrss would carry the parent's over exec.
    for line in open("/proc/self/status"):
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
arguments = json.loads(sys.argv[1])
class Stamps:
    def __init__(self): self.start, self.marks, self.text = time.perf_counter(), [], ""
    def write(self, text):
        self.text += text
        self.marks.append((time.perf_counter() - self.start, text))
    def flush(self): pass
def written_bytes():
    for line in open("/proc/self/io"):
        if line.startswith("wchar:"):
            return int(line.split()[1])
def settle():
    # The threads that NumPy's BLAS starts at import spin for a moment before they sleep; the
    # run is timed once the process uses no processor time of its own.
    for _ in range(100):
        before = time.process_time()
        time.sleep(0.05)
        if time.process_time() - before < 0.005:
            return
settle()
baseline = high_water_kib()
stamps = Stamps()
sys.stdout, real = stamps, sys.stdout
written = written_bytes()
Orvelle.subsampling(**arguments)
total = time.perf_counter() - stamps.start
written = written_bytes() - written
sys.stdout = real
peak = high_water_kib()
def first(prefix):
    return next(t for t, text in stamps.marks if text.startswith(prefix))
rows = [t for t, text in stamps.marks if text[:5].strip().isdigit()]
print(json.dumps({"total": total, "summary": first("network size"),
                  "criterion": first("   m"), "rows": rows, "written": written,
                  "peak_kib": peak, "baseline_kib": baseline}))
"""

SUB_NETWORK_FILES = ["bench_run_sampled.txt", "bench_run_nodes.txt", "bench_run_links.txt"]
WRITE_TRIALS = 5
WRITE_CHUNK = 8 << 20


def modular_pairs(rng, sizes, inside, between):
    """Link lines: `inside` random pairs within each module, `between` across modules."""
    starts = np.concatenate(([0], np.cumsum(sizes)))
    pairs = []
    for k, size in enumerate(sizes):
        ends = rng.integers(0, size, size=(inside, 2)) + starts[k] + 1
        pairs.append(ends[ends[:, 0] != ends[:, 1]])
    n = int(starts[-1])
    ends = rng.integers(1, n + 1, size=(between, 2))
    pairs.append(ends[ends[:, 0] != ends[:, 1]])
    return np.concatenate(pairs)


def bernoulli_pairs(rng, sizes, p_in, p_out):
    module_of = np.repeat(np.arange(len(sizes)), sizes)
    i, j = np.triu_indices(len(module_of), 1)
    keep = rng.random(len(i)) < np.where(module_of[i] == module_of[j], p_in, p_out)
    return np.column_stack((i[keep] + 1, j[keep] + 1))


def prepare(directory, pairs, sizes):
    (directory / "output_gen").mkdir()
    (directory / "output_sampled").mkdir()
    np.savetxt(directory / "output_gen" / "bench_net.txt", pairs, fmt="%d")
    (directory / "output_gen" / "bench_prop.txt").write_text("".join(f"{s}\n" for s in sizes))
    (directory / "output_sampled" / "log_sampled.txt").touch()


def run(directory, key_nodes, anfn):
    arguments = {
        "net_name": "bench",
        "out_name": "run",
        "crit": [0, 0],
        "key_nodes": key_nodes,
        "anfn": anfn,
        "numb_hidden": 1,
        "hidden_modules": [1] + [0] * 9,
    }
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(os.path.abspath(p) for p in sys.path))
    result = subprocess.run(
        [sys.executable, "-c", CHILD, json.dumps(arguments)],
        cwd=directory,
        capture_output=True,
        text=True,
        env=env,
        check=False,
    )
    if result.returncode != 0:
        sys.exit(result.stderr)
    return json.loads(result.stdout.splitlines()[-1])


def written_files(directory, rows):
    """(name, size) of every file a run wrote in `directory`, in the order they were written:
    its outputs, the sub-network files once per m (each m writes all three anew), the inputs left
    out."""
    files = [(p.name, p.stat().st_size) for p in (directory / "output_sampled").iterdir()]
    files += [(p.name, p.stat().st_size) for p in directory.glob("*.dat")]
    once = [f for f in files if f[0] not in SUB_NETWORK_FILES]
    return once + [f for f in files if f[0] in SUB_NETWORK_FILES] * rows


def write_file(path, size, chunk):
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
    for offset in range(0, size, WRITE_CHUNK):
        os.write(fd, chunk[: min(WRITE_CHUNK, size - offset)])
    os.close(fd)


def plain_write_seconds(directory, files, replacing):
    """Best time over a few trials to write the files one after the other, each with large writes
    of one buffer, in a fresh directory beside `directory`: each as a new file, or, replacing,
    each written under a temporary name and renamed over its last version (kept open until the
    trial ends, so that letting it go is not timed)."""
    chunk = memoryview(b"x" * WRITE_CHUNK)
    best = float("inf")
    for trial in range(WRITE_TRIALS):
        target = directory.parent / f"plain-writes-{trial}"
        target.mkdir()
        held = []
        start = time.perf_counter()
        for k, (name, size) in enumerate(files):
            if not replacing:
                write_file(target / f"file-{k}", size, chunk)
                continue
            write_file(target / f".{name}.tmp", size, chunk)
            if (target / name).exists():
                held.append(os.open(target / name, os.O_RDONLY))
            os.rename(target / f".{name}.tmp", target / name)
        best = min(best, time.perf_counter() - start)
        for fd in held:
            os.close(fd)
        shutil.rmtree(target)
    return best


def report(figures, lines, files, write_seconds, replacing_seconds):
    rows = figures["rows"]
    print(f"whole call              {figures['total']:8.3f} s")
    print(f"  input and summary     {figures['summary']:8.3f} s (read, compact graph, clusters)")
    print(f"  key-node distribution {figures['criterion'] - figures['summary']:8.3f} s")
    previous = figures["criterion"]
    for m, stamp in enumerate(rows):
        print(f"  row {m + 1:2d}                {stamp - previous:8.3f} s")
        previous = stamp
    print(f"  end (release, log)    {figures['total'] - previous:8.3f} s")
    grown = (figures["peak_kib"] - figures["baseline_kib"]) * 1024
    print(
        f"peak memory of the run  {grown / 2**20:8.1f} MiB = {grown / lines:.1f} bytes per link line"
    )
    total = sum(size for _, size in files)
    print(
        f"files written           {total / 2**20:8.1f} MiB in {len(files)} files "
        f"({figures['written'] / 2**20:.1f} MiB by the run's write calls)"
    )
    print(f"plain writes of those   {write_seconds:8.3f} s (best of {WRITE_TRIALS})")
    print(f"run time / write time   {figures['total'] / write_seconds:8.2f}")
    print(
        f"  the same, each file renamed over its last version: {replacing_seconds:.3f} s, "
        f"run time / that {figures['total'] / replacing_seconds:.2f}"
    )


def main():
    which = sys.argv[1] if len(sys.argv) > 1 else "small"
    rng = np.random.default_rng(7)
    with tempfile.TemporaryDirectory() as scratch:
        directory = Path(scratch) / "run"
        directory.mkdir()
        if which == "small":
            sizes = [500] * 10
            pairs = bernoulli_pairs(rng, sizes, 0.02, 0.0005)
            key_nodes, anfn = [50, 500, 50, 100], 0.5
        else:
            sizes = [10_000] * 100
            pairs = modular_pairs(rng, sizes, 45_000, 500_000)
            key_nodes, anfn = [1000, 5000, 1000, 20], 2.0
        start = time.perf_counter()
        prepare(directory, pairs, sizes)
        size = (directory / "output_gen" / "bench_net.txt").stat().st_size
        print(
            f"{sum(sizes)} nodes, {len(pairs)} link lines ({size / 2**20:.1f} MiB), "
            f"written in {time.perf_counter() - start:.1f} s",
            flush=True,
        )
        figures = run(directory, key_nodes, anfn)
        files = written_files(directory, len(figures["rows"]))
        plain = plain_write_seconds(directory, files, replacing=False)
        replacing = plain_write_seconds(directory, files, replacing=True)
        report(figures, len(pairs), files, plain, replacing)


if __name__ == "__main__":
    main()
