"""A fatal error of the core ends the process, after the output written so far is flushed."""

import os
import subprocess
import sys
import textwrap

import pytest

TESTS = os.path.dirname(os.path.abspath(__file__))


def run_child(body):
    script = "import sys\nfrom seam import Seam\nseam = Seam()\n" + textwrap.dedent(body)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([TESTS, env.get("PYTHONPATH", "")])
    env.pop("PYTHONUNBUFFERED", None)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env)


@pytest.mark.parametrize(
    "body, stdout, stderr",
    [
        (
            """
            print("printed before")
            seam.write_record("a core record")
            sys.stderr.write("warned before")
            seam.fatal("array a is already allocated (run set-up)")
            print("never printed")
            """,
            "printed before\na core record\n",
            "warned beforeOrvelle: fatal error: array a is already allocated (run set-up)\n",
        ),
        (
            """
            sys.stdout = None
            seam.fatal("cannot open ./output_gen/net_net.txt")
            """,
            "",
            "Orvelle: fatal error: cannot open ./output_gen/net_net.txt\n",
        ),
    ],
)
def test_fatal_error_flushes_output_and_ends_the_process(body, stdout, stderr):
    result = run_child(body)
    assert result.returncode == 1
    assert result.stdout == stdout
    assert result.stderr == stderr


def test_fatal_error_skips_python_clean_up():
    result = run_child(
        """
        try:
            seam.fatal("out of memory allocating array jj")
        finally:
            print("clean-up ran")
        """
    )
    assert result.returncode == 1
    assert "clean-up ran" not in result.stdout
    assert result.stderr.endswith("Orvelle: fatal error: out of memory allocating array jj\n")
