"""The gallery's picture scraper: orvkit draws its pictures without pyplot, so the figures an
example shows are those it keeps in its variables (a figure, or a dict of them as `plot_run`
returns), each shown after the block that made it."""

import weakref

from sphinx_gallery.scrapers import figure_rst

# the figures already shown, forgotten with the example that held them
_shown = weakref.WeakSet()


def _figures(variables):
    from matplotlib.figure import Figure

    values = list(variables.values())
    values += [item for value in values if isinstance(value, dict) for item in value.values()]
    found = []
    for value in values:
        if isinstance(value, Figure) and value not in _shown and value not in found:
            found.append(value)
    return found


def orvkit_figures(block, block_vars, gallery_conf):
    """Saves every figure the block left that no block before it showed; returns their RST."""
    paths = []
    for figure, path in zip(
        _figures(block_vars["example_globals"]), block_vars["image_path_iterator"]
    ):
        figure.savefig(path)
        _shown.add(figure)
        paths.append(path)
    return figure_rst(paths, gallery_conf["src_dir"])
