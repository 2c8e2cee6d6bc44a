"""The documentation site: Markdown pages (MyST), the API reference from the docstrings and the
gallery of worked examples in examples/gallery/, run at build time.

Build, after pip install ".[docs]":

    python -m sphinx -W --keep-going -b html docs docs/_build/html
"""

import sys
from importlib import metadata
from pathlib import Path

DOCS = Path(__file__).resolve().parent
# gallery_figures, the gallery's picture scraper, lies beside this file
sys.path.insert(0, str(DOCS))

project = "Orvelle"
author = "the Orvelle developers"
copyright = "the Orvelle developers"
release = metadata.version("orvelle")
version = release

extensions = [
    "myst_parser",
    "sphinx.ext.autodoc",
    "sphinx.ext.autosummary",
    "numpydoc",
    "sphinx_gallery.gen_gallery",
]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build"]
templates_path = ["_templates"]

# `name` in a docstring is a link to that object where it is documented, else code
default_role = "py:obj"

myst_heading_anchors = 2

autosummary_generate = True
autodoc_default_options = {"members": True, "show-inheritance": True}
autodoc_member_order = "bysource"
autodoc_typehints = "none"
# the class pages list their members themselves (autosummary's class template)
numpydoc_show_class_members = False

sphinx_gallery_conf = {
    "examples_dirs": str(DOCS.parent / "examples" / "gallery"),
    "gallery_dirs": "gallery",
    "filename_pattern": r"\.py$",
    "within_subsection_order": "ExampleTitleSortKey",
    "image_scrapers": ("gallery_figures.orvkit_figures",),
    "download_all_examples": False,
    "remove_config_comments": True,
    "write_computation_times": False,
}

html_theme = "furo"
html_title = f"Orvelle {release}"
