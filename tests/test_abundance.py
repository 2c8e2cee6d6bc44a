"""The lognormal and Fisher log-series tables against a float32 reference of their algorithm."""

import numpy as np
import pytest

import Orvelle
from conftest import module_error
from support import expf, logf, powf, run_child, strtof

F = np.float32


def reference_lognormal(intervals, av=1.0, sigma=0.2):
    """x(0..np), rho(1..np) and rhoc(0..np), step by step in 32-bit floats."""
    av, sigma = F(av), F(sigma)
    mu = logf(av)
    c1 = F(1.0) / (F(2.5066283) * sigma)
    c2 = F(0.5) / (sigma * sigma)
    dx = (sigma * F(5.0) + av) / F(intervals)

    def density(xi):
        d = logf(xi) - mu
        return (c1 / xi) * expf(-((d * d) * c2))

    return tabulate(intervals, F(0.0), dx, density)


def reference_fisherlog(intervals, y=0.5):
    y = F(y)
    c = -(F(1.0) / logf(F(1.0) - y))
    dx = F(10.0) / F(intervals)
    return tabulate(intervals, F(1.0), dx, lambda xi: (c * powf(y, xi)) / xi)


def tabulate(intervals, x0, dx, density):
    x = np.zeros(intervals + 1, F)
    rho = np.zeros(intervals + 1, F)
    rhoc = np.zeros(intervals + 1, F)
    x[0] = x0
    for i in range(1, intervals + 1):
        x[i] = x[i - 1] + dx
        rho[i] = density(x[i])
        rhoc[i] = rhoc[i - 1] + rho[i]
    return x, rho[1:], rhoc / rhoc[intervals]


LOGNORMAL = (
    lambda x, rhoc, **optional: Orvelle.lognormal(1.0, 0.2, x, rhoc, **optional),
    reference_lognormal,
    "output_sampled/lognormal.txt",
)
FISHERLOG = (
    lambda x, rhoc, **optional: Orvelle.fisherlog(0.5, x, rhoc, **optional),
    reference_fisherlog,
    "output_sampled/logfisher.txt",
)


def read_records(path):
    lines = path.read_text().splitlines()
    return [line.split() for line in lines]


def significant_digits(text):
    mantissa = text.lstrip("-").split("e")[0].replace(".", "")
    return mantissa.strip("0")


def same_bits(a, b):
    return np.asarray(a, F).tobytes() == np.asarray(b, F).tobytes()


@pytest.mark.parametrize(
    "table, last_x, x0", [(LOGNORMAL, "2.000107", 0.0), (FISHERLOG, "11.000825", 1.0)]
)
def test_tables_are_filled_in_place_and_written_with_every_record(output_dir, table, last_x, x0):
    call, reference, file_name = table
    x, rhoc = np.full(10001, -7.0, F), np.full(10001, -7.0, F)
    assert call(x, rhoc) is None
    ref_x, ref_rho, ref_rhoc = reference(10000)
    assert same_bits(x, ref_x) and same_bits(rhoc, ref_rhoc)
    assert f"{x[10000]:.6f}" == last_x and x[0] == x0
    assert rhoc[0] == 0.0 and rhoc[10000] == 1.0
    assert np.all(np.diff(rhoc) >= 0)

    records = read_records(output_dir / file_name)
    assert len(records) == 10000 and all(len(record) == 3 for record in records)
    columns = np.array([[strtof(item) for item in record] for record in records], F).T
    assert same_bits(columns[0], x[1:])
    assert same_bits(columns[1], ref_rho)
    assert same_bits(columns[2], rhoc[1:])
    for record in records[::97]:
        for item in record:
            shortest = np.format_float_scientific(strtof(item), unique=True, trim="-")
            assert significant_digits(item) == significant_digits(shortest)


@pytest.mark.parametrize("table, expected_x", [(LOGNORMAL, [0.0, 2.0]), (FISHERLOG, [1.0, 11.0])])
def test_a_single_interval_gives_one_record_and_rhoc_one(output_dir, table, expected_x):
    call, reference, file_name = table
    x, rhoc = np.zeros(2, F), np.zeros(2, F)
    call(x, rhoc)
    assert x.tolist() == expected_x and rhoc.tolist() == [0.0, 1.0]
    (record,) = read_records(output_dir / file_name)
    assert [strtof(item) for item in record] == [F(expected_x[1]), reference(1)[1][0], F(1.0)]


