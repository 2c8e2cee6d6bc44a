"""The committed reference of the routines is the module's own docstrings."""

import importlib.util
from pathlib import Path

MAKER = Path(__file__).resolve().parent.parent / "docs" / "make_reference.py"


def test_the_routine_reference_matches_the_docstrings():
    spec = importlib.util.spec_from_file_location("make_reference", MAKER)
    maker = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(maker)
    assert maker.PATH.read_text() == maker.reference()
