"""Writes docs/routines.md, the reference of the core routines: every routine's docstring and
the text of the network state, as `help(Orvelle...)` shows them.

Run: python docs/make_reference.py   (after installing the package)
"""

from pathlib import Path

import Orvelle

# The routines in the module's own order: its objects of the routine type, the state aside.
ROUTINES = [
    name
    for name, value in vars(Orvelle).items()
    if type(value) is type(Orvelle.globalvar) and value is not Orvelle.globalvar
]
PATH = Path(__file__).parent / "routines.md"


def section(title, text):
    return f"## {title}\n\n```\n{text.rstrip()}\n```\n"


def reference():
    """The text of docs/routines.md for the installed module."""
    parts = [
        "# Routines of the Orvelle module\n\n"
        "The docstrings of the extension module, as `help()` shows them. "
        "Made by `docs/make_reference.py`.\n",
        section("Orvelle", Orvelle.__doc__),
    ]
    parts += [section(name, getattr(Orvelle, name).__doc__) for name in ROUTINES]
    parts.append(section("globalvar", Orvelle.globalvar.__doc__))
    return "\n".join(parts)


if __name__ == "__main__":
    PATH.write_text(reference())
    print(f"wrote {PATH}")
