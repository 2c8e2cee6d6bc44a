#!/usr/bin/env bash
# Runs the whole test suite against an AddressSanitizer and UndefinedBehaviorSanitizer build of
# the module (with its test seam) and of orvkit's engine; any sanitizer report, in the test
# process or in a child process that a test starts, fails the run.
#
#   tools/sanitize_tests.sh [pytest arguments]
#
# The test files run in up to four pytest processes side by side (see below).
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

# The test files run in shards, pytest processes side by side (ORVELLE_SAN_SHARDS, by default
# the cores up to 4), the largest files first, each shard's output shown whole when all end. A
# file that an --ignore=PATH argument names is left out; the other arguments go to every shard.
shards=${ORVELLE_SAN_SHARDS:-$(nproc)}
((shards > 4 && ${ORVELLE_SAN_SHARDS:-0} == 0)) && shards=4
mapfile -t groups < <(cd "$root" && "$python" - "$shards" "$@" <<'PYTHON'
import pathlib, sys

shards, arguments = int(sys.argv[1]), sys.argv[2:]
ignored = {pathlib.Path(a.split("=", 1)[1]) for a in arguments if a.startswith("--ignore=")}
files = [f for f in pathlib.Path("tests").glob("test_*.py") if f not in ignored]
loads = [[0, []] for _ in range(max(1, min(shards, len(files))))]
for f in sorted(files, key=lambda f: -f.stat().st_size):
    lightest = min(loads, key=lambda load: load[0])
    lightest[0] += f.stat().st_size
    lightest[1].append(str(f))
for _, group in loads:
    print(" ".join(sorted(group)))
PYTHON
)
if ((${#groups[@]} == 0)); then
  echo "no test files to run" >&2
  exit 2
fi
passed=()
for arg in "$@"; do [[ $arg == --ignore=* ]] || passed+=("$arg"); done
status=0
pids=()
for k in "${!groups[@]}"; do
  read -ra files <<<"${groups[$k]}"
  (cd "$root" && exec "$python" -m pytest "${files[@]}" ${passed[@]+"${passed[@]}"}) \
    >"$reports/shard-$k.out" 2>&1 &
  pids+=($!)
done
for k in "${!pids[@]}"; do
  wait "${pids[$k]}" || status=$?
  cat "$reports/shard-$k.out"
  rm "$reports/shard-$k.out"
done
if compgen -G "$reports/*" >/dev/null; then
  cat "$reports"/* >&2
  echo "sanitizer reports above" >&2
  status=1
fi
exit "$status"
