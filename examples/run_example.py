"""Runs Orvelle on the shipped example network.

Prepares the working directory ./example_run/ (its output_gen/ with the network's two files,
an output_sampled/ with the run log), then lets an observer draw 10 to 100 key nodes
uniformly, 50 repetitions each, every key node revealing half of its links, with module 3
hidden. The table appears on the screen; the files land in ./example_run/.

Run: python examples/run_example.py
"""

import os
import shutil
from pathlib import Path

import Orvelle

HERE = Path(__file__).parent


def prepare(directory: Path) -> None:
    (directory / "output_gen").mkdir(parents=True, exist_ok=True)
    (directory / "output_sampled").mkdir(exist_ok=True)
    for name in ["example_net.txt", "example_prop.txt"]:
        shutil.copy(HERE / "output_gen" / name, directory / "output_gen" / name)
    (directory / "output_sampled" / "log_sampled.txt").touch()


def main() -> None:
    directory = Path("example_run").resolve()
    prepare(directory)
    os.chdir(directory)
    Orvelle.subsampling(
        net_name="example",
        out_name="uniform",
        crit=[0, 0],
        key_nodes=[10, 100, 10, 50],
        anfn=0.5,
        numb_hidden=1,
        hidden_modules=[3] + [0] * 9,
    )
    print()
    print(f"outputs in {directory}:")
    for path in sorted(directory.rglob("*")):
        if path.is_file() and "output_gen" not in path.parts:
            print("  " + str(path.relative_to(directory)))


if __name__ == "__main__":
    main()