@pytest.mark.parametrize("table", [LOGNORMAL, FISHERLOG])
def test_np_below_the_length_of_x_writes_only_its_first_np_plus_one_entries(output_dir, table):
    call, reference, file_name = table
    x, rhoc = np.full(10, -7.0, F), np.zeros(5, F)
    call(x, rhoc, np=4)
    ref_x, _, ref_rhoc = reference(4)
    assert same_bits(x[:5], ref_x) and same_bits(rhoc, ref_rhoc)
    assert x[5:].tolist() == [-7.0] * 5
    assert len(read_records(output_dir / file_name)) == 4


@pytest.mark.parametrize(
    "x",
    [
        [0.0] * 11,
        np.zeros(11, np.float64),
        np.zeros(22, F)[::2],  # a float32 array with gaps
        np.zeros(11, np.int32),
    ],
    ids=["list", "float64", "strided", "int32"],
)
@pytest.mark.parametrize("table", [LOGNORMAL, FISHERLOG])
def test_arguments_not_usable_in_place_are_temporary_copies(output_dir, table, x):
    call, _, file_name = table
    before = np.array(x).copy()
    rhoc = np.zeros(11, np.float64)
    assert call(x, rhoc) is None
    assert np.array_equal(np.array(x), before) and not rhoc.any()
    assert len(read_records(output_dir / file_name)) == 10


@pytest.mark.parametrize(
    "call, message",
    [
        (
            lambda x: Orvelle.lognormal(1.0, 0.2, x, np.zeros(13, F), np=12),
            "((len(x)-1)>=np) failed for 1st keyword np: lognormal:np=12",
        ),
        (
            lambda x: Orvelle.fisherlog(0.5, x, np.zeros(13, F), np=12),
            "((len(x)-1)>=np) failed for 1st keyword np: fisherlog:np=12",
        ),
        # a table needs one interval at least
        (
            lambda x: Orvelle.lognormal(1.0, 0.2, x, np.zeros(1, F), np=0),
            "(np>=1) failed for 1st keyword np: lognormal:np=0",
        ),
        (
            lambda x: Orvelle.lognormal(1.0, 0.2, x, np.zeros(1, F), np=-3),
            "(np>=1) failed for 1st keyword np: lognormal:np=-3",
        ),
        (
            lambda x: Orvelle.fisherlog(0.5, np.zeros(0, F), np.zeros(0, F)),
            "(np>=1) failed for 1st keyword np: fisherlog:np=-1",
        ),
        (
            lambda x: Orvelle.fisherlog(0.5, x, np.zeros(1, F), np=0),
            "(np>=1) failed for 1st keyword np: fisherlog:np=0",
        ),
        # lognormal parameters must be positive
        (
            lambda x: Orvelle.lognormal(0.0, 0.2, x, np.zeros(10, F)),
            "(av>0) failed for 1st argument av: lognormal:av=0",
        ),
        (
            lambda x: Orvelle.lognormal(-1.5, 0.2, x, np.zeros(10, F)),
            "(av>0) failed for 1st argument av: lognormal:av=-1.5",
        ),
        (
            lambda x: Orvelle.lognormal(float("nan"), 0.2, x, np.zeros(10, F)),
            "(av>0) failed for 1st argument av: lognormal:av=nan",
        ),
        (
            lambda x: Orvelle.lognormal(1.0, 0.0, x, np.zeros(10, F)),
            "(sigma>0) failed for 2nd argument sigma: lognormal:sigma=0",
        ),
        (
            lambda x: Orvelle.lognormal(1.0, -1e40, x, np.zeros(10, F)),
            "(sigma>0) failed for 2nd argument sigma: lognormal:sigma=-inf",
        ),
        (
            lambda x: Orvelle.lognormal(1.0, float("nan"), x, np.zeros(10, F)),
            "(sigma>0) failed for 2nd argument sigma: lognormal:sigma=nan",
        ),
        # the log-series parameter lies strictly between 0 and 1
        (
            lambda x: Orvelle.fisherlog(0.0, x, np.zeros(10, F)),
            "(0<y<1) failed for 1st argument y: fisherlog:y=0",
        ),
        (
            lambda x: Orvelle.fisherlog(1.0, x, np.zeros(10, F)),
            "(0<y<1) failed for 1st argument y: fisherlog:y=1",
        ),
        (
            lambda x: Orvelle.fisherlog(-0.5, x, np.zeros(10, F)),
            "(0<y<1) failed for 1st argument y: fisherlog:y=-0.5",
        ),
        (
            lambda x: Orvelle.fisherlog(float("nan"), x, np.zeros(10, F)),
            "(0<y<1) failed for 1st argument y: fisherlog:y=nan",
        ),
    ],
)
def test_refusals_raise_the_module_error_before_anything_is_written(output_dir, call, message):
    x = np.full(10, -7.0, F)
    with pytest.raises(module_error()) as caught:
        call(x)
    assert caught.value.args == (message,)
    assert x.tolist() == [-7.0] * 10
    assert not any((output_dir / "output_sampled").iterdir())


