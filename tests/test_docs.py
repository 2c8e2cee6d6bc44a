"""The documents: the routine reference is the module's own docstrings, and the README's first
experiment runs as it stands."""

import importlib.util
from pathlib import Path

import pytest

DOCS = Path(__file__).resolve().parent.parent / "docs"


def load(maker):
    spec = importlib.util.spec_from_file_location(maker, DOCS / f"{maker}.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_the_routine_reference_matches_the_docstrings():
    maker = load("make_reference")
    assert maker.PATH.read_text() == maker.reference()


def test_the_first_experiment_runs_and_draws_its_pictures(tmp_path):
    pytest.importorskip("pandas")
    pytest.importorskip("matplotlib")
    maker = load("make_picture")
    assert len(maker.first_experiment().strip().splitlines()) <= 10
    done = maker.run_first_experiment(tmp_path)
    assert done.returncode == 0, done.stderr
    assert "hidden_high" in done.stdout
    assert (tmp_path / "statistics.png").is_file()


def test_the_readmes_run_of_the_module_runs_and_draws_its_pictures(tmp_path):
    pytest.importorskip("pandas")
    pytest.importorskip("matplotlib")
    maker = load("make_picture")
    done = maker.run_first_experiment(tmp_path, "\n".join(maker.experiment_blocks()))
    assert done.returncode == 0, done.stderr
    assert "hidden_rms" in done.stdout
    pictures = tmp_path / "first_run" / "pictures"
    assert sorted(p.name for p in pictures.iterdir()) == [
        "degree_correlation.png",
        "network.png",
        "statistics.png",
    ]
