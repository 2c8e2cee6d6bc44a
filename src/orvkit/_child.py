"""The child process of an isolated run: `python -m orvkit._child ARGUMENTS`, in the run's
working directory, with the arguments of `Orvelle.subsampling` as a JSON object.

The screen output goes to standard output. A fatal error of the core ends this process with
status 1 and the core's message on standard error; arguments the module refuses end it with
status 3 and one line "orvkit: refused: <message>".
"""

import json
import sys

import Orvelle

from orvkit.run import REFUSED_PREFIX, REFUSED_STATUS


def main(argv):
    arguments = json.loads(argv[1])
    try:
        Orvelle.subsampling(**arguments)
    except Orvelle.error as refusal:
        sys.stdout.flush()
        print(REFUSED_PREFIX + str(refusal), file=sys.stderr)
        return REFUSED_STATUS
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
