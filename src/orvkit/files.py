"""The paths of the files a run reads and writes, in its working directory (their names and
where they are: see `orvkit.layout`).
"""

import re
from dataclasses import dataclass
from pathlib import Path

from orvkit.layout import (
    ABUNDANCE_FILES,
    CRITERION_FILES,
    DEGREE_ADDED_FILE,
    DEGREE_KEY_FILE,
    INPUT_DIR,
    LINK_COLOURS_FILE,
    LINK_FILE,
    MODULE_FILE,
    NAME_FIELD,
    NODE_COLOURS_FILE,
    OUTPUT_DIR,
    REPETITIONS_FILE,
    RUN_LOG_FILE,
    SAMPLED_LINKS_FILE,
    STATISTICS_FILE,
    WEIGHTS_FILE,
)

_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9.\-]*\Z")


def check_names(net_name, out_name):
    """Raises ValueError unless both names are plain words whose file names the core keeps whole."""
    for what, name in (("net_name", net_name), ("out_name", out_name)):
        if not isinstance(name, str) or not _NAME.match(name):
            raise ValueError(
                f"{what} must be a word of letters, digits, '.' and '-' that begins with a letter "
                f"or digit, not {name!r}"
            )
    longest = f"./{OUTPUT_DIR}/{SAMPLED_LINKS_FILE.format(net=net_name, out=out_name)}"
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

    def _named(self, pattern):
        return pattern.format(net=self.net_name, out=self.out_name)

    @property
    def input_dir(self):
        return self.directory / INPUT_DIR

    @property
    def output_dir(self):
        return self.directory / OUTPUT_DIR

    @property
    def link_input(self):
        return self.input_dir / self._named(LINK_FILE)

    @property
    def module_input(self):
        return self.input_dir / self._named(MODULE_FILE)

    @property
    def run_log(self):
        return self.output_dir / RUN_LOG_FILE

    @property
    def statistics(self):
        return self.output_dir / self._named(STATISTICS_FILE)

    @property
    def degree_key(self):
        return self.directory / DEGREE_KEY_FILE

    @property
    def degree_added(self):
        return self.directory / DEGREE_ADDED_FILE

    @property
    def sampled_links(self):
        return self.output_dir / self._named(SAMPLED_LINKS_FILE)

    @property
    def node_colours(self):
        return self.output_dir / self._named(NODE_COLOURS_FILE)

    @property
    def link_colours(self):
        return self.output_dir / self._named(LINK_COLOURS_FILE)

    @property
    def repetitions(self):
        """The per-repetition records that orvkit has the run keep."""
        return self.output_dir / self._named(REPETITIONS_FILE)

    def criterion(self, criterion):
        """The file of key-node weights that criterion 0..5 writes."""
        return self.output_dir / CRITERION_FILES.get(criterion, WEIGHTS_FILE)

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
