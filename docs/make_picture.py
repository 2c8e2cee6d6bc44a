"""Runs the README's first experiment in a scratch directory and keeps the picture it makes,
docs/statistics.png.

Run: python docs/make_picture.py   (after pip install ".[all]")
"""

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

DOCS = Path(__file__).resolve().parent
README = DOCS.parent / "README.md"
PICTURE = DOCS / "statistics.png"


def first_experiment():
    """The code of the README's first experiment."""
    text = README.read_text()
    section = text[text.index("## A first experiment") :]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def run_first_experiment(directory):
    """Runs the first experiment in `directory`; returns the finished process."""
    return subprocess.run(
        [sys.executable, "-c", first_experiment()], cwd=directory, capture_output=True, text=True
    )


if __name__ == "__main__":
    with tempfile.TemporaryDirectory() as scratch:
        done = run_first_experiment(scratch)
        if done.returncode != 0:
            sys.exit(done.stderr)
        shutil.copyfile(Path(scratch) / "first_run" / "pictures" / PICTURE.name, PICTURE)
    print(f"wrote {PICTURE}")
