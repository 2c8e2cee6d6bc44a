"""The names of every file a run reads and writes, and the layout of its tables.

A run reads INPUT_DIR/LINK_FILE and INPUT_DIR/MODULE_FILE in its working directory; it writes its
statistics table, its three sub-network files and the criterion's files into OUTPUT_DIR, the two
degree-correlation files into the working directory itself, and appends one line to
OUTPUT_DIR/RUN_LOG_FILE. orvkit has the run keep its per-repetition records in
OUTPUT_DIR/REPETITIONS_FILE and adds DESCRIPTION_FILE and LOCK_FILE to the directory; a sweep
gathers its runs into TABLE_FILE and RECORDS_FILE.

In the file-name patterns, {net} stands for the run's net_name and {out} for its out_name.
"""

import numpy as np

# ---------------------------------------------------------------- the run directory

INPUT_DIR = "output_gen"
OUTPUT_DIR = "output_sampled"
# The core keeps every file name in a 60-character field and cuts longer names.
NAME_FIELD = 60

# The network, in INPUT_DIR
LINK_FILE = "{net}_net.txt"
MODULE_FILE = "{net}_prop.txt"
# "_net.txt" and "_prop.txt": what a network prefix dir/NAME gets to name its two files
PREFIX_ENDINGS = (LINK_FILE.format(net=""), MODULE_FILE.format(net=""))

# The run's own files, in OUTPUT_DIR
STATISTICS_FILE = "{net}_{out}.txt"
SAMPLED_LINKS_FILE = "{net}_{out}_sampled.txt"
NODE_COLOURS_FILE = "{net}_{out}_nodes.txt"
LINK_COLOURS_FILE = "{net}_{out}_links.txt"
REPETITIONS_FILE = "{net}_{out}_repetitions.bin"
RUN_LOG_FILE = "log_sampled.txt"

# Files that carry no run's names and hold what the directory's latest run wrote: in OUTPUT_DIR
# the key-node weights (WEIGHTS_FILE for criteria 0 to 3) and the abundance table of criteria 1
# and 2, in the working directory the degree correlations.
WEIGHTS_FILE = "abund.txt"
CRITERION_FILES = {4: "degree.txt", 5: "module.txt"}
ABUNDANCE_FILES = {1: "lognormal.txt", 2: "logfisher.txt"}
DEGREE_KEY_FILE = "degree-correlation-key.dat"
DEGREE_ADDED_FILE = "degree-correlation-added.dat"

# orvkit's own: the run's configuration and the lock of a directory a run or sweep holds, and a
# sweep's gathered table and per-repetition records
DESCRIPTION_FILE = "orvkit-run.json"
LOCK_FILE = "orvkit.lock"
TABLE_FILE = "table.csv"
RECORDS_FILE = "repetitions.csv"

# ---------------------------------------------------------------- the statistics table

STATISTICS_FIELDS = (
    "m",
    "size",
    "size_rms",
    "largest",
    "largest_rms",
    "relative_largest",
    "relative_largest_rms",
    "components",
    "components_rms",
    "hidden",
    "hidden_rms",
)
FILE_HEADER = (
    "   m       size    rms      larg-comp rms      rel-larg-comp rms"
    "    #-comps rms     hidden-nodes rms"
)
SCREEN_HEADER = FILE_HEADER[:-4] + "  rms"
RULE = " " + "-" * 103
ROW_WIDTH = 100
# (first, end) 0-based character slices of the row's fields, in STATISTICS_FIELDS order
ROW_FIELDS = (
    (0, 5),
    (11, 17),
    (18, 24),
    (30, 36),
    (37, 43),
    (49, 55),
    (56, 62),
    (68, 74),
    (75, 81),
    (87, 93),
    (94, 100),
)

# ---------------------------------------------------------------- the run log

# (name, first, end) 0-based slices of a run-log line's fields
RUN_LOG_COLUMNS = (
    ("net_name", 0, 15),
    ("out_name", 17, 32),
    ("criterion", 34, 38),
    ("weighted", 46, 50),
    ("anfn", 60, 66),
    ("repetitions", 74, 81),
    ("numb_hidden", 89, 92),
)
RUN_LOG_WIDTH = 92
# net_name and out_name are cut to the width of their columns
RUN_LOG_NAME_WIDTH = RUN_LOG_COLUMNS[0][2] - RUN_LOG_COLUMNS[0][1]

# ---------------------------------------------------------------- per-repetition records

# The measures of one sample, and a per-repetition record: its m, its repetition (from 1) and
# the measures, all 32-bit integers in the machine's byte order.
MEASURES = ("size", "largest", "components", "hidden")
RECORD_DTYPE = np.dtype([(name, np.int32) for name in ("m", "repetition") + MEASURES])
