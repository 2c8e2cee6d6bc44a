"""The paths a run reads and writes, relative to its working directory.

A run reads ./output_gen/NET_net.txt and ./output_gen/NET_prop.txt and writes its table, its
three sub-network files and the criterion's weights into ./output_sampled/, the two
degree-correlation files into the working directory itself, and appends one line to
./output_sampled/log_sampled.txt.
"""

import re
from dataclasses import dataclass
from pathlib import Path

# The core keeps every file name in a 60-character field and cuts longer names.
NAME_FIELD = 60
_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9.\-]*\Z")

CRITERION_FILES = {4: "degree.txt", 5: "module.txt"}
ABUNDANCE_FILES = {1: "lognormal.txt", 2: "logfisher.txt"}


def check_names(net_name, out_name):
    """Raises ValueError unless both names are plain words whose file names the core keeps whole."""
    for what, name in (("net_name", net_name), ("out_name", out_name)):
        if not isinstance(name, str) or not _NAME.match(name):
            raise ValueError(
                f"{what} must be a word of letters, digits, '.' and '-' that begins with a letter "
                f"or digit, not {name!r}"
            )
    longest = f"./output_sampled/{net_name}_{out_name}_sampled.txt"
    if len(longest) > NAME_FIELD:
        raise ValueError(
            f"net_name and out_name have {len(net_name) + len(out_name)} characters together; "
            f"the run keeps file names of up to {NAME_FIELD} characters, which allows "
            f"{NAME_FIELD - len(longest) + len(net_name) + len(out_name)}"
        )


@dataclass(frozen=True)
class RunFiles:
    """Every file of the run `out_name` on the network `net_name` in `directory`."""

    directory: Path
    net_name: str
    out_name: str

    def __post_init__(self):
        check_names(self.net_name, self.out_name)
        object.__setattr__(self, "directory", Path(self.directory))

    @property
    def input_dir(self):
        return self.directory / "output_gen"

    @property
    def output_dir(self):
        return self.directory / "output_sampled"

    @property
    def link_input(self):
        return self.input_dir / f"{self.net_name}_net.txt"

    @property
    def module_input(self):
        return self.input_dir / f"{self.net_name}_prop.txt"

    @property
    def run_log(self):
        return self.output_dir / "log_sampled.txt"

    @property
    def statistics(self):
        return self.output_dir / f"{self.net_name}_{self.out_name}.txt"

    @property
    def degree_key(self):
        return self.directory / "degree-correlation-key.dat"

    @property
    def degree_added(self):
        return self.directory / "degree-correlation-added.dat"

    @property
    def sampled_links(self):
        return self.output_dir / f"{self.net_name}_{self.out_name}_sampled.txt"

    @property
    def node_colours(self):
        return self.output_dir / f"{self.net_name}_{self.out_name}_nodes.txt"

    @property
    def link_colours(self):
        return self.output_dir / f"{self.net_name}_{self.out_name}_links.txt"

    @property
    def repetitions(self):
        """The per-repetition records that orvkit has the run keep."""
        return self.output_dir / f"{self.net_name}_{self.out_name}_repetitions.bin"

    def criterion(self, criterion):
        """The file of key-node weights that criterion 0..5 writes."""
        return self.output_dir / CRITERION_FILES.get(criterion, "abund.txt")

    def abundance(self, criterion):
        """The abundance table of criterion 1 or 2, None for the others."""
        name = ABUNDANCE_FILES.get(criterion)
        return None if name is None else self.output_dir / name

    def outputs(self, criterion):
        """Name -> path of every file a run under `criterion` writes, under the names that
        `orvkit.readers.RunOutputs` gives their contents."""
        paths = {
            "statistics": self.statistics,
            "degree_key": self.degree_key,
            "degree_added": self.degree_added,
            "sampled_links": self.sampled_links,
            "node_colours": self.node_colours,
            "link_colours": self.link_colours,
            "run_log": self.run_log,
            "repetitions": self.repetitions,
            "weights": self.criterion(criterion),
            "abundance": self.abundance(criterion),
        }
        return {name: path for name, path in paths.items() if path is not None}
