#!/usr/bin/env bash
# Valgrind memcheck over the test suite: every test program of the default (g++ debug) build runs under
# memcheck through `ctest -T memcheck`, with the options and suppressions of the top-level
# CMakeLists.txt (.ci/memcheck.supp); any memory error or definite leak fails the stage. Tests that run
# a script (label "script": cmake -P, python) are left out, and so are the fork tests (label "forks":
# each forked child's exit reports as leaked what only its parent's other threads referred to); the
# corpora some tests read are extracted natively first. Run after the default workflow of .ci/run,
# whose build it uses (it configures and builds one if it is missing).
# The error-path matrix runs its one- and two-piece inputs here; its three-piece inputs, twelve times as
# many cases of the same paths, are left to the native and sanitizer runs, to keep this stage to a few
# minutes. The pairs' differential tests do an eighth of their work here, and the three UTF-16 forms of
# a pair with the same GB codeset share theirs (tests/differential/pairs_differential_test.cpp: each
# form a third), so that the eighteen UTF-16 bindings cost about what eight other bindings do.
# GTEST_FILTER reaches only the test programs CTest runs whole (the matrix's shards, and the
# thread and allocation tests, which have no such case): a discovered test names its case with
# --gtest_filter, which takes precedence.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev valgrind python3

build=${ICV_MEMCHECK_BUILD:-build/default}
if [ -f "$build/CTestTestfile.cmake" ]; then
  cmake "$build" >/dev/null   # finds valgrind if it was installed after the last configuration
else
  cmake --preset default
fi
cmake --build "$build"

ctest --test-dir "$build" -L corpus --output-on-failure

log="$build/memcheck.log"
status=0
GTEST_FILTER='-*inputs_of_three_pieces*' \
  ctest --test-dir "$build" -T memcheck -LE 'script|forks' --fixture-exclude-setup '.*' -j "$(nproc)" \
    --output-on-failure 2>&1 | tee "$log" || status=1

# A test with a memcheck error fails through valgrind's exit code; the defects CTest counts in the logs
# are checked as well, so that none passes unnoticed.
defects=$(sed -n '/^Memory checking results:/,$p' "$log" | tail -n +2 | grep -E ' - [0-9]+$' || true)
if [ -n "$defects" ]; then
  echo "memcheck defects:"
  echo "$defects"
  status=1
fi
exit $status
