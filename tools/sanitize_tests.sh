#!/usr/bin/env bash
# Runs the whole test suite against an AddressSanitizer and UndefinedBehaviorSanitizer build of
# the module (with its test seam) and of orvkit's engine; any sanitizer report, in the test
# process or in a child process that a test starts, fails the run.
#
#   tools/sanitize_tests.sh [pytest arguments]
#
# The test files run in up to four pytest processes side by side, a file at a time (see below).
#
# PYTHON names the interpreter (default python3; it needs NumPy and pytest), ORVELLE_SAN_BUILD
# the build directory (default build-sanitize). cmake, ninja and nanobind (the engine's binding
# library) are installed with pip when they are missing.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
python=$("${PYTHON:-python3}" -c "import sys; print(sys.executable)")
build=${ORVELLE_SAN_BUILD:-$root/build-sanitize}

if ! command -v cmake >/dev/null || ! command -v ninja >/dev/null; then
  "$python" -m pip install --quiet "cmake>=3.18" ninja
fi
if ! "$python" -c "import nanobind" 2>/dev/null; then
  "$python" -m pip install --quiet "nanobind>=2.4"
fi
cmake -S "$root" -B "$build" -G Ninja -DORVELLE_SANITIZE=ON -DORVELLE_TESTING=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE="$python" >/dev/null
ninja -C "$build"

# The ASan runtime must be the first library of the process, and the interpreter is not built
# with it: the runtimes the module links against are preloaded, with the C++ library, whose
# throw ASan intercepts at start-up (it finds the real one only in a library already loaded).
module=$(ls "$build"/Orvelle*.so)
linked() { ldd "$module" | awk -v name="$1" 'index($1, name) == 1 { print $3 }'; }
asan=$(linked libasan)
if [[ -z $asan ]]; then
  echo "$module does not load the ASan runtime as a shared library (build with GCC)" >&2
  exit 2
fi

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
export LD_PRELOAD="$asan $(linked libubsan) $(linked libstdc++)"
# detect_leaks=0: CPython does not free its interned objects and module states at exit, by
# design, so LeakSanitizer would report the interpreter itself; tests/test_leaks.py measures
# the module's own leaks. A report aborts its process and is kept in $reports.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:halt_on_error=1:strict_string_checks=1:\
detect_stack_use_after_return=1:check_initialization_order=1:log_path=$reports/asan"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
# Python objects come from malloc, so ASan also sees a Python object used after its release.
export PYTHONMALLOC=malloc
# orvkit comes from the source tree, staged beside the sanitizer build of its engine.
staged=$build/staged
rm -rf "$staged"
mkdir -p "$staged"
cp -r "$root/src/orvkit" "$staged/orvkit"
cp "$build"/_engine*.so "$staged/orvkit/"
export PYTHONPATH=$staged:$build${PYTHONPATH:+:$PYTHONPATH}

for module in Orvelle orvkit._engine; do
  loaded=$(cd "$root" && "$python" -c "import $module; print($module.__file__)")
  if [[ $loaded != "$build"/* ]]; then
    echo "the tests would import $loaded instead of the sanitizer build" >&2
    exit 2
  fi
done

# The test files run in pytest processes side by side (ORVELLE_SAN_WORKERS, by default the cores
# up to 4), one file per process: each worker takes the next file of the queue, the largest
# first, so that no worker is left with the long files while the others idle. Each file's output
# is shown whole as it ends. A file that an --ignore=PATH argument names is left out; the other
# arguments go to every file.
workers=${ORVELLE_SAN_WORKERS:-$(nproc)}
((workers > 4 && ${ORVELLE_SAN_WORKERS:-0} == 0)) && workers=4
mapfile -t files < <(cd "$root" && "$python" - "$@" <<'PYTHON'
import pathlib, sys

ignored = {pathlib.Path(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--ignore=")}
files = [f for f in pathlib.Path("tests").glob("test_*.py") if f not in ignored]
for f in sorted(files, key=lambda f: (-f.stat().st_size, f)):
    print(f)
PYTHON
)
if ((${#files[@]} == 0)); then
  echo "no test files to run" >&2
  exit 2
fi
passed=()
for arg in "$@"; do [[ $arg == --ignore=* ]] || passed+=("$arg"); done
queue=$(mktemp -d)
trap 'rm -rf "$reports" "$queue"' EXIT
echo 0 >"$queue/next"

# The index of the next file of the queue, taken under a lock.
take() {
  flock "$queue/next" bash -c 'k=$(<"$1"); echo $((k + 1)) >"$1"; echo "$k"' _ "$queue/next"
}

# Runs files of the queue until it is empty; a file whose tests failed is noted in failed.
work() {
  local k out
  while k=$(take) && ((k < ${#files[@]})); do
    out=$queue/file-$k.out
    (cd "$root" && exec "$python" -m pytest "${files[$k]}" ${passed[@]+"${passed[@]}"}) \
      >"$out" 2>&1 || { (($? == 5)) || echo "${files[$k]}" >>"$queue/failed"; }
    flock "$queue/next" cat "$out"
    rm "$out"
  done
}

for ((w = 0; w < workers; w++)); do work & done
wait
status=0
if [[ -s $queue/failed ]]; then
  echo "failed: $(sort "$queue/failed" | tr '\n' ' ')" >&2
  status=1
fi
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/* >&2
  echo "sanitizer reports above" >&2
  status=1
fi
exit "$status"