@pytest.mark.parametrize(
    "call, error, message",
    [
        # lognormal converts av, x, sigma, np, rhoc
        (
            lambda: Orvelle.lognormal("a", "s", np.zeros((2, 2)), 0),
            ValueError,
            "Orvelle.lognormal() 1st argument (av) can't be converted to float",
        ),
        (
            lambda: Orvelle.lognormal(-1.0, "s", np.zeros((2, 2)), 0),
            "module",
            "(av>0) failed for 1st argument av: lognormal:av=-1",
        ),
        (
            lambda: Orvelle.lognormal(1.0, "s", np.zeros((2, 2)), 0, np="n"),
            "module",
            "failed in converting 3rd argument `x' of Orvelle.lognormal to a native array",
        ),
        (
            lambda: Orvelle.lognormal(1.0, "s", np.zeros(3), 0, np="n"),
            ValueError,
            "Orvelle.lognormal() 2nd argument (sigma) can't be converted to float",
        ),
        (
            lambda: Orvelle.lognormal(1.0, 0.2, np.zeros(3), 0, np="n"),
            ValueError,
            "Orvelle.lognormal() 1st keyword (np) can't be converted to int",
        ),
        (
            lambda: Orvelle.lognormal(1.0, 0.2, np.zeros(3), np.zeros(2)),
            "module",
            "failed in converting 4th argument `rhoc' of Orvelle.lognormal to a native array",
        ),
        # fisherlog converts x, y, np, rhoc
        (
            lambda: Orvelle.fisherlog("y", np.zeros((2, 2)), 0, np="n"),
            "module",
            "failed in converting 2nd argument `x' of Orvelle.fisherlog to a native array",
        ),
        (
            lambda: Orvelle.fisherlog("y", np.zeros(3), 0, np="n"),
            ValueError,
            "Orvelle.fisherlog() 1st argument (y) can't be converted to float",
        ),
        (
            lambda: Orvelle.fisherlog(0.5, np.zeros(3), 0, np="n"),
            ValueError,
            "Orvelle.fisherlog() 1st keyword (np) can't be converted to int",
        ),
        (
            lambda: Orvelle.fisherlog(0.5, np.zeros(3), np.zeros(3), np=1),
            "module",
            "failed in converting 3rd argument `rhoc' of Orvelle.fisherlog to a native array",
        ),
    ],
)
def test_the_first_bad_argument_in_conversion_order_is_reported(output_dir, call, error, message):
    with pytest.raises(Exception) as caught:
        call()
    assert caught.type is (module_error() if error == "module" else error)
    assert caught.value.args == (message,)


@pytest.mark.parametrize(
    "call, file_name",
    [
        (
            "Orvelle.lognormal(1.0, 0.2, np.zeros(11, np.float32), np.zeros(11, np.float32))",
            "lognormal.txt",
        ),
        (
            "Orvelle.fisherlog(0.5, np.zeros(11, np.float32), np.zeros(11, np.float32))",
            "logfisher.txt",
        ),
    ],
)
def test_a_missing_output_directory_ends_the_process_naming_the_file(tmp_path, call, file_name):
    result = run_child(f"{call}\nprint('returned')\n", cwd=tmp_path)
    assert result.returncode == 1 and result.stdout == ""
    assert result.stderr.startswith(
        f"Orvelle: fatal error: cannot open ./output_sampled/{file_name} for writing"
    )
