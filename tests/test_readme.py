"""The README's first experiment runs as it stands."""

import re
import subprocess
import sys
from pathlib import Path

import pytest

README = Path(__file__).resolve().parent.parent / "README.md"


def first_experiment():
    text = README.read_text()
    section = text[text.index("## A first experiment"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_the_first_experiment_runs_and_draws_its_pictures(tmp_path):
    pytest.importorskip("pandas")
    pytest.importorskip("matplotlib")
    code = first_experiment()
    assert len(code.strip().splitlines()) <= 10
    done = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True,
                          text=True)
    assert done.returncode == 0, done.stderr
    assert "hidden_rms" in done.stdout
    pictures = tmp_path / "first_run" / "pictures"
    assert sorted(p.name for p in pictures.iterdir()) == [
        "degree_correlation.png", "network.png", "statistics.png",
    ]
