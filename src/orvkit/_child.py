"""The child process of an isolated run: `python -m orvkit._child ARGUMENTS MODULE`, in the
run's working directory, with the arguments of `Orvelle.subsampling` as a JSON object and the
file of the Orvelle module to load.

The screen output goes to standard output. A fatal error of the core ends this process with
status 1 and the core's message on standard error; arguments the module refuses end it with
status 3 and one line "orvkit: refused: <message>".
"""

import importlib.util
import json
import sys

from orvkit.run import REFUSED_PREFIX, REFUSED_STATUS, is_module_error


def load_module(path):
    """Loads the extension module from its file and makes it the one `import Orvelle` gives."""
    spec = importlib.util.spec_from_file_location("Orvelle", path)
    module = importlib.util.module_from_spec(spec)
    sys.modules["Orvelle"] = module
    spec.loader.exec_module(module)
    return module


def main(argv):
    arguments = json.loads(argv[1])
    orvelle = load_module(argv[2])
    try:
        orvelle.subsampling(**arguments)
    except Exception as failure:
        if not is_module_error(failure):
            raise
        sys.stdout.flush()
        print(REFUSED_PREFIX + str(failure), file=sys.stderr)
        return REFUSED_STATUS
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
