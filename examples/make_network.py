"""Makes the example modular network: 500 nodes in 5 modules of 100, nodes numbered module by
module, each pair linked with probability 0.06 inside a module and 0.002 between modules.

Run: python examples/make_network.py   (writes examples/output_gen/example_*.txt)
"""

from pathlib import Path

import numpy as np

SIZES = [100] * 5
P_INSIDE, P_BETWEEN = 0.06, 0.002


def main() -> None:
    rng = np.random.default_rng(2026)
    module_of = np.repeat(np.arange(len(SIZES)), SIZES)
    n = len(module_of)
    i, j = np.triu_indices(n, 1)
    p = np.where(module_of[i] == module_of[j], P_INSIDE, P_BETWEEN)
    linked = rng.random(len(i)) < p
    out = Path(__file__).parent / "output_gen"
    out.mkdir(exist_ok=True)
    links = "".join(f"{a + 1} {b + 1}\n" for a, b in zip(i[linked], j[linked]))
    (out / "example_net.txt").write_text(links)
    (out / "example_prop.txt").write_text("".join(f"{size}\n" for size in SIZES))
    print(f"{n} nodes, {int(linked.sum())} links in {len(SIZES)} modules")


if __name__ == "__main__":
    main()
