import numpy as np
import pytest

import Orvelle
from seam import Seam

ALLOCATABLE = ["a", "a_aux", "jj", "idx", "module_status", "key_prob", "modsize"]
SCALARS = ["mnew", "n", "imods"]
NAMES = ["name_sampled", "name_nodes", "name_links"]


def module_error():
    """The class Orvelle.error, reached through an error it raises (the module does not hold it)."""
    with pytest.raises(Exception) as caught:
        Orvelle.clusters(np.zeros((0, 0), np.int32), 0, 0, nf=1)
    return caught.type


@pytest.fixture(scope="session")
def seam():
    return Seam()


@pytest.fixture
def output_dir(tmp_path, monkeypatch):
    """A scratch working directory with the output directory the routines write into."""
    monkeypatch.chdir(tmp_path)
    (tmp_path / "output_sampled").mkdir()
    return tmp_path


@pytest.fixture
def state():
    """Orvelle.globalvar, put back afterwards as it is after import."""
    yield Orvelle.globalvar
    for name in ALLOCATABLE:
        setattr(Orvelle.globalvar, name, None)
    for name in SCALARS:
        setattr(Orvelle.globalvar, name, 0)
    for name in NAMES:
        setattr(Orvelle.globalvar, name, np.zeros(60, dtype="S1"))
