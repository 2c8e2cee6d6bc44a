"""`python -m orvkit` is the `orvelle` command."""

import sys

from orvkit.cli import main

sys.exit(main())
