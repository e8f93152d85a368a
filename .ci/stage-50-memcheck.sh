#!/usr/bin/env bash
# Valgrind memcheck over the test suite: every test executable of the default (g++ debug) build, as
# CTest would run it, under memcheck; any memory error or definite leak fails the stage. Run after the
# default workflow of .ci/run, whose build it uses (it configures and builds one if it is missing).
# The error-path matrix runs its one- and two-piece inputs here; its three-piece inputs, twelve times as
# many cases of the same paths, are left to the native and sanitizer runs, to keep this stage to a few
# minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

. .ci/packages.sh
ensure_packages cmake ninja-build g++ libgtest-dev valgrind python3

build=${ICV_MEMCHECK_BUILD:-build/default}
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  cmake --preset default
fi
cmake --build "$build"

# glibc 2.36's dynamic loader compares the strings of an RPATH with a word-wise strncmp that reads past
# the end of its own heap copy; valgrind 3.19 does not suppress it. Nothing of ours is involved.
suppressions="$build/memcheck.supp"
cat >"$suppressions" <<'SUPP'
{
   ld.so-strncmp-in-is_dst
   Memcheck:Addr8
   fun:strncmp
   fun:is_dst
}
SUPP

python3 - "$build" "$suppressions" <<'PY'
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

build = os.path.abspath(sys.argv[1])
suppressions = os.path.abspath(sys.argv[2])
listing = json.loads(subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"], check=True,
                                    capture_output=True, text=True).stdout)
# Only the project's own executables run under memcheck (not cmake or python scripts).
matrix_filter = "-*inputs_of_three_pieces*"
jobs = []
for test in listing["tests"]:
    command = test.get("command") or []
    if not command or not os.path.realpath(command[0]).startswith(build + os.sep):
        continue
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if props.get("DISABLED"):
        continue
    env = dict(os.environ)
    for item in props.get("ENVIRONMENT", []):
        key, _, value = item.partition("=")
        env[key] = value
    if test["name"].startswith("reliability.conversion_matrix_test"):
        env["GTEST_FILTER"] = matrix_filter
    jobs.append((test["name"], command, props.get("WORKING_DIRECTORY", build), env))

log_dir = os.path.join(build, "memcheck")
os.makedirs(log_dir, exist_ok=True)


def run(job):
    index, (name, command, cwd, env) = job
    log = os.path.join(log_dir, "%04d-%s.log" % (index, re.sub(r"[^A-Za-z0-9_.-]+", "_", name)[:120]))
    start = time.time()
    r = subprocess.run(["valgrind", "--tool=memcheck", "--error-exitcode=99", "--leak-check=full",
                        "--errors-for-leak-kinds=definite,indirect", "--show-leak-kinds=definite,indirect",
                        "--track-origins=yes", "--suppressions=" + suppressions, "--log-file=" + log] + command,
                       cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    return name, r.returncode, time.time() - start, log


failed = []
workers = max(1, os.cpu_count() or 1)
with concurrent.futures.ThreadPoolExecutor(workers) as pool:
    for name, code, seconds, log in pool.map(run, enumerate(jobs)):
        verdict = "ok" if code == 0 else ("memcheck errors" if code == 99 else "exit %d" % code)
        print("%-60s %-16s %6.1f s" % (name, verdict, seconds), flush=True)
        if code != 0:
            failed.append((name, log))
for name, log in failed:
    print("== " + name)
    with open(log) as f:
        print(f.read()[-6000:])
print("%d tests under memcheck, %d failed" % (len(jobs), len(failed)))
sys.exit(1 if failed else 0)
PY
