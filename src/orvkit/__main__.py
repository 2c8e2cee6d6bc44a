"""`python -m orvkit` is the `orvelle` command."""

from __future__ import annotations

import sys

from orvkit.cli import main

sys.exit(main())
