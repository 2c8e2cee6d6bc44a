"""The `orvelle` command: `orvelle run`, `orvelle sweep` and `orvelle plot`."""

from __future__ import annotations

import argparse
import contextlib
import csv
import io
import json
import sys
import warnings
from pathlib import Path

from orvkit.config import CRITERIA, NetworkFiles, RunConfig
from orvkit.errors import FatalRunError, RunError, RunWarning
from orvkit.files import RunFiles
from orvkit.run import DESCRIPTION_FILE, run
from orvkit.whole_files import replace_whole

EXIT_FAILED_RUN = 1
EXIT_BAD_USAGE = 2


def _criterion(text):
    return int(text) if text.lstrip("-").isdigit() else text


def _add_run_parser(commands):
    parser = commands.add_parser("run", help="one run, in a child process")
    parser.add_argument("network", nargs="?", help="prefix dir/NAME of NAME_net.txt, NAME_prop.txt")
    parser.add_argument("--links", type=Path, help="the link file (with --modules)")
    parser.add_argument("--modules", type=Path, help="the module-size file (with --links)")
    parser.add_argument(
        "--criterion", type=_criterion, default=0, help=f"0..5 or {', '.join(CRITERIA.values())}"
    )
    parser.add_argument("--weighted", action="store_true", help="draw links by random weights")
    parser.add_argument(
        "--m",
        type=int,
        nargs=3,
        default=[10, 100, 10],
        metavar=("FIRST", "LAST", "STEP"),
        help="the numbers of key nodes (default: 10 100 10)",
    )
    parser.add_argument(
        "--repetitions", type=int, default=50, help="samples drawn for each m (default: 50)"
    )
    parser.add_argument(
        "--anfn",
        type=float,
        default=0.5,
        help="above 1: links each key node reveals; else the fraction of its links (0.5)",
    )
    parser.add_argument(
        "--hidden", type=int, nargs="*", default=[], metavar="MODULE", help="hidden modules"
    )
    parser.add_argument(
        "--directory", type=Path, default=Path("orvelle-run"), help="default: ./orvelle-run"
    )
    parser.add_argument("--net-name", default="net", help="the name in the run's file names")
    parser.add_argument("--out-name", default="run", help="the run's name in its file names")
    parser.add_argument(
        "--seed", type=int, help="clock count 0..2^32-1 that repeats the run (default: a new one)"
    )
    parser.add_argument("--timeout", type=float, help="seconds after which the run is stopped")
    parser.add_argument("--plot", action="store_true", help="also save the pictures (PNG)")


def _add_sweep_parser(commands):
    parser = commands.add_parser("sweep", help="a grid of runs from a TOML file")
    parser.add_argument("file", type=Path, help="the sweep's TOML file")
    parser.add_argument(
        "--directory",
        type=Path,
        help="where the tables (and with --files the runs) go (default: the file's name beside it)",
    )
    parser.add_argument("--jobs", type=int, help="parallel runs")
    parser.add_argument(
        "--files", action="store_true", help="run each as a run of the module, with its files"
    )
    parser.add_argument("--seed", type=int, help="seeds every run without one (default: new ones)")
    parser.add_argument(
        "--backend",
        choices=["loky", "dask"],
        help="joblib's process pool here, or the current Dask cluster",
    )
    parser.add_argument("--scheduler", help="address of a Dask scheduler to run on")
    parser.add_argument(
        "--table", type=Path, help="CSV file of the gathered table (default: table.csv there)"
    )
    parser.add_argument("--no-progress", action="store_true", help="no progress bar")


def _add_plot_parser(commands):
    parser = commands.add_parser("plot", help="the pictures of a finished run (PNG)")
    parser.add_argument("directory", type=Path, help="the run's directory")
    parser.add_argument("--net-name", help="default: from the run's orvkit-run.json")
    parser.add_argument("--out-name", help="default: from the run's orvkit-run.json")
    parser.add_argument("--output", type=Path, help="where the PNG files go (default: the run's)")


def _parser():
    parser = argparse.ArgumentParser(
        prog="orvelle", description="Key-node sampling experiments on modular networks."
    )
    commands = parser.add_subparsers(dest="command", required=True)
    _add_run_parser(commands)
    _add_sweep_parser(commands)
    _add_plot_parser(commands)
    return parser


def _network_of(arguments):
    if arguments.links is not None or arguments.modules is not None:
        if arguments.links is None or arguments.modules is None or arguments.network:
            raise ValueError("give either a prefix dir/NAME or both --links and --modules")
        return NetworkFiles(arguments.links, arguments.modules)
    if not arguments.network:
        raise ValueError("give the network: a prefix dir/NAME or --links and --modules")
    return NetworkFiles.from_prefix(arguments.network)


def _command_run(arguments):
    config = RunConfig(
        network=_network_of(arguments),
        criterion=arguments.criterion,
        weighted=arguments.weighted,
        m=tuple(arguments.m),
        repetitions=arguments.repetitions,
        anfn=arguments.anfn,
        hidden=tuple(arguments.hidden),
        net_name=arguments.net_name,
        out_name=arguments.out_name,
        seed=arguments.seed,
    )
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RunWarning)
        result = run(config, arguments.directory, timeout=arguments.timeout)
    for text in result.warnings:
        print(f"orvelle: warning: {text}", file=sys.stderr)
    print(result.screen, end="")
    print(f"\nseed {result.config.seed}; files in {result.directory}:")
    for path in result.paths.values():
        print("  " + str(path.relative_to(result.directory)))
    if arguments.plot:
        _print_pictures(_save_pictures(result.files, result.directory))


def _scheduler_client(address):
    """A Dask client of the scheduler at `address`, or nothing to enter when there is none."""
    if not address:
        return contextlib.nullcontext()
    from distributed import Client

    return Client(address)


def _command_sweep(arguments):
    from orvkit.sweep import sweep
    from orvkit.sweep_file import load_sweep

    plan = load_sweep(arguments.file)
    directory = arguments.directory or plan.directory
    backend = arguments.backend or plan.backend
    if backend == "dask" and not arguments.scheduler:
        raise ValueError("the dask backend runs on a Dask cluster: give its --scheduler address")
    with _scheduler_client(arguments.scheduler) as client:
        result = sweep(
            plan.configs,
            directory,
            files=arguments.files or plan.files,
            backend=backend,
            n_jobs=arguments.jobs or plan.jobs,
            client=client,
            progress=not arguments.no_progress,
            seed=plan.seed if arguments.seed is None else arguments.seed,
        )
    table = result.table
    path = arguments.table or Path(directory) / "table.csv"
    _write_csv(table, path)
    records = path.with_name("repetitions.csv")
    _write_csv(result.repetitions, records)
    print(
        f"{len(result.runs) - len(result.failures)} of {len(result.runs)} runs completed; "
        f"{len(table)} rows in {path}, every repetition in {records.name}"
    )
    for index, texts in result.warnings.items():
        for text in texts:
            print(f"run {index}: warning: {text}", file=sys.stderr)
    for index, failure in result.failures.items():
        print(f"run {index} failed: {failure.message}", file=sys.stderr)
    return EXIT_FAILED_RUN if result.failures else 0


def _write_csv(table, path):
    path.parent.mkdir(parents=True, exist_ok=True)
    text = io.StringIO(newline="")
    writer = csv.writer(text)
    writer.writerow(table.dtype.names)
    writer.writerows(row.tolist() for row in table)
    replace_whole(path, text.getvalue().encode())


def _run_files(arguments):
    described = {}
    description = arguments.directory / DESCRIPTION_FILE
    if description.is_file():
        described = json.loads(description.read_text())
    net_name = arguments.net_name or described.get("net_name")
    out_name = arguments.out_name or described.get("out_name")
    if not net_name or not out_name:
        raise ValueError(
            f"{arguments.directory} has no {DESCRIPTION_FILE}: give --net-name and --out-name"
        )
    return RunFiles(arguments.directory, net_name, out_name)


def _save_pictures(files, output):
    from orvkit.plots import plot_run

    return plot_run(files, output)


def _print_pictures(saved):
    print("pictures:")
    for path in saved.values():
        print(f"  {path}")


def _command_plot(arguments):
    files = _run_files(arguments)
    _print_pictures(_save_pictures(files, arguments.output or files.directory))


COMMANDS = {"run": _command_run, "sweep": _command_sweep, "plot": _command_plot}


def main(argv=None):
    """Runs the command line; returns the exit status."""
    arguments = _parser().parse_args(argv)
    try:
        return COMMANDS[arguments.command](arguments) or 0
    except FatalRunError as failure:
        print(f"orvelle: the run ended with a fatal error: {failure.message}", file=sys.stderr)
        return EXIT_FAILED_RUN
    except (ValueError, FileNotFoundError, ImportError) as failure:
        print(f"orvelle: {failure}", file=sys.stderr)
        return EXIT_BAD_USAGE
    except RunError as failure:
        print(f"orvelle: {failure.message}", file=sys.stderr)
        return EXIT_FAILED_RUN


if __name__ == "__main__":
    sys.exit(main())
